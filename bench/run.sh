#!/usr/bin/env bash
# Times kaldo converting a large CP1251 text to CP866 (its codes 1250 and 1)
# against a plain C program with the same line rules and 64 KiB buffers
# (bench/reference.c), iconv, uconv, dd bs=64K and cat; kaldo with a pipe as
# source, on a pseudo-terminal (from the file and from a FIFO), on a stalled
# pseudo-terminal and with its stream to a file against kaldo writing to
# /dev/null, and with /dev/null as destination; where the binary has them,
# the text to and from UTF-8 (code 1208) against iconv and uconv, to and from
# UTF-16 (code 1200) against iconv, LF text with --lf, kaldo as a filter ("-",
# also with standard output on /dev/null) and the time a line takes through a
# filter fed line by line; times 1000
# conversions of a 2 KB file against iconv and dd (the start-up) and of a
# 10 KB file with its code guessed ("?") against the code given; measures
# kaldo's peak memory against that of kaldo --version; checks kaldo's output
# against iconv's and the reference's. Where kaldo has its file form (-f, -t,
# -r, -o, -i), it converts the large text that way against the tail, and a
# tree of small files in mixed codes (tools/make_tree.py) into a new tree and
# in place against cp -a and a uchardet + iconv loop.
#
#   bench/run.sh                      256 MiB corpus, kaldo built into build-release/
#   BENCH_MIB=1024 bench/run.sh       1 GiB corpus
#   BUILD_DIR=build-bench bench/run.sh    build kaldo there instead of build-release/
#   BENCH_RUNS=7 bench/run.sh         rounds per command (the median is shown)
#   BENCH_TREE_FILES=1000 bench/run.sh    files in the tree (default 10000)
#   KALDO=/path/to/kaldo bench/run.sh     time that binary, build nothing
#
# Corpora stay in bench/work/ and are reused; outputs are removed at the end.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mib=${BENCH_MIB:-256}
runs=${BENCH_RUNS:-5}
[[ $mib =~ ^[1-9][0-9]*$ ]] || { echo "BENCH_MIB must be a positive whole number of MiB"; exit 2; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "BENCH_RUNS must be a positive whole number"; exit 2; }
tree_files=${BENCH_TREE_FILES:-10000}
[[ $tree_files =~ ^[1-9][0-9]*$ ]] || { echo "BENCH_TREE_FILES must be a positive whole number"; exit 2; }
small_mib=$((mib < 10 ? mib : 10))

work=bench/work
mkdir -p "$work"
base=$work/base.txt
corpus=$work/corpus.txt
lf_corpus=$work/corpus-lf.txt
small=$work/corpus-${small_mib}mib.txt
tiny=$work/corpus-2kb.txt
ten_kb=$work/corpus-10kb.txt
utf8=$work/corpus-utf8.txt
utf16=$work/corpus-utf16.txt
edges=$work/edges.txt
reference=$work/reference
byte_map=$work/map-1250-1.bin
out=$work/out.txt
out_kaldo=$work/out-kaldo.txt
stream=$work/stream.txt
check=$work/check.txt
check_kaldo=$work/check-kaldo.txt
check_iconv=$work/check-iconv.txt
check_other=$work/check-other.txt
check_expected=$work/check-expected.txt
build_log=$work/build.log
mem_file=$work/mem.txt
report=$work/report.txt
# The start-up runs write to memory where there is a tmpfs, so that they time
# the programs and not the disk.
tiny_dir=$(mktemp -d /dev/shm/kaldo-bench.XXXXXX 2>/dev/null || mktemp -d "$root/$work/start-up.XXXXXX")
tiny_out=$tiny_dir/out.txt
mem_out=$tiny_dir/mem-out.txt
trap 'rm -f "$out" "$out_kaldo" "$stream" "$utf8" "$utf16" "$check" "$check_kaldo" "$check_iconv" "$check_other" \
  "$check_expected" "$build_log" "$mem_file" "$report"; rm -rf "$tiny_dir"' EXIT

# --- tools -------------------------------------------------------------------

packages=(fortunes-ru fortunes-bg fortunes-min icu-devtools uchardet time cmake g++ gcc make)
command -v python3 >/dev/null || packages+=(python3)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# --- corpus ------------------------------------------------------------------

# One copy of the text: every fortune file of both packages, UTF-8 turned
# into CP1251 (what CP1251 lacks is dropped), each line ended by CR LF.
mapfile -t sources < <(dpkg -L fortunes-ru fortunes-bg | grep '/fortunes/' | grep -v '\.dat$' | sort |
  while read -r path; do [[ -f $path && ! -L $path ]] && echo "$path"; done)
