#!/usr/bin/env bash
# Times kaldo converting a large CP1251 text to CP866 (its codes 1250 and 1)
# against iconv, uconv, dd bs=512 and cat, and kaldo on a pseudo-terminal
# (from the file and from a FIFO) and with its stream to a file against kaldo
# writing to /dev/null; times 1000
# conversions of a 2 KB file against iconv and dd (the start-up); measures
# kaldo's peak memory on the 2 KB, a 10 MiB and the full-size source; checks
# kaldo's output against iconv's.
#
#   bench/run.sh                      256 MiB corpus, kaldo built into build/
#   BENCH_MIB=1024 bench/run.sh       1 GiB corpus
#   BUILD_DIR=build-bench bench/run.sh    build kaldo there instead of build/
#   BENCH_RUNS=7 bench/run.sh         rounds per command (the median is shown)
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
small_mib=$((mib < 10 ? mib : 10))

work=bench/work
mkdir -p "$work"
base=$work/base.txt
corpus=$work/corpus.txt
small=$work/corpus-${small_mib}mib.txt
tiny=$work/corpus-2kb.txt
out=$work/out.txt
stream=$work/stream.txt
check=$work/check.txt
check_kaldo=$work/check-kaldo.txt
check_iconv=$work/check-iconv.txt
build_log=$work/build.log
mem_file=$work/mem.txt
report=$work/report.txt
# The start-up runs write to memory where there is a tmpfs, so that they time
# the programs and not the disk.
tiny_dir=$(mktemp -d /dev/shm/kaldo-bench.XXXXXX 2>/dev/null || mktemp -d "$work/start-up.XXXXXX")
tiny_out=$tiny_dir/out.txt
trap 'rm -f "$out" "$stream" "$check" "$check_kaldo" "$check_iconv" "$build_log" "$mem_file" "$report"; rm -rf "$tiny_dir"' EXIT

# --- tools -------------------------------------------------------------------

packages=(fortunes-ru fortunes-bg icu-devtools time cmake g++ make)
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

# --- kaldo -------------------------------------------------------------------

if [[ -n ${BUILD_DIR:-} ]]; then
  build() {
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DKALDO_TESTS=OFF -DKALDO_SANITIZE=OFF &&
      cmake --build "$BUILD_DIR" -j
  }
  kaldo=$BUILD_DIR/kaldo
else
  build() { cmake --workflow --preset build; }
  kaldo=build/kaldo
fi
if ! build >"$build_log" 2>&1; then
  tail -n 30 "$build_log"
  echo "building kaldo failed"
  exit 1
fi

# kaldo's command line is its arguments joined with blanks: one argument does.
run_kaldo() { "$kaldo" "$1,1250,$2,1" </dev/null >/dev/null; }

# --- output check ----------------------------------------------------------

# kaldo's code 1250 knows the letters А to я except ы (FBh), and no other byte
# from 80h up, which it passes through unchanged while iconv maps or drops
# them. So the outputs are compared on the corpus without those bytes and
# without control bytes other than tab, CR and LF.
other_bytes=$(tr -dc '\200-\277\373' <"$corpus" | wc -c)
tr -d '\000-\010\013\014\016-\037\177-\277\373' <"$corpus" >"$check"
if ! "$kaldo" "$check,1250,$check_kaldo,1" </dev/null >"$report"; then
  echo "kaldo failed on the check corpus:"
  tail -n 3 "$report"
  exit 1
fi
iconv -c -f CP1251 -t CP866 "$check" >"$check_iconv"
if cmp -s "$check_kaldo" "$check_iconv"; then
  same=PASS
  same_note="identical, $(stat -c %s "$check_kaldo") bytes"
else
  same=MISS
  differing=$(cmp -l "$check_kaldo" "$check_iconv" 2>/dev/null | wc -l || true)
  same_note="$differing bytes differ; sizes $(stat -c %s "$check_kaldo") and $(stat -c %s "$check_iconv")"
fi
rm -f "$check" "$check_kaldo" "$check_iconv" "$report"

# --- timing ------------------------------------------------------------------

