# bash completion for kaldo
#
# kaldo joins its arguments with blanks and splits the result at commas into
# SOURCE,CP,DEST,CP, so a field is found by counting the commas before it over
# all words. Fields 1 and 3 are file names; fields 2 and 4 are code numbers or
# the name of a table file. The first word may also be /? or /CP.

# Prints the file names that start with $1, a directory with a slash after it.
_kaldo_files() {
  local name
  while IFS= read -r name; do
    [[ -d $name ]] && name+=/
    printf '%s\n' "$name"
  done < <(compgen -f -- "$1")
}

_kaldo() {
  local word=${COMP_WORDS[COMP_CWORD]}
  local commas=0 i
  for ((i = 1; i < COMP_CWORD; i++)); do
    commas=$((commas + $(tr -dc , <<<"${COMP_WORDS[i]}" | wc -c)))
  done

  # Read the word as the shell will: backslashes and quotes go, and every
  # comma, quoted or not, ends a field. Kept are where the field starts in the
  # word, its text, and any quote still open at the end of the word.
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
    if [[ $c == , ]]; then
      ((commas++))
      field='' start=$((i + 1))
      [[ $quote ]] && opened_field=0
    else
      field+=$c
    fi
  done

  local -a matches=()
  local match
  case $commas in
    0 | 2)
      mapfile -t matches < <(_kaldo_files "$field")
      if ((COMP_CWORD == 1 && commas == 0)); then
        for match in '/?' /CP; do
          [[ $match == "$field"* ]] && matches+=("$match")
        done
      fi
      ;;
    1 | 3)
      local codes='1 4 6 7 8 850 852 1250'
      ((commas == 3)) && codes+=' 437'
      mapfile -t matches < <(compgen -W "$codes" -- "$field"; _kaldo_files "$field")
      ;;
  esac

  # Bash replaces the word, or within an open quote the text after the quote,
  # with each reply: inside quotes the names go in as they are, outside they
  # are quoted, and the fields before keep their spelling.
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
    if ((opened >= 0 && opened < start)); then
      COMPREPLY+=("${word:opened+1:start-opened-1}$match")
    elif ((opened >= 0)); then
      COMPREPLY+=("$match")
    else
      COMPREPLY+=("${word:0:start}$match")
    fi
  done
}

complete -o nospace -F _kaldo kaldo
