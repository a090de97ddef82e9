# bash completion for kaldo
#
# Option words stand anywhere, each a word of its own (one that starts with
# "--" and holds no comma, or -q; --codes takes the next word, or what
# follows its "=", as its list of codes); after --guess every word is a file
# name, and after "--" every word is the tail's. kaldo joins the other words with
# blanks and splits the result at commas into SOURCE,CP,DEST,CP, so a field is
# found by counting the commas before it over those words. Fields 1 and 3 are
# file names; fields 2 and 4 are code numbers or names, or the name of a table
# file, offered once the field holds a "/" (./mik: a code name wins over a
# file of that name); the codes are those that "kaldo --help" lists. The
# first word of the tail may also be /CP or /?, in any case as kaldo takes
# them; /? goes in quoted, a pattern to the shell, and so does the source
# code ?? (auto-lines).
#
# Any of the options -f -t -o -r -i -n -j (or their long forms) chooses the
# form for many files, kaldo [OPTION...] -f FROM -t TO [FILE...], read as
# getopt_long reads it: short options bundled (-rn), a value attached (-fmik,
# --from=mik) or the next word (-f mik), the suffix of -i attached only. There
# every word but an option and its value is a FILE, commas and all; -f and -t
# take codes as the tail's code fields do (-f also auto and ?), -o a file or
# directory, -j a number of threads. Its options are offered until a word of
# the tail holds a comma; once the form is chosen, the tail's own are not.

# Prints the file names that start with $1, a directory with a slash after it.
_kaldo_files() {
  local name
  while IFS= read -r name; do
    [[ -d $name ]] && name+=/
    printf '%s\n' "$name"
  done < <(compgen -f -- "$1")
}

