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

# Prints the codes of code field $1 (2 the source's, 4 the destination's) that
# start with $2, names in any case.
_kaldo_codes() {
  local codes=$_kaldo_destinations
  (($1 == 2)) && codes=$_kaldo_sources
  compgen -W "$codes" -- "${2,,}"
  [[ $2 == */* ]] && _kaldo_files "$2"
}

_kaldo() {
  local word=${COMP_WORDS[COMP_CWORD]}
  _kaldo_read_codes "${COMP_WORDS[0]}"
  local options='--lf --crlf --quiet -q --strict --codes --lines --guess --help --version'

  # The list of --codes: the codes the guess can answer, after the last comma.
  local list=''
  if [[ ${COMP_WORDS[COMP_CWORD - 1]} == --codes ]]; then
    list=$word
  elif [[ $word == --codes=* ]]; then
    list=${word#--codes=}
  fi
  if [[ ${COMP_WORDS[COMP_CWORD - 1]} == --codes || $word == --codes=* ]]; then
    local done=${list%"${list##*,}"} code
    COMPREPLY=()
    for code in $(compgen -W "$_kaldo_known" -- "${list##*,}"); do
      [[ $code != 0 && $code != 437 ]] && COMPREPLY+=("${word%"$list"}$done$code")
    done
    return
  fi

  # The words before this one: whether the words are file names (after
  # --guess), whether "--" ended the options, and the words of the tail.
  local guess='' ended='' i before
  local -a tail=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    before=${COMP_WORDS[i]}
    if [[ $guess$ended ]]; then
      tail+=("$before")
    elif [[ $before == -- ]]; then
      ended=1
    elif [[ $before == --guess ]]; then
      guess=1
    elif [[ $before == --codes ]]; then
      ((i++))
    elif [[ $before == --codes=* ]]; then
      :
    elif [[ ! ( $before == -q || $before == --* && $before != *,* ) ]]; then
      tail+=("$before")
    fi
  done
  # A word that starts with "-" is an option word where some option starts
  # with it; else a field ("-1" a code).
  if [[ -z $guess$ended && $word == -* && $word != *,* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$word")
    if ((${#COMPREPLY[@]})); then
      compopt +o nospace 2>/dev/null
      return
    fi
  fi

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
    if [[ $c == , && -z $guess ]]; then
      ((commas++))
      field='' start=$((i + 1))
      [[ $quote ]] && opened_field=0
    else
      field+=$c
    fi
  done

  local -a matches=()
  local match
  if [[ $guess ]]; then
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
      COMPREPLY+=("${word:0:start}$match")
    fi
  done
}

complete -o nospace -F _kaldo kaldo