printf -v pty_command '%q %q' "$kaldo" "$corpus,1250,$out,1"
fifo=$tiny_dir/source.fifo
mkfifo "$fifo"
printf -v fifo_command '%q %q' "$kaldo" "$fifo,1250,$out,1"
names=(kaldo kaldo-file kaldo-pty kaldo-fifo iconv uconv dd cat)
run() {
  case $1 in
    kaldo) run_kaldo "$corpus" "$out" ;;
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
    iconv) iconv -c -f CP1251 -t CP866 "$corpus" >"$out" ;;
    uconv) uconv -c -f windows-1251 -t ibm-866 "$corpus" >"$out" ;;
    dd) dd if="$corpus" of="$out" bs=512 status=none ;;
    cat) cat "$corpus" >"$out" ;;
  esac
}

# Microseconds since the epoch.
now() { echo "${EPOCHREALTIME/./}"; }

cat "$corpus" >/dev/null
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

# Start-up: 1000 conversions of the 2 KB file by each, interleaved in ten
# rounds of 100; a round's time over 100 is its time per file.
tiny_names=(kaldo-2kb iconv-2kb dd-2kb)
run_tiny() {
  local i
  case $1 in
    kaldo-2kb) for ((i = 0; i < 100; i++)); do "$kaldo" "$tiny,1250,$tiny_out,1" </dev/null >/dev/null; done ;;
    iconv-2kb) for ((i = 0; i < 100; i++)); do iconv -c -f CP1251 -t CP866 "$tiny" >"$tiny_out"; done ;;
    dd-2kb) for ((i = 0; i < 100; i++)); do dd if="$tiny" of="$tiny_out" bs=512 status=none; done ;;
  esac
}
for ((round = 0; round < 10; round++)); do
  for name in "${tiny_names[@]}"; do
    start=$(now)
    run_tiny "$name" || { echo "$name failed (status $?)"; exit 1; }
    times[$name]+="$(($(now) - start)) "
  done
done

# Median of the rounds, in microseconds.
median() {
  tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
declare -A med
for name in "${names[@]}" "${tiny_names[@]}"; do med[$name]=$(median "$name"); done

# --- memory ------------------------------------------------------------------

# Peak resident set of kaldo converting SOURCE, in KiB: the median of three
# runs, since it varies by some hundred KiB from run to run.
peak_kib() {
  local i peaks=""
  for ((i = 0; i < 3; i++)); do
    /usr/bin/time -f %M -o "$mem_file" "$kaldo" "$1,1250,${2:-$out},1" </dev/null >/dev/null ||
      { echo "kaldo failed on $1 (status $?)"; exit 1; }
    peaks+="$(tail -n 1 "$mem_file") "
  done
  mem=$(tr ' ' '\n' <<<"$peaks" | grep . | sort -n | sed -n 2p)
}
peak_kib "$tiny" "$tiny_out"
mem_tiny=$mem
peak_kib "$small"
mem_small=$mem
peak_kib "$corpus"
mem_full=$mem
rm -f "$out" "$mem_file"

# --- report ------------------------------------------------------------------

# verdict VALUE LIMIT: PASS when VALUE <= LIMIT (both decimal numbers).
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "PASS" : "MISS" }'; }
ratio() { awk -v a="${med[$1]}" -v b="${med[$2]}" 'BEGIN { printf "%.3f", a / b }'; }

lines=$(wc -l <"$corpus")
echo "corpus: $corpus, $(stat -c %s "$corpus") bytes ($mib MiB), $lines lines, CP1251 with CR LF"
echo "kaldo:  $kaldo; each command run $runs times, interleaved; median wall time"
echo
printf '%-26s %10s\n' command seconds
for name in "${names[@]}"; do
  case $name in
    kaldo) label="kaldo > /dev/null" ;;
    kaldo-file) label="kaldo > file" ;;
    kaldo-pty) label="kaldo on a pty" ;;
    kaldo-fifo) label="kaldo on a pty, FIFO in" ;;
    iconv) label="iconv -c" ;;
    uconv) label="uconv -c" ;;
    dd) label="dd bs=512" ;;
    cat) label="cat" ;;
  esac
  printf '%-26s %10.3f\n' "$label" "$(awk -v t="${med[$name]}" 'BEGIN { print t / 1e6 }')"