# Sets _kaldo_sources and _kaldo_destinations, the code numbers and names of
# the two code fields (the source's with auto, auto-lines and ??), and
# _kaldo_known, the code numbers and names alone, from what "kaldo --help"
# lists (the syntax screen, "More codepages:" and the names), once for each
# kaldo ($1) asked.
_kaldo_read_codes() {
  [[ ${_kaldo_codes_of-} == "$1" ]] && return
  local line both='' destination='' names='' number
  while IFS= read -r line; do
    if [[ $line =~ ^\ +([0-9]+):\  ]]; then
      if [[ $line == *'ONLY AS DESTINATION'* ]]; then
        destination+=" ${BASH_REMATCH[1]}"
      else
        both+=" ${BASH_REMATCH[1]}"
      fi
    elif [[ $line =~ ^\ +FILENAME: ]]; then
      both+=' 0'
    elif [[ $line == 'More codepages:'* ]]; then
      line=${line#More codepages:}
      while [[ $line =~ ^[\ ,]+([0-9]+)[^,]*(.*)$ ]]; do
        both+=" ${BASH_REMATCH[1]}"
        line=${BASH_REMATCH[2]}
      done
    elif [[ $line == 'Codepage names'* ]]; then
      names=1
    elif [[ $names && $line =~ ^\ \ [0-9]+\ +(.*)$ ]]; then
      both+=" ${BASH_REMATCH[1]}"
    else
      names=''
    fi
  done < <(command -- "$1" --help 2>/dev/null)
  _kaldo_known=$both
  _kaldo_sources="$both auto auto-lines ??"
  _kaldo_destinations="$both$destination"
  _kaldo_codes_of=$1
}

# Prints the codes of code field $1 (2 the source's, 4 the destination's, f
# the file form's FROM) that start with $2, names in any case.
_kaldo_codes() {
  local codes=$_kaldo_destinations
  [[ $1 == 2 ]] && codes=$_kaldo_sources
  [[ $1 == f ]] && codes="$_kaldo_known auto ?"
  compgen -W "$codes" -- "${2,,}"
  [[ $2 == */* ]] && _kaldo_files "$2"
}

# Reads the word $1 as a bundle of the file form's short options (-rn, -fmik,
# -i.orig); returns 1 where it is none (-q alone is the tail's too, -1 a code
# field). Sets _kaldo_letter to the option of the bundle that takes a value
# (f, t, o or j) and _kaldo_value to what is attached to it.
_kaldo_short() {
  local word=$1 i file=''
  _kaldo_letter='' _kaldo_value=''
  [[ $word =~ ^-[ftorinjq] && $word != *,* ]] || return 1
  for ((i = 1; i < ${#word}; i++)); do
    case ${word:i:1} in
      [ftoj])
        _kaldo_letter=${word:i:1} _kaldo_value=${word:i+1}
        return 0
        ;;
      i) return 0 ;;  # the rest is its suffix
      [rn]) file=1 ;;
      q) ;;
      *) return 1 ;;
    esac
  done
  [[ $file ]]
}

# Replies to the word words[cword] of the words the caller joined (below).
_kaldo_reply() {
  local word=${words[cword]}
  _kaldo_read_codes "${words[0]}"
  local options='--lf --crlf --quiet -q --strict --codes'
  local tail_options='--lines --guess --help --version'
  local file_options='-f --from -t --to -o --output -r --recursive -i --in-place -n --dry-run -j --jobs --report=tsv'

  # The list of --codes: the codes the guess can answer, after the last comma.
  local list=''
  if [[ ${words[cword - 1]} == --codes ]]; then
    list=$word
  elif [[ $word == --codes=* ]]; then
    list=${word#--codes=}
  fi
  if [[ ${words[cword - 1]} == --codes || $word == --codes=* ]]; then
    local done=${list%"${list##*,}"} code
    COMPREPLY=()
    for code in $(compgen -W "$_kaldo_known" -- "${list##*,}"); do
      [[ $code != 0 && $code != 437 ]] && COMPREPLY+=("${word%"$list"}$done$code")
    done
    return
  fi

  # The words before this one: whether the words are file names (after
  # --guess), whether "--" ended the options, the words of the tail, whether
  # an option chose the file form, and the option whose value this word is.
  local guess='' ended='' file='' takes='' i before
  local -a tail=()
  for ((i = 1; i < cword; i++)); do
    before=${words[i]}
    if [[ $guess$ended ]]; then
      tail+=("$before")
    elif [[ $before == -- ]]; then
      ended=1
    elif [[ $before == --guess ]]; then
      guess=1
    elif [[ $before == --codes ]]; then
      ((i++))
    elif [[ $before =~ ^--(from|to|output|jobs)$ ]]; then
      file=1
      ((i + 1 == cword)) && takes=${BASH_REMATCH[1]:0:1}
      ((i++))
    elif [[ $before =~ ^--(from|to|output|jobs|in-place|report)= || $before =~ ^--(recursive|in-place|dry-run)$ ]]; then
      file=1
    elif _kaldo_short "$before"; then
      file=1
      if [[ $_kaldo_letter && -z $_kaldo_value ]]; then
        ((i + 1 == cword)) && takes=$_kaldo_letter
        ((i++))
      fi
    elif [[ $before == --codes=* ]]; then
      :
    elif [[ ! ( $before == -q || $before == --* && $before != *,* ) ]]; then
      tail+=("$before")
    fi
  done
  # The value of an option of the file form: this word, or what follows the
  # option in it (kept in the replies as prefix).
  local prefix=''
  if [[ -z $takes && -z $guess$ended ]]; then
    if [[ $word =~ ^(--(from|to|output|jobs)=) ]]; then
      takes=${BASH_REMATCH[2]:0:1} prefix=${BASH_REMATCH[1]}
    elif [[ $word == --report=* ]]; then
      mapfile -t COMPREPLY < <(compgen -W --report=tsv -- "$word")
      compopt +o nospace 2>/dev/null
      return
    fi
  fi

  # A word that starts with "-" is an option word where some option starts
  # with it; else a field ("-1" a code). The file form's options are offered
  # until the tail holds a comma, the tail's own until the form is chosen.
  if [[ $file ]]; then
    options+=" $file_options"
  else
    options+=" $tail_options"
    [[ ${tail[*]} != *,* && " ${words[*]:1:cword-1} " != *' --lines '* ]] && options+=" $file_options"
  fi
  if [[ -z $takes && -z $guess$ended && $word == -* && $word != *,* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$word")
    if ((${#COMPREPLY[@]})); then
      compopt +o nospace 2>/dev/null
      return
    fi
    if _kaldo_short "$word"; then
      COMPREPLY=()
      [[ $_kaldo_letter && $_kaldo_value ]] || return
      takes=$_kaldo_letter prefix=${word%"$_kaldo_value"}
    fi
  fi
  [[ $takes ]] && file=1
  word=${word#"$prefix"}

  local commas=0
  for before in "${tail[@]}"; do
    commas=$((commas + $(tr -dc , <<<"$before" | wc -c)))
  done

  # Read the word as the shell will: backslashes and quotes go, and every
  # comma, quoted or not, ends a field (not in a file name after --guess).
  # Kept are where the field starts in the word, its text, and any quote
  # still open at the end of the word.
  local field='' start=0 quote='' opened=-1 opened_field=-1 c
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    if [[ $quote == '' && $c == \\ || $quote == '"' && $c == \\ && ${word:i+1:1} == [\"\\\$\`] ]]; then
      ((i++))
      c=${word:i:1}
    elif [[ $quote == '' && ( $c == \' || $c == '"' ) ]]; then
      quote=$c opened=$i opened_field=${#field}
      continue
    elif [[ $c == "$quote" ]]; then
      quote='' opened=-1
      continue
    fi
    if [[ $c == , && -z $guess$file ]]; then
      ((commas++))
      field='' start=$((i + 1))
      [[ $quote ]] && opened_field=0
    else
      field+=$c
    fi
  done

  local -a matches=()
  local match
  if [[ $takes == [ft] ]]; then
    mapfile -t matches < <(_kaldo_codes "$takes" "$field")
  elif [[ $takes == j ]]; then
    mapfile -t matches < <(compgen -W "$(seq 1 "$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)")" -- "$field")
  elif [[ $guess$file ]]; then
    mapfile -t matches < <(_kaldo_files "$field")
  else
    case $commas in
      0 | 2)
        mapfile -t matches < <(_kaldo_files "$field")
        if ((${#tail[@]} == 0 && commas == 0)); then
          local help
          for help in /CP '/?'; do
            [[ $help == "${field^^}"* ]] && matches+=("$help")
          done
        fi
        ;;
      1 | 3) mapfile -t matches < <(_kaldo_codes $((commas + 1)) "$field") ;;
    esac
  fi

  # Bash puts the replies' common start in place of the word, or within an
  # open quote in place of the text after the quote, so the replies are whole
  # words there, the fields before kept in their spelling; inside quotes the
  # names go in as they are, outside they are quoted. A second tab (COMP_TYPE
  # 63) only lists the replies: there they are the fields alone.
  local whole=1
  ((${COMP_TYPE:-9} == 63 && ${#matches[@]} > 1)) && whole=''
  COMPREPLY=()
  for match in "${matches[@]}"; do
    if [[ $quote == "'" ]]; then
      match=${match:opened_field}
    elif [[ $quote == '"' ]]; then
      match=${match:opened_field}
      match=${match//\\/\\\\} match=${match//\"/\\\"}
      match=${match//\$/\\\$} match=${match//\`/\\\`}
    else
      printf -v match '%q' "$match"
      ((start == 0)) && match=${match/#\\\~/\~}  # a tilde that starts the word is expanded
    fi
    if [[ -z $whole ]] || ((opened >= start)); then
      COMPREPLY+=("$match")
    elif ((opened >= 0)); then
      COMPREPLY+=("${word:opened+1:start-opened-1}$match")
    else
      COMPREPLY+=("$prefix${word:0:start}$match")
    fi
  done
  # A whole value or file name of the file form ends the word (a directory
  # goes on).
  if [[ $file ]] && ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} != */ ]]; then
    compopt +o nospace 2>/dev/null
  fi
}

# Bash splits "--from=mik" at the "=" into "--from", "=" and "mik" (where "="
# breaks words, as it does by default) and completes "mik" alone, or nothing
# after a word "=": the words of an option before an "=" are joined again as
# kaldo takes them, and the replies lose what stands before the text that bash
# completes.
_kaldo() {
  local -a words=()
  local cword=0 j cut=''
  for ((j = 0; j <= COMP_CWORD; j++)); do
    if [[ ${COMP_WORDS[j]} == = ]] && ((${#words[@]} > 1)) && [[ ${words[-1]} == --* && ${words[-1]} != *=* ]]; then
      words[-1]+==
      if ((j < COMP_CWORD)); then
        ((j++))
        words[-1]+=${COMP_WORDS[j]}
      fi
    else
      words+=("${COMP_WORDS[j]}")
    fi
  done
  cword=$((${#words[@]} - 1))
  if [[ ${words[cword]} != "${COMP_WORDS[COMP_CWORD]}" ]]; then
    cut=${words[cword]}
    [[ ${COMP_WORDS[COMP_CWORD]} == = ]] || cut=${cut%"${COMP_WORDS[COMP_CWORD]}"}
  fi
  _kaldo_reply
  [[ $cut ]] && COMPREPLY=("${COMPREPLY[@]#"$cut"}")
  return 0
}

complete -o nospace -F _kaldo kaldo
