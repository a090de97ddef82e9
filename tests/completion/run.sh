#!/usr/bin/env bash
# Runs the bash completion of kaldo (the file given, or the one in the source
# tree) on a table of command lines, in a directory of known files, and
# compares the replies. Prints the cases that differ; the status is 1 if any.
set -u
completion=$(realpath "${1:-$(dirname "$0")/../../completion/kaldo.bash}")
source "$completion"
complete -p kaldo | grep -q -- '-F _kaldo' || { echo "kaldo has no completion"; exit 1; }

fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT
cd "$fixture"
mkdir 'my dir'
touch a.txt ab.txt 'my file.txt' 'my dir/x.txt' win.tbl 12.tbl 'q"uote.txt'

failures=0
# check EXPECTED WORD...: completes the last WORD of "kaldo WORD..." as bash
# does; EXPECTED is the replies in byte order, joined by "|".
check() {
  local expected=$1
  shift
  COMP_WORDS=(kaldo "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _kaldo kaldo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [[ $got != "$expected" ]]; then
    printf 'kaldo %s\n  expected: %s\n  got:      %s\n' "$*" "$expected" "$got"
    failures=$((failures + 1))
  fi
}

# The first field: file names, quoted as the shell needs, and /? and /CP.
check '/CP|/\?|12.tbl|a.txt|ab.txt|my\ dir/|my\ file.txt|q\"uote.txt|win.tbl' ''
check 'a.txt|ab.txt' a
check 'my\ dir/|my\ file.txt' my
check 'my\ file.txt' 'my\ f'
check 'my\ dir/x.txt' '"my dir"/'
check '/CP' /C
check '/\?' '/?'
# Within an open quote bash replaces what follows the quote.
check 'my file.txt' '"my f'
check 'my dir/' "'my d"
check ' file.txt' 'my" f'
check 'q\"uote.txt' '"q'
check 'q\"uote.txt' q

# The second and fourth fields: code numbers (437 only in the fourth) and
# table file names; the third: file names.
check 'a.txt,1|a.txt,12.tbl|a.txt,1250' a.txt,1
check 'a.txt,8|a.txt,850|a.txt,852' a.txt,8
check 'a.txt,4' a.txt,4
check 'a.txt,win.tbl' a.txt,w
check 'a.txt,1250,my\ dir/|a.txt,1250,my\ file.txt' a.txt,1250,my
check 'a.txt,1250,b.txt,4|a.txt,1250,b.txt,437' a.txt,1250,b.txt,4
check 'x,1,y,win.tbl' x,1,y,w
check '' a.txt,1250,/C
check '' a.txt,1250,b.txt,4,

# Fields before keep their spelling; quotes around earlier fields and commas
# inside quotes count as the shell leaves them.
check '"my file.txt",1250,a.txt|"my file.txt",1250,ab.txt' '"my file.txt",1250,a'
check 'my file.txt' 'a.txt,1250,"my f'
check 'a.txt,1250,my file.txt' '"a.txt,1250,my f'
check 'my\ dir\,12.tbl|my\ dir\,1250' 'my\ dir\,12'

# The tail is the words joined by blanks: fields go on across words.
check '8|850|852' a.txt , 8
check 'my\ dir/|my\ file.txt' a.txt, 850, my
check '4|437' a.txt, 850, b.txt, 4
check ',850,my\ file.txt' a.txt ',850,my\ f'
check '' a.txt, 850, b.txt, 852, ''

if ((failures)); then
  echo "$failures completion cases failed"
  exit 1
fi
echo "completion: all cases passed"
