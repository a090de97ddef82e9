#!/usr/bin/env bash
# Runs the bash completion of kaldo (the file given, or the one in the source
# tree) on a table of command lines, in a directory of known files, and
# compares the replies. Prints the cases that differ; the status is 1 if any.
set -u
completion=$(realpath "${1:-$(dirname "$0")/../../completion/kaldo.bash}")
source "$completion"
# The completion takes the codes from "kaldo --help": the kaldo in KALDO_DIR,
# else the one built in build/.
kaldo_dir=${KALDO_DIR:-$(dirname "$0")/../../build}
[[ -x $kaldo_dir/kaldo ]] && PATH="$(realpath "$kaldo_dir"):$PATH"
complete -p kaldo | grep -q -- '-F _kaldo' || { echo "kaldo has no completion"; exit 1; }

fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT
cd "$fixture"
mkdir 'my dir'
touch a.txt ab.txt 'my file.txt' 'my dir/x.txt' win.tbl 12.tbl 'q"uote.txt' c,d.txt

failures=0
# check EXPECTED WORD...: completes the last WORD of "kaldo WORD..." as bash
# does on a tab, or with COMP_TYPE=63 before it as on the second tab that
# lists the replies; EXPECTED is the replies in byte order, joined by "|".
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

# with_root_names PREFIX REPLY...: the replies and the names in / that start
# with PREFIX, as check takes them.
with_root_names() {
  local prefix=$1 name
  shift
  {
    printf '%s\n' "$@"
    while IFS= read -r name; do
      [[ -d $name ]] && name+=/
      printf '%q\n' "$name"
    done < <(compgen -f -- "$prefix")
  } | LC_ALL=C sort | paste -sd '|'
}

# The first field: file names, quoted as the shell needs, and the help
# requests /CP and /?, in any case; /? quoted, a pattern to the shell.
check '/CP|/\?|12.tbl|a.txt|ab.txt|c\,d.txt|my\ dir/|my\ file.txt|q\"uote.txt|win.tbl' ''
check 'a.txt|ab.txt' a
check 'my\ dir/|my\ file.txt' my
check 'my\ file.txt' 'my\ f'
check 'my\ dir/x.txt' '"my dir"/'
check '/CP' /C
check "$(with_root_names /c /CP)" /c
check "$(with_root_names /cP /CP)" /cP
check '/\?' '/?'
check '/\?' '/\?'
check '' /CPX
check '' a.txt /C
# Within an open quote bash replaces what follows the quote.
check 'my file.txt' '"my f'
check 'my dir/' "'my d"
check ' file.txt' 'my" f'
check 'q\"uote.txt' '"q'
check 'q\"uote.txt' q

# The second and fourth fields: code numbers and names (437 only in the
# fourth, auto only in the second), names in any case, never files unless
# the field is a path; the third: file names.
check 'a.txt,0|a.txt,1|a.txt,1200|a.txt,1208|a.txt,1250|a.txt,1251|a.txt,4|a.txt,6|a.txt,7|a.txt,8|a.txt,850|a.txt,852|a.txt,\?\?|a.txt,auto|a.txt,auto-lines|a.txt,cp1251|a.txt,cp866|a.txt,ibm866|a.txt,iso-8859-5|a.txt,iso8859-5|a.txt,koi-7|a.txt,koi7|a.txt,koi8|a.txt,koi8-r|a.txt,mik|a.txt,utf-16|a.txt,utf-8|a.txt,utf16|a.txt,utf8|a.txt,windows-1251' a.txt,
check 'a.txt,1|a.txt,1200|a.txt,1208|a.txt,1250|a.txt,1251' a.txt,1
check 'a.txt,8|a.txt,850|a.txt,852' a.txt,8
check 'a.txt,4' a.txt,4
check 'a.txt,windows-1251' a.txt,w
check 'a.txt,koi8|a.txt,koi8-r' a.txt,KOI8
check 'a.txt,auto|a.txt,auto-lines' a.txt,a
check 'a.txt,\?\?' a.txt,?
check 'a.txt,??' "'a.txt,?"  # within a quote: the text after it
check '' a.txt,1,b.txt,a
check 'a.txt,./12.tbl' a.txt,./1
check 'a.txt,1250,my\ dir/|a.txt,1250,my\ file.txt' a.txt,1250,my
check 'a.txt,1250,b.txt,4|a.txt,1250,b.txt,437' a.txt,1250,b.txt,4
check 'x,1,y,windows-1251' x,1,y,w
check 'x,1,y,./win.tbl' x,1,y,./w
check '' a.txt,1250,/C
check '' a.txt,1250,b.txt,4,

# Fields before keep their spelling; quotes around earlier fields and commas
# inside quotes count as the shell leaves them.
check '"my file.txt",1250,a.txt|"my file.txt",1250,ab.txt' '"my file.txt",1250,a'
check 'my file.txt' 'a.txt,1250,"my f'
check 'a.txt,1250,my file.txt' '"a.txt,1250,my f'
check 'my\ dir\,1200|my\ dir\,1208|my\ dir\,1250|my\ dir\,1251' 'my\ dir\,12'