((${#sources[@]})) || { echo "no fortune files found"; exit 1; }
awk 1 "${sources[@]}" | tr -d '\r' | iconv -c -f UTF-8 -t CP1251 | sed 's/$/\r/' >"$base.tmp"
mv "$base.tmp" "$base"
base_size=$(stat -c %s "$base")

# Writes copies of the base text to FILE up to the last line end within MIB
# MiB, unless FILE already holds exactly that.
make_text() {
  local file=$1 target=$(($2 * 1048576))
  local copies=$((target / base_size))
  local lines size i
  lines=$(head -c $((target % base_size)) "$base" | tr -dc '\n' | wc -c)
  size=$((copies * base_size + $(head -n "$lines" "$base" | wc -c)))
  if [[ -f $file && $(stat -c %s "$file") -eq $size ]] && cmp -s -n "$base_size" "$base" "$file"; then
    return
  fi
  { for ((i = 0; i < copies; i++)); do cat "$base"; done; head -n "$lines" "$base"; } >"$file.tmp"
  mv "$file.tmp" "$file"
}
make_text "$corpus" "$mib"
make_text "$small" "$small_mib"
# The lines of the base text within its first 2048 bytes.
head -c 2048 "$base" | head -n "$(head -c 2048 "$base" | tr -dc '\n' | wc -c)" >"$tiny.tmp"
mv "$tiny.tmp" "$tiny"
head -c 10240 "$base" | head -n "$(head -c 10240 "$base" | tr -dc '\n' | wc -c)" >"$ten_kb.tmp"
mv "$ten_kb.tmp" "$ten_kb"
corpus_size=$(stat -c %s "$corpus")
corpus_lines=$(wc -l <"$corpus")

# Every line rule in one file: CR, CR LF, lone LFs, LF CR, CR CR, NUL, long
# and empty lines, line ends on both sides of the 512-byte and 64 KiB block
# edges, and a 1Ah that ends the data, only NUL and 1Ah after it (any other
# byte there ends the run with an error).
python3 - "$edges" <<'PY'
import random, sys
random.seed(1208)
pieces = [b'ab', b'\xc0\xff', b'\x00', b'\r', b'\n', b'\r\n', b'\n\r', b'\r\r\n', b'\n\n\r', b'\n\x00\r', b'\r\x00\n']
text = bytearray()
while len(text) < 300000:
    text += random.choice(pieces) if random.random() < 0.3 else bytes(random.randrange(0x20, 0x100) for _ in range(random.randrange(1, 90)))
    if random.random() < 0.01:
        text += b'\xe0' * random.randrange(1000, 30000) + b'\r\n'
for edge in (512, 65536, 131072, 196608, 262144):
    text[edge - 1:edge + 1] = random.choice([b'\r\n', b'\n\r', b'\r\r', b'\n\n'])
# Without the ellipsis (85h), which kaldo writes as three dots and the
# reference's byte map cannot.
text = text.replace(b'\x85', b'.')
open(sys.argv[1], 'wb').write(bytes(text) + b'last\x1a\x00\x1a')
PY

# --- kaldo and the reference ---------------------------------------------------

if [[ -n ${KALDO:-} ]]; then
  build() { [[ -x $KALDO ]] || { echo "KALDO=$KALDO is no program"; return 1; }; }
  kaldo=$(realpath "$KALDO")
elif [[ -n ${BUILD_DIR:-} ]]; then
  build() {
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DKALDO_TESTS=OFF -DKALDO_SANITIZE=OFF &&
      cmake --build "$BUILD_DIR" -j4
  }
  kaldo=$BUILD_DIR/kaldo
  [[ $kaldo == /* ]] || kaldo=$root/$kaldo
else
  build() { cmake --preset build && cmake --build build-release -j4; }
  kaldo=$root/build-release/kaldo
fi
if ! build >"$build_log" 2>&1; then
  tail -n 30 "$build_log"
  echo "building kaldo failed"
  exit 1
fi
cc -O2 -o "$reference" bench/reference.c || { echo "building the reference failed"; exit 1; }

# kaldo's command line is its arguments joined with blanks: one argument does.
run_kaldo() { "$kaldo" "$1,1250,$2,1" </dev/null >/dev/null; }

# The reference's byte map is kaldo's own for 1250 to 1: every byte but NUL,
# CR, LF and 1Ah on a line of its own through kaldo (the four are taken by the
# line rules before the map; CR and LF stay themselves inside a line).
python3 - "$tiny_dir/bytes.txt" <<'PY'
import sys
open(sys.argv[1], 'wb').write(b''.join(bytes([b]) + b'\r\n' for b in range(256) if b not in (0, 10, 13, 26)))
PY
run_kaldo "$tiny_dir/bytes.txt" "$tiny_dir/bytes-out.txt" || { echo "kaldo failed on the 256 bytes"; exit 1; }
python3 - "$tiny_dir/bytes-out.txt" "$byte_map" <<'PY'
import sys
lines = open(sys.argv[1], 'rb').read().split(b'\r\n')[:-1]
others = [b for b in range(256) if b not in (0, 10, 13, 26)]
# The ellipsis, which 1 lacks, is written as three dots, as no byte map can:
# the reference keeps that byte (85h), which the corpus does not hold.
if len(lines) != len(others) or any(len(line) != 1 and line != b'...' for line in lines):
    sys.exit('kaldo did not give one byte a line for the 256 bytes')
byte_map = bytearray(range(256))
for byte, line in zip(others, lines):
    if len(line) == 1:
        byte_map[byte] = line[0]
open(sys.argv[2], 'wb').write(byte_map)
PY

# --- features ----------------------------------------------------------------

# What the binary can do, tried on a two-letter CP1251 line in the tmpfs
# directory (where no file is called "-").
probe=$tiny_dir/probe.txt
printf '\300\341\r\n' >"$probe"
tries() { (cd "$tiny_dir" && "$@" </dev/null >/dev/null 2>&1); }
has_1208=no has_1200=no has_1251=no has_lf=no has_dash=no has_found=no has_form=no
tries "$kaldo" "$probe,1250,$tiny_dir/probe.out,1208" && has_1208=yes
tries "$kaldo" "$probe,1250,$tiny_dir/probe.out,1200" && has_1200=yes
tries "$kaldo" "$probe,1251,$tiny_dir/probe.out,1" && has_1251=yes
tries "$kaldo" --lf "$probe,1250,$tiny_dir/probe.out,1" && has_lf=yes
tries "$kaldo" -n -f 1251 -t utf-8 "$probe" && has_form=yes
[[ $(cd "$tiny_dir" && "$kaldo" -,1250,-,1 <"$probe" 2>/dev/null | od -An -tx1 | tr -d ' \n') == 80a10d0a ]] &&
  has_dash=yes
# LF text without --lf: written with LF ends where kaldo tells it from its first block.
printf '\300\n\341\n' >"$probe.lf"
[[ $has_dash == yes && $(cd "$tiny_dir" && "$kaldo" -,1250,-,1 <"$probe.lf" 2>/dev/null | od -An -tx1 | tr -d ' \n') == \
  800aa10a ]] && has_found=yes
# The CP1251 page itself where kaldo has it; else code 1250, which differs
# from it only at eleven box pieces.
u8_source=1250
[[ $has_1251 == yes ]] && u8_source=1251
lacks_1208="skipped: kaldo lacks code 1208"
lacks_1200="skipped: kaldo lacks code 1200"
lacks_lf="skipped: kaldo lacks --lf"
lacks_found="skipped: kaldo does not tell LF text without --lf"
lacks_dash="skipped: kaldo lacks \"-\" (standard input and output)"
lacks_form="skipped: kaldo lacks the file form (-f, -t, -r, -o, -i)"
lacks_filter=""
for feature in "1208:code 1208" "lf:--lf" "dash:\"-\""; do
  name=has_${feature%%:*}
  [[ ${!name} == yes ]] || lacks_filter+="${lacks_filter:+, }${feature#*:}"
done
[[ -n $lacks_filter ]] && lacks_filter="skipped: kaldo lacks $lacks_filter"
lacks_form8=$lacks_form
[[ $has_form == yes ]] && lacks_form8=$lacks_1208

if [[ $has_lf == yes ]]; then
  if [[ ! -f $lf_corpus || $(stat -c %s "$lf_corpus") -ne $((corpus_size - corpus_lines)) ]] ||
    ! cmp -s -n $((base_size - $(wc -l <"$base"))) <(tr -d '\r' <"$base") "$lf_corpus"; then
    tr -d '\r' <"$corpus" >"$lf_corpus.tmp"
    mv "$lf_corpus.tmp" "$lf_corpus"
  fi
fi

# --- output checks -----------------------------------------------------------

# same_bytes A B: PASS or MISS with a note, as a result column.
same_bytes() {
  if cmp -s "$1" "$2"; then
    echo "PASS (identical, $(stat -c %s "$1") bytes)"
  else
    echo "MISS ($(cmp -l "$1" "$2" 2>/dev/null | wc -l || true) bytes differ; sizes $(stat -c %s "$1") and $(stat -c %s "$2"))"
  fi
}

# kaldo's code 1250 knows the letters А to я except ы (FBh), and no other byte
# from 80h up, which it passes through unchanged (or, with the letters by
# meaning, converts) while iconv maps or drops them. So the outputs are
# compared on the corpus without those bytes and without control bytes other
# than tab, CR and LF.
other_bytes=$(tr -dc '\200-\277\373' <"$corpus" | wc -c)
tr -d '\000-\010\013\014\016-\037\177-\277\373' <"$corpus" >"$check"
if ! "$kaldo" "$check,1250,$check_kaldo,1" </dev/null >"$report"; then
  echo "kaldo failed on the check corpus:"
  tail -n 3 "$report"
  exit 1
fi
iconv -c -f CP1251 -t CP866 "$check" >"$check_iconv"
same=$(same_bytes "$check_kaldo" "$check_iconv")

# The reference against kaldo on the line rules' file and on the corpus.
"$reference" "$byte_map" "$edges" "$check_other"
if run_kaldo "$edges" "$out_kaldo"; then
  same_edges=$(same_bytes "$check_other" "$out_kaldo")
else
  same_edges="MISS (kaldo failed on the line rules' file, status $?)"
fi
"$reference" "$byte_map" "$corpus" "$check_other"
run_kaldo "$corpus" "$out_kaldo" || { echo "kaldo failed on the corpus (status $?)"; exit 1; }
same_reference=$(same_bytes "$check_other" "$out_kaldo")
rm -f "$check_other" "$out_kaldo"

# To UTF-8 and to UTF-16 against iconv, and that text back to code 1 against
# iconv's CP866; --lf on the LF text against kaldo's CR LF output without its
# CRs; the filter against the named files.
# same_through CODE NAME: kaldo into CODE against iconv's NAME (UTF-16: FF FE,
# then little-endian), and back, as same_to and same_from.
same_through() {
  iconv -f CP1251 -t "$2" "$check" >"$check_expected"
  "$kaldo" "$check,$u8_source,$check_other,$1" </dev/null >/dev/null || { echo "kaldo failed to $1"; exit 1; }
  same_to=$(same_bytes "$check_other" "$check_expected")
  mv "$check_other" "$check_expected"
  "$kaldo" "$check_expected,$1,$check_other,1" </dev/null >/dev/null || { echo "kaldo failed from $1"; exit 1; }
  same_from=$(same_bytes "$check_other" "$check_iconv")
}
if [[ $has_1208 == yes ]]; then
  same_through 1208 UTF-8
  same_to8=$same_to same_from8=$same_from
fi
if [[ $has_1200 == yes ]]; then
  same_through 1200 UTF-16
  same_to16=$same_to same_from16=$same_from
fi
if [[ $has_lf == yes ]]; then
  tr -d '\r' <"$check" >"$check_expected"
  "$kaldo" --lf "$check_expected,1250,$check_other,1" </dev/null >/dev/null || { echo "kaldo --lf failed"; exit 1; }
  tr -d '\r' <"$check_kaldo" >"$check_expected"
  same_lf=$(same_bytes "$check_other" "$check_expected")
fi
if [[ $has_dash == yes ]]; then
  "$kaldo" -,1250,-,1 <"$check" >"$check_other" || { echo "kaldo -,1250,-,1 failed"; exit 1; }
  same_dash=$(same_bytes "$check_other" "$check_kaldo")
fi
# The file form into one file against the tail, to UTF-8.
if [[ $has_form == yes && $has_1208 == yes ]]; then
  "$kaldo" "$check,$u8_source,$check_expected,1208" </dev/null >/dev/null || { echo "kaldo failed to 1208"; exit 1; }
  "$kaldo" -f "$u8_source" -t utf-8 -o "$check_other" "$check" </dev/null >/dev/null ||
    { echo "kaldo -f $u8_source -t utf-8 -o failed (status $?)"; exit 1; }
  same_form=$(same_bytes "$check_other" "$check_expected")
fi
rm -f "$check" "$check_kaldo" "$check_iconv" "$check_other" "$check_expected" "$report"

# The UTF-8 text for the runs from 1208, and the UTF-16 text for those from
# 1200: kaldo's own of the corpus.
if [[ $has_1208 == yes ]]; then
  "$kaldo" "$corpus,$u8_source,$utf8,1208" </dev/null >/dev/null || { echo "kaldo failed to 1208"; exit 1; }
fi
if [[ $has_1200 == yes ]]; then
  "$kaldo" "$corpus,$u8_source,$utf16,1200" </dev/null >/dev/null || { echo "kaldo failed to 1200"; exit 1; }
fi

# --- timing ------------------------------------------------------------------

printf -v pty_command '%q %q' "$kaldo" "$corpus,1250,$out,1"
fifo=$tiny_dir/source.fifo
mkfifo "$fifo"
printf -v fifo_command '%q %q' "$kaldo" "$fifo,1250,$out,1"
names=(kaldo reference dd iconv uconv cat cat-pipe kaldo-pipe kaldo-file kaldo-pty kaldo-fifo kaldo-null)
[[ $has_1208 == yes ]] && names+=(kaldo-to8 iconv-to8 uconv-to8 kaldo-from8 iconv-from8 uconv-from8)
[[ $has_1200 == yes ]] && names+=(kaldo-to16 iconv-to16 kaldo-from16 iconv-from16)
[[ $has_lf == yes ]] && names+=(kaldo-lf kaldo-lf-crlf)
[[ $has_lf == yes && $has_found == yes ]] && names+=(kaldo-lf-found)
[[ $has_dash == yes ]] && names+=(kaldo-dash kaldo-dash-null)
[[ $has_form == yes && $has_1208 == yes ]] && names+=(kaldo-form-to8 kaldo-form-to8-mem kaldo-to8-mem)
run() {
  case $1 in
    kaldo) run_kaldo "$corpus" "$out" ;;
    reference) "$reference" "$byte_map" "$corpus" "$out" ;;
    dd) dd if="$corpus" of="$out" bs=64K status=none ;;
    iconv) iconv -c -f CP1251 -t CP866 "$corpus" >"$out" ;;
    uconv) uconv -c -f windows-1251 -t ibm-866 "$corpus" >"$out" ;;
    cat) cat "$corpus" >"$out" ;;
    cat-pipe) cat "$corpus" | cat >"$out" ;;
    kaldo-pipe) cat "$corpus" | "$kaldo" "/dev/stdin,1250,$out,1" >/dev/null ;;
    kaldo-file) "$kaldo" "$corpus,1250,$out,1" </dev/null >"$stream" ;;
    kaldo-pty) SHELL=/bin/sh script -qfec "$pty_command" /dev/null </dev/null >/dev/null ;;
    kaldo-fifo)
      cat "$corpus" >"$fifo" &
      local writer=$!
      if ! SHELL=/bin/sh script -qfec "$fifo_command" /dev/null </dev/null >/dev/null; then
        kill "$writer" 2>/dev/null
        return 1
      fi
      wait "$writer"
      ;;
    kaldo-null) "$kaldo" "$corpus,1250,/dev/null,1" </dev/null >/dev/null ;;
    kaldo-to8) "$kaldo" "$corpus,$u8_source,$out,1208" </dev/null >/dev/null ;;
    iconv-to8) iconv -c -f CP1251 -t UTF-8 "$corpus" >"$out" ;;
    uconv-to8) uconv -c -f windows-1251 -t utf-8 "$corpus" >"$out" ;;
    kaldo-from8) "$kaldo" "$utf8,1208,$out,1" </dev/null >/dev/null ;;
    iconv-from8) iconv -c -f UTF-8 -t CP866 "$utf8" >"$out" ;;
    uconv-from8) uconv -c -f utf-8 -t ibm-866 "$utf8" >"$out" ;;
    kaldo-to16) "$kaldo" "$corpus,$u8_source,$out,1200" </dev/null >/dev/null ;;
    iconv-to16) iconv -c -f CP1251 -t UTF-16 "$corpus" >"$out" ;;
    kaldo-from16) "$kaldo" "$utf16,1200,$out,1" </dev/null >/dev/null ;;
    iconv-from16) iconv -c -f UTF-16 -t CP866 "$utf16" >"$out" ;;
    kaldo-lf) "$kaldo" --lf "$lf_corpus,1250,$out,1" </dev/null >/dev/null ;;
    kaldo-lf-crlf) "$kaldo" --lf "$corpus,1250,$out,1" </dev/null >/dev/null ;;
    kaldo-lf-found) "$kaldo" "$lf_corpus,1250,$out,1" </dev/null >/dev/null ;;
    kaldo-dash) cat "$corpus" | "$kaldo" -,1250,-,1 >"$out" ;;
    kaldo-dash-null) "$kaldo" -,1250,-,1 <"$corpus" >/dev/null ;;
    kaldo-form-to8) "$kaldo" -f "$u8_source" -t utf-8 -o "$out" "$corpus" </dev/null >/dev/null ;;
    # In memory where there is a tmpfs: the file form makes its file durable
    # before the rename, which on a disk is the disk's time, not kaldo's.
    kaldo-form-to8-mem) "$kaldo" -f "$u8_source" -t utf-8 -o "$mem_out" "$corpus" </dev/null >/dev/null ;;
    kaldo-to8-mem) "$kaldo" "$corpus,$u8_source,$mem_out,1208" </dev/null >/dev/null ;;
  esac
}

# Microseconds since the epoch.
now() { echo "${EPOCHREALTIME/./}"; }

cat "$corpus" >/dev/null
[[ $has_lf == yes ]] && cat "$lf_corpus" >/dev/null
[[ $has_1208 == yes ]] && cat "$utf8" >/dev/null
[[ $has_1200 == yes ]] && cat "$utf16" >/dev/null
declare -A times
for ((round = 0; round < runs; round++)); do
  for name in "${names[@]}"; do
    rm -f "$out"
    start=$(now)
    run "$name" || { echo "$name failed (status $?)"; exit 1; }
    times[$name]+="$(($(now) - start)) "
  done
done
rm -f "$out" "$stream"

# Start-up: 1000 conversions of the 2 KB file by each, and of the 10 KB file
# by kaldo with the code given and guessed, interleaved in ten rounds of 100;
# a round's time over 100 is its time per file.
tiny_names=(kaldo-2kb iconv-2kb dd-2kb kaldo-10kb kaldo-10kb-guess)
run_tiny() {
  local i
  case $1 in
    kaldo-2kb) for ((i = 0; i < 100; i++)); do "$kaldo" "$tiny,1250,$tiny_out,1" </dev/null >/dev/null; done ;;
    iconv-2kb) for ((i = 0; i < 100; i++)); do iconv -c -f CP1251 -t CP866 "$tiny" >"$tiny_out"; done ;;
    dd-2kb) for ((i = 0; i < 100; i++)); do dd if="$tiny" of="$tiny_out" bs=64K status=none; done ;;
    kaldo-10kb) for ((i = 0; i < 100; i++)); do "$kaldo" "$ten_kb,1250,$tiny_out,1" </dev/null >/dev/null; done ;;
    kaldo-10kb-guess) for ((i = 0; i < 100; i++)); do "$kaldo" "$ten_kb,?,$tiny_out,1" </dev/null >/dev/null; done ;;
  esac
}
for ((round = 0; round < 10; round++)); do
  for name in "${tiny_names[@]}"; do
    start=$(now)
    run_tiny "$name" || { echo "$name failed (status $?)"; exit 1; }
    times[$name]+="$(($(now) - start)) "
  done
done

# --- stalled terminal --------------------------------------------------------

# kaldo on a pseudo-terminal that nobody reads until the destination is
# complete: the terminal is filled up before kaldo starts, so that nothing
# kaldo draws during the conversion gets through; then it is read to the end.
# Timed against kaldo writing to /dev/null, interleaved. The helper prints
# the microseconds from starting kaldo to its end, its own start left out.
stalled_run() {
  python3 - "$kaldo" "$corpus,1250,$out,1" "$out" "$out_size" <<'PY'
import fcntl, os, sys, termios, time
kaldo, tail, out, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
master, slave = os.openpty()
filler = os.open(os.ttyname(slave), os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
try:
    while True:
        os.write(filler, bytes(4096))
except BlockingIOError:
    pass
os.close(filler)
start = time.monotonic()
pid = os.fork()
if pid == 0:
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    for fd in (0, 1, 2):
        os.dup2(slave, fd)
    os.execv(kaldo, [kaldo, tail])
os.close(slave)
while not (os.path.exists(out) and os.stat(out).st_size >= size):
    time.sleep(0.001)
try:
    while os.read(master, 65536):
        pass
except OSError:
    pass
_, status = os.waitpid(pid, 0)
print(int((time.monotonic() - start) * 1e6))
sys.exit(0 if status == 0 else 1)
PY
}
run_kaldo "$corpus" "$out"
out_size=$(stat -c %s "$out")
for ((round = 0; round < runs; round++)); do
  rm -f "$out"
  start=$(now)
  run_kaldo "$corpus" "$out"
  times[stall-null]+="$(($(now) - start)) "
  rm -f "$out"
  stalled=$(stalled_run) || { echo "kaldo on a stalled pty failed"; exit 1; }
  times[stalled]+="$stalled "
done
rm -f "$out"

# --- a filter fed line by line -------------------------------------------------

if [[ -z $lacks_filter ]]; then
  read -r latency_state latency_worst latency_median latency_wrong < <(python3 bench/latency.py "$kaldo" "$base") ||
    latency_state=failed
fi

# --- a tree ------------------------------------------------------------------

# The tree of tools/make_tree.py in the tmpfs directory, copied by cp -a (the
# base), converted by kaldo into a new tree and, in the copy, in place; and a
# uchardet + iconv loop over a sample of its files, one in every so many
# (scaled to the whole tree in the report). kaldo runs in the directory, its
# report to a file; status 1 (a file failed or unsure) is let through here and
# shown in the report's rows.
tree_dir=$tiny_dir/trees
tree_names=(tree-cp tree-out tree-in tree-other)
if [[ $has_form == yes ]]; then
  mkdir "$tree_dir"
  python3 tools/make_tree.py "$tree_dir/tree" --files "$tree_files" --manifest "$tree_dir/manifest.tsv"
  tree_bytes=$(du -sb --apparent-size "$tree_dir/tree" | cut -f1)
  tree_sample=$((tree_files < 500 ? tree_files : 500))
  awk -F'\t' -v step=$((tree_files / tree_sample)) -v k="$tree_sample" \
    'NR > 1 && (NR - 2) % step == 0 && taken++ < k { print $1 }' "$tree_dir/manifest.tsv" >"$tree_dir/sample.txt"
  run_tree() {
    local path code
    case $1 in
      tree-cp) cp -a tree copy ;;
      tree-out) "$kaldo" -r -o out tree </dev/null >report-out.txt || (($? == 1)) ;;
      tree-in) "$kaldo" -r -i copy </dev/null >report-in.txt || (($? == 1)) ;;
      tree-other)
        while read -r path; do
          code=$(uchardet "tree/$path")
          iconv -c -f "$code" -t UTF-8 "tree/$path" >"other/${path//\//-}" 2>/dev/null || true
        done <sample.txt
        ;;
    esac
  }
  for ((round = 0; round < runs; round++)); do
    (cd "$tree_dir" && rm -rf copy out other && mkdir other)
    for name in "${tree_names[@]}"; do
      start=$(now)
      (cd "$tree_dir" && run_tree "$name") || { echo "$name failed (status $?)"; exit 1; }
      times[$name]+="$(($(now) - start)) "
    done
    if ((round == 0)); then
      # What each file got against what the manifest says it is; and the
      # tree converted in place against the new tree.
      read -r tree_right tree_failed < <(python3 - "$tree_dir/manifest.tsv" "$tree_dir/report-out.txt" <<'PY'
import sys
made = {}
for line in open(sys.argv[1], encoding="ascii").read().splitlines()[1:]:
    path, code, _ = line.split("\t")
    made["tree/" + path] = code
# CP1251 text without box pieces reads as 1250 as well.
readings = {"ascii": ["skipped, no Cyrillic text"], "binary": ["skipped, binary"],
            "1208": ["skipped, already in"], "1251": ["converted 1251 ", "converted 1250 "]}
right = failed = 0
for line in open(sys.argv[2], encoding="utf-8", errors="replace"):
    path, _, what = line.rstrip("\n").partition(": ")
    code = made.get(path)
    if code is not None and what.startswith(tuple(readings.get(code, [f"converted {code} "]))):
        right += 1
    failed += what.startswith("failed")
print(right, failed)
PY
      )
      same_tree=$(cd "$tree_dir" && if diff -r out copy >/dev/null; then echo "PASS (identical, $tree_files files)"
        else echo "MISS ($(diff -rq out copy | wc -l || true) files differ)"; fi)
    fi
  done
  (cd "$tree_dir" && rm -rf copy other report-in.txt)
fi

# --- memory ------------------------------------------------------------------

# Peak resident set of kaldo with ARGUMENTS, in KiB: the median of three
# runs, since it varies by some hundred KiB from run to run. A status up to
# max_status (default 0) counts as success.
peak_kib() {
  local i peaks="" status
  for ((i = 0; i < 3; i++)); do
    status=0
    /usr/bin/time -f %M -o "$mem_file" "$kaldo" "$@" </dev/null >/dev/null || status=$?
    ((status <= ${max_status:-0})) || { echo "kaldo failed on $* (status $status)"; exit 1; }
    peaks+="$(tail -n 1 "$mem_file") "
  done
  mem=$(tr ' ' '\n' <<<"$peaks" | grep . | sort -n | sed -n 2p)
}
peak_kib --version
mem_version=$mem
peak_kib "$tiny,1250,$tiny_out,1"
mem_tiny=$mem
peak_kib "$small,1250,$out,1"
mem_small=$mem
peak_kib "$corpus,1250,$out,1"
mem_full=$mem
if [[ $has_1208 == yes ]]; then
  peak_kib "$corpus,$u8_source,$out,1208"
  mem_to8=$mem
  peak_kib "$utf8,1208,$out,1"
  mem_from8=$mem
fi
if [[ $has_form == yes ]]; then
  # Its summary line on standard error left out.
  max_status=1 peak_kib -r -o "$tree_dir/out" "$tree_dir/tree" 2>/dev/null
  mem_tree=$mem
fi
rm -f "$out" "$mem_file"

# --- report ------------------------------------------------------------------

# Median of the rounds, in microseconds.
median() {
  tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
declare -A med
for name in "${!times[@]}"; do med[$name]=$(median "$name"); done
# The uchardet + iconv loop as if over the whole tree.
[[ $has_form == yes ]] && med[tree-other-all]=$((med[tree-other] * tree_files / tree_sample))

# verdict VALUE LIMIT: PASS when VALUE <= LIMIT (both decimal numbers).
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "PASS" : "MISS" }'; }
ratio() { awk -v a="${med[$1]}" -v b="${med[$2]}" 'BEGIN { printf "%.3f", a / b }'; }
row() { printf '%-34s %10s  %-9s %s\n' "$@" | sed 's/ *$//'; }
# bounded LABEL VALUE LIMIT: a row with its target and verdict.
bounded() { row "$1" "$2" "<= $3" "$(verdict "$2" "$3")"; }
# speed LABEL A B LIMIT: the ratio of the medians of A and B against LIMIT;
# with no LIMIT the ratio is shown alone.
speed() {
  if [[ -n ${4:-} ]]; then bounded "$1" "$(ratio "$2" "$3")" "$4"; else row "$1" "$(ratio "$2" "$3")"; fi
}
skipped() { row "$1" "" "$2" "$3"; }

declare -A labels=(
  [kaldo]="kaldo > /dev/null"
  [reference]="reference (bench/reference.c)"
  [dd]="dd bs=64K"
  [iconv]="iconv -c"
  [uconv]="uconv -c"
  [cat]="cat"
  [cat-pipe]="cat | cat (the pipe's floor)"
  [kaldo-pipe]="cat | kaldo /dev/stdin"
  [kaldo-file]="kaldo > file"
  [kaldo-pty]="kaldo on a pty"
  [kaldo-fifo]="kaldo on a pty, FIFO in"
  [kaldo-null]="kaldo to /dev/null"
  [kaldo-to8]="kaldo $u8_source to 1208"
  [iconv-to8]="iconv -c CP1251 to UTF-8"
  [uconv-to8]="uconv -c CP1251 to UTF-8"
  [kaldo-from8]="kaldo 1208 to 1"
  [iconv-from8]="iconv -c UTF-8 to CP866"
  [uconv-from8]="uconv -c UTF-8 to CP866"
  [kaldo-to16]="kaldo $u8_source to 1200"
  [iconv-to16]="iconv -c CP1251 to UTF-16"
  [kaldo-from16]="kaldo 1200 to 1"
  [iconv-from16]="iconv -c UTF-16 to CP866"
  [kaldo-lf]="kaldo --lf, LF text"
  [kaldo-lf-crlf]="kaldo --lf, CR LF text"
  [kaldo-lf-found]="kaldo, LF text, no option"
  [kaldo-dash]="cat | kaldo -,1250,-,1 > file"
  [kaldo-dash-null]="kaldo -,1250,-,1 > /dev/null"
  [kaldo-form-to8]="kaldo -f $u8_source -t utf-8 -o"
  [kaldo-form-to8-mem]="kaldo -f $u8_source -t utf-8 -o, into the tmpfs"
  [kaldo-to8-mem]="kaldo $u8_source to 1208, into the tmpfs"
)

echo "corpus: $corpus, $corpus_size bytes ($mib MiB), $corpus_lines lines, CP1251 with CR LF"
[[ $has_1208 == yes ]] && echo "        $utf8, $(stat -c %s "$utf8") bytes: kaldo's UTF-8 of it (source code $u8_source)"
[[ $has_1200 == yes ]] && echo "        $utf16, $(stat -c %s "$utf16") bytes: kaldo's UTF-16 of it"
[[ $has_lf == yes ]] && echo "        $lf_corpus, $(stat -c %s "$lf_corpus") bytes: it with LF ends"
echo "kaldo:  $kaldo; each command run $runs times, interleaved; median wall time"
echo
printf '%-34s %10s\n' command seconds
for name in "${names[@]}"; do
  printf '%-34s %10.3f\n' "${labels[$name]}" "$(awk -v t="${med[$name]}" 'BEGIN { print t / 1e6 }')"
done
echo
echo "start-up: $tiny, $(stat -c %s "$tiny") bytes, and $ten_kb, $(stat -c %s "$ten_kb") bytes,"
echo "converted 1000 times by each; median of 10 rounds of 100"
printf '%-34s %10s\n' command "ms a file"
for name in "${tiny_names[@]}"; do
  printf '%-34s %10.3f\n' "$name" "$(awk -v t="${med[$name]}" 'BEGIN { print t / 1e5 }')"
done
echo
if [[ $has_form == yes ]]; then
  echo "tree: $tree_dir/tree, $tree_files files, $tree_bytes bytes (tools/make_tree.py), kaldo's report to a file"
  declare -A tree_labels=(
    [tree-cp]="cp -a tree copy"
    [tree-out]="kaldo -r -o out tree"
    [tree-in]="kaldo -r -i copy"
    [tree-other]="uchardet + iconv, $tree_sample files"
  )
  printf '%-34s %10s\n' command seconds
  for name in "${tree_names[@]}"; do
    printf '%-34s %10.3f\n' "${tree_labels[$name]}" "$(awk -v t="${med[$name]}" 'BEGIN { print t / 1e6 }')"
  done
  echo
fi

row measure value target result
speed "kaldo / reference" kaldo reference 1.15
speed "kaldo / iconv" kaldo iconv 0.35
row "kaldo / uconv" "$(ratio kaldo uconv)" "< 1" \
  "$(awk -v v="$(ratio kaldo uconv)" 'BEGIN { print (v < 1) ? "PASS" : "MISS" }')"
speed "kaldo / dd bs=64K (the floor)" kaldo dd
speed "kaldo / cat" kaldo cat
speed "reference / dd bs=64K" reference dd
speed "kaldo pipe source / file source" kaldo-pipe kaldo 1.25
speed "kaldo pipe source / cat | cat" kaldo-pipe cat-pipe
speed "kaldo pty / kaldo null" kaldo-pty kaldo 1.05
speed "kaldo stalled pty / null" stalled stall-null 1.05
speed "kaldo FIFO pty / null" kaldo-fifo kaldo
speed "kaldo stream to file / null" kaldo-file kaldo
speed "kaldo to /dev/null / to a file" kaldo-null kaldo
if [[ $has_1208 == yes ]]; then
  speed "to UTF-8: kaldo / iconv" kaldo-to8 iconv-to8 0.35
  speed "to UTF-8: kaldo / uconv" kaldo-to8 uconv-to8
  speed "from UTF-8: kaldo / iconv" kaldo-from8 iconv-from8 0.35
  speed "from UTF-8: kaldo / uconv" kaldo-from8 uconv-from8
else
  skipped "to UTF-8: kaldo / iconv" "<= 0.35" "$lacks_1208"
  skipped "from UTF-8: kaldo / iconv" "<= 0.35" "$lacks_1208"
fi
if [[ $has_1200 == yes ]]; then
  speed "to UTF-16: kaldo / iconv" kaldo-to16 iconv-to16 0.35
  speed "from UTF-16: kaldo / iconv" kaldo-from16 iconv-from16 0.35
else
  skipped "to UTF-16: kaldo / iconv" "<= 0.35" "$lacks_1200"
  skipped "from UTF-16: kaldo / iconv" "<= 0.35" "$lacks_1200"
fi
if [[ $has_lf == yes ]]; then
  speed "--lf: LF text / CR LF text" kaldo-lf kaldo-lf-crlf 1.15
else
  skipped "--lf: LF text / CR LF text" "<= 1.15" "$lacks_lf"
fi
if [[ $has_lf == yes && $has_found == yes ]]; then
  speed "LF text: no option / --lf" kaldo-lf-found kaldo-lf 1.05
else
  skipped "LF text: no option / --lf" "<= 1.05" "$lacks_found"
fi
if [[ $has_dash == yes ]]; then
  speed "cat | kaldo -,-  / named files" kaldo-dash kaldo 1.25
  speed "kaldo -,- > /dev/null / named files" kaldo-dash-null kaldo
else
  skipped "cat | kaldo -,-  / named files" "<= 1.25" "$lacks_dash"
fi
if [[ $has_form == yes && $has_1208 == yes ]]; then
  speed "to UTF-8: -f -t -o / the tail" kaldo-form-to8-mem kaldo-to8-mem 1.05
  speed "the same, on disk (made durable)" kaldo-form-to8 kaldo-to8
else
  skipped "to UTF-8: -f -t -o / the tail" "<= 1.05" "$lacks_form8"
fi
if [[ -n $lacks_filter ]]; then
  skipped "line through filter, worst ms" "<= 50" "$lacks_filter"
elif [[ $latency_state == ok ]]; then
  bounded "line through filter, worst ms" "$latency_worst" 50
  row "line through filter, median ms" "$latency_median"
else
  row "line through filter, worst ms" "" "<= 50" \
    "MISS ($([[ $latency_state == timeout ]] && echo "line $latency_worst not out within 1 s" ||
      echo "kaldo failed, status $latency_worst"))"
fi
speed "2 KB: kaldo / iconv" kaldo-2kb iconv-2kb 1.0
speed "2 KB: kaldo / dd bs=64K" kaldo-2kb dd-2kb
speed "10 KB: code guessed / given" kaldo-10kb-guess kaldo-10kb 1.2
if [[ $has_form == yes ]]; then
  speed "tree: kaldo -r -o / cp -a" tree-out tree-cp 2
  speed "tree: kaldo -r -i / cp -a" tree-in tree-cp 4
  speed "tree: uchardet + iconv / cp -a" tree-other-all tree-cp
  speed "tree: kaldo -r -o / uchardet + iconv" tree-out tree-other-all
  row "tree: files as the manifest says" "$tree_right" "of $tree_files"
  bounded "tree: files failed" "$tree_failed" 0
else
  skipped "tree: kaldo -r -o / cp -a" "<= 2" "$lacks_form"
  skipped "tree: kaldo -r -i / cp -a" "<= 4" "$lacks_form"
fi
row "peak KiB, kaldo --version" "$mem_version"
row "peak KiB, 2 KB source" "$mem_tiny" "< 4096" "$(verdict "$mem_tiny" 4095)"
row "peak KiB, $small_mib MiB source" "$mem_small" "< 4096" "$(verdict "$mem_small" 4095)"
row "peak KiB, $mib MiB source" "$mem_full" "< 4096" "$(verdict "$mem_full" 4095)"
bounded "peak KiB over --version, $mib MiB" $((mem_full - mem_version)) 1024
bounded "peak KiB growth, $small_mib to $mib MiB" $((mem_full - mem_small)) 128
if [[ $has_1208 == yes ]]; then
  bounded "peak KiB over --version, to 1208" $((mem_to8 - mem_version)) 1024
  bounded "peak KiB over --version, from 1208" $((mem_from8 - mem_version)) 1024
else
  skipped "peak KiB over --version, to 1208" "<= 1024" "$lacks_1208"
  skipped "peak KiB over --version, from 1208" "<= 1024" "$lacks_1208"
fi
if [[ $has_form == yes ]]; then
  bounded "peak KiB over --version, tree -r -o" $((mem_tree - mem_version)) 16384
else
  skipped "peak KiB over --version, tree -r -o" "<= 16384" "$lacks_form"
fi
row "output equals iconv's" "" "" "$same"
row "reference equals kaldo, rules file" "" "" "$same_edges"
row "reference equals kaldo, corpus" "" "" "$same_reference"
# same_rows NAME HAS TO FROM LACKS: the rows of same_through's results for
# the code NAME, or why they were skipped.
same_rows() {
  if [[ $2 == yes ]]; then
    row "to $1 equals iconv's" "" "" "$3"
    row "from $1 equals iconv's" "" "" "$4"
  else
    skipped "to $1 equals iconv's" "" "$5"
    skipped "from $1 equals iconv's" "" "$5"
  fi
}
same_rows UTF-8 "$has_1208" "${same_to8-}" "${same_from8-}" "$lacks_1208"
same_rows UTF-16 "$has_1200" "${same_to16-}" "${same_from16-}" "$lacks_1200"
# same_row LABEL RESULT LACKS: the result, or where there is none (the binary
# lacks the feature) the row skipped for LACKS.
same_row() { if [[ -n $2 ]]; then row "$1" "" "" "$2"; else skipped "$1" "" "$3"; fi; }
same_row "--lf output equals CR LF's" "${same_lf-}" "$lacks_lf"
same_row "-,1250,-,1 equals named files'" "${same_dash-}" "$lacks_dash"
same_row "-f -t -o equals the tail's" "${same_form-}" "$lacks_form8"
same_row "tree: -i equals -o" "${same_tree-}" "$lacks_form"
[[ -z $lacks_filter && $latency_state == ok && $latency_wrong != 0 ]] &&
  echo "($latency_wrong of the lines through the filter differed from their UTF-8 form)"
echo "(the corpus holds $other_bytes bytes that kaldo's code 1250 does not define: ы and 80h to BFh;"
echo " the output checks leave them out)"