done
echo
echo "start-up: $tiny, $(stat -c %s "$tiny") bytes, converted 1000 times by each; median of 10 rounds of 100"
printf '%-26s %10s\n' command "ms a file"
for name in "${tiny_names[@]}"; do
  printf '%-26s %10.3f\n' "${name%-2kb}" "$(awk -v t="${med[$name]}" 'BEGIN { print t / 1e5 }')"
done
echo

r_iconv=$(ratio kaldo iconv)
r_uconv=$(ratio kaldo uconv)
r_dd=$(ratio kaldo dd)
r_cat=$(ratio kaldo cat)
r_pty=$(ratio kaldo-pty kaldo)
r_file=$(ratio kaldo-file kaldo)
r_fifo=$(ratio kaldo-fifo kaldo)
r_tiny_iconv=$(ratio kaldo-2kb iconv-2kb)
r_tiny_dd=$(ratio kaldo-2kb dd-2kb)
mem_growth=$((mem_full - mem_small))
printf '%-26s %10s  %-12s %s\n' measure value target result
printf '%-26s %10s  %-12s %s\n' "kaldo / iconv" "$r_iconv" "<= 0.9" "$(verdict "$r_iconv" 0.9)"
printf '%-26s %10s  %-12s %s\n' "kaldo / uconv" "$r_uconv" "< 1" "$(awk -v v="$r_uconv" 'BEGIN { print (v < 1) ? "PASS" : "MISS" }')"
printf '%-26s %10s  %-12s %s\n' "kaldo / dd bs=512" "$r_dd" "<= 1.4" "$(verdict "$r_dd" 1.4)"
printf '%-26s %10s\n' "kaldo / cat" "$r_cat"
printf '%-26s %10s  %-12s %s\n' "kaldo pty / kaldo null" "$r_pty" "<= 1.05" "$(verdict "$r_pty" 1.05)"
printf '%-26s %10s\n' "kaldo file / kaldo null" "$r_file"
printf '%-26s %10s\n' "kaldo FIFO pty / null" "$r_fifo"
printf '%-26s %10s  %-12s %s\n' "2 KB: kaldo / iconv" "$r_tiny_iconv" "<= 1.0" "$(verdict "$r_tiny_iconv" 1.0)"
printf '%-26s %10s\n' "2 KB: kaldo / dd bs=512" "$r_tiny_dd"
printf '%-26s %10s  %-12s %s\n' "peak KiB, 2 KB source" "$mem_tiny" "< 4096" "$(verdict "$mem_tiny" 4095)"
printf '%-26s %10s  %-12s %s\n' "peak KiB, $small_mib MiB source" "$mem_small" "< 4096" "$(verdict "$mem_small" 4095)"
printf '%-26s %10s  %-12s %s\n' "peak KiB, $mib MiB source" "$mem_full" "< 4096" "$(verdict "$mem_full" 4095)"
printf '%-26s %10s  %-12s %s\n' "peak KiB growth" "$mem_growth" "<= 128" "$(verdict "$mem_growth" 128)"
printf '%-26s %10s  %-12s %s\n' "output equals iconv's" "" "" "$same ($same_note)"
echo "(the corpus holds $other_bytes bytes that kaldo's code 1250 does not define: ы and 80h to BFh;"
echo " the output check leaves them out)"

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
stall_times=""
null_times=""
for ((round = 0; round < runs; round++)); do
  rm -f "$out"
  start=$(now)
  run_kaldo "$corpus" "$out"
  null_times+="$(($(now) - start)) "
  rm -f "$out"
  stalled=$(stalled_run) || { echo "kaldo on a stalled pty failed"; exit 1; }
  stall_times+="$stalled "
done
rm -f "$out"
times[stall-null]=$null_times
times[stalled]=$stall_times
r_stalled=$(awk -v a="$(median stalled)" -v b="$(median stall-null)" 'BEGIN { printf "%.3f", a / b }')
printf '%-26s %10s  %-12s %s\n' "kaldo stalled pty / null" "$r_stalled" "<= 1.05" "$(verdict "$r_stalled" 1.05)"