# The tail is the words joined by blanks: fields go on across words.
check '8|850|852' a.txt , 8
check 'my\ dir/|my\ file.txt' a.txt, 850, my
check '4|437' a.txt, 850, b.txt, 4
check ',850,my\ file.txt' a.txt ',850,my\ f'
check '' a.txt, 850, b.txt, 852, ''

# The second tab lists the field being typed alone; a single reply is the
# whole word still.
COMP_TYPE=63 check '8|850|852' a.txt,8
COMP_TYPE=63 check 'a.txt|ab.txt' x,1,a
COMP_TYPE=63 check 'my dir/|my file.txt' 'a.txt,1250,"my'
COMP_TYPE=63 check 'a.txt,mik' a.txt,m
COMP_TYPE=63 check '4|437' a.txt, 850, b.txt, 4

# Option words before, among and after the words of the tail; after --guess
# every word is a file name, and after "--" a word starting with "--" is a
# field.
check '--codes|--crlf|--dry-run|--from|--guess|--help|--in-place|--jobs|--lf|--lines|--output|--quiet|--recursive|--report=tsv|--strict|--to|--version' --
check '--codes|--crlf|--dry-run|--from|--guess|--help|--in-place|--jobs|--lf|--lines|--output|--quiet|--recursive|--report=tsv|--strict|--to|--version|-f|-i|-j|-n|-o|-q|-r|-t' -
check '--strict' a.txt,1,b.txt,850 --s
check '-q' -q
check '--quiet' a.txt, 1, --q
check 'b.txt,1250|b.txt,1251' a.txt, 1, --lf -q b.txt,125
check '4|437' a.txt, --lf 1, -q b.txt, --crlf 4
check '' a.txt, 1, b.txt, -1
check '/CP' -q /C
check '--lf|--lines' --l
check '--lines' --li
check '--codes|--crlf' --lf --c
check '--crlf' --lf --cr
check 'a.txt|ab.txt' --lf a
check '/CP' --crlf /C
check 'a.txt,1200|a.txt,1208|a.txt,1250|a.txt,1251' --lf a.txt,12
check '' -- --
check '--lf|--lines' a.txt --l
check '' a.txt -- --l
check '' --guess --h
check 'c\,d.txt' --guess a.txt c,
check '--lf|--lines' --lf,1,b.txt,1250 --l

# The list of --codes: codes the guess can answer (no table file, no 437, no
# auto), after its last comma; the word after it is no field of the tail.
check '1200|1208|1250|1251' --codes 12
check '1251,8|1251,850|1251,852' --codes 1251,8
check '--codes=koi-7|--codes=koi7|--codes=koi8|--codes=koi8-r' --codes=ko
check 'a.txt|ab.txt' --codes 1251,8 a
check 'a.txt,1200|a.txt,1208|a.txt,1250|a.txt,1251' --codes=1,4 a.txt,12

# The file form: any of its options chooses it; then its options and those
# of both forms are offered, the tail's own no more, and until then only
# while no word of the tail holds a comma.
check '--codes|--crlf|--dry-run|--from|--in-place|--jobs|--lf|--output|--quiet|--recursive|--report=tsv|--strict|--to' -r --
check '--recursive|--report=tsv' --lf --re
check '' a.txt,1,b.txt,850 --re
check '' --lines --re
check '--report=tsv' --report=
check '' -rn
check '' -i.orig -i.o

# Its words are file names, commas and all, after options in any spelling
# and their values, and after "--"; a value attached or the next word.
check 'c\,d.txt' -r c,
check 'c\,d.txt' -i.orig c,
check 'c\,d.txt' -f mik -t utf-8 c,
check 'c\,d.txt' --from mik --to=utf-8 c,
check 'c\,d.txt' -rfmik c,
check 'c\,d.txt' -j 4 -- c,
check '' -r -- --re
check 'my file.txt' -r '"my f'

# -f and -t take codes as the code fields do (-f auto and ?, -t 437), a table
# file where the value holds a "/"; -o file names; -j the numbers up to the
# processors online.
check 'auto' -f a
check '\?' -f '?'
check '4' -f 4
check '4|437' -t 4
check 'cp1251|cp866' -f CP
check '-fkoi8|-fkoi8-r' -fkoi8
check '-rt1200|-rt1208|-rt1250|-rt1251' -rt12
check '--from=1200|--from=1208|--from=1250|--from=1251' --from=12
check '--to=./win.tbl' --to=./w
check './12.tbl' -r -f ./1
check 'c\,d.txt' -o c,
check '--output=my\ dir/' '--output=my\ d'
check "$(seq 1 "$(getconf _NPROCESSORS_ONLN)" | LC_ALL=C sort | paste -sd '|')" -j ''
check '' -j x

# Where "=" breaks words, bash hands "--from=ko" over as "--from", "=" and
# "ko" and completes "ko" alone (nothing after a word "="): the replies are
# what follows the "=".
check 'koi8|koi8-r' --from = koi8
check './win.tbl' --to = ./w
check 'tsv' --report =
check 'c\,d.txt' --from = mik c,
check 'koi-7|koi7|koi8|koi8-r' --codes = ko
check '1251,8|1251,850|1251,852' --codes = 1251,8

if ((failures)); then
  echo "$failures completion cases failed"
  exit 1
fi
echo "completion: all cases passed"
