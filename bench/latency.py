"""Times each line through kaldo as a filter: `kaldo --lf -,1250,-,1208`.

    python3 bench/latency.py KALDO SOURCE [LINES]

Takes LINES (default 30) lines of SOURCE (CP1251 text with CR LF ends) that
hold Cyrillic letters and only bytes whose UTF-8 form needs no table of
kaldo's code 1250 (letters А to я but ы, ASCII), and writes them to kaldo's
standard input one every 100 ms, each ended by LF, the first 100 ms after
kaldo's start. After each write it times
how long until the converted line has come back on kaldo's standard output,
and checks it against the line's UTF-8 form. Prints one line:

    ok WORST_MS MEDIAN_MS WRONG     every line came back (WRONG: how many differed)
    timeout INDEX                   line INDEX (from 1) was not back within 1 s
    failed STATUS                   kaldo ended early or with a non-zero status
"""
import os
import select
import statistics
import subprocess
import sys
import time

kaldo, source = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 30
interval, patience = 0.1, 1.0


def plain(line):
    return (10 <= len(line) <= 200 and any(b >= 0xC0 for b in line) and
            all(0x20 <= b < 0x7F or (0xC0 <= b and b != 0xFB) for b in line))


lines = []
with open(source, 'rb') as text:
    for raw in text:
        line = raw.rstrip(b'\r\n')
        if plain(line):
            lines.append(line)
            if len(lines) == count:
                break

kaldo_run = subprocess.Popen([kaldo, '--lf', '-,1250,-,1208'], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
to_kaldo, from_kaldo = kaldo_run.stdin.fileno(), kaldo_run.stdout.fileno()


def stop(report):
    kaldo_run.kill()
    kaldo_run.wait()
    print(report)
    sys.exit(0)


# The first line goes 100 ms after kaldo was started, so that its start-up
# is not in the first line's time.
latencies, wrong, pending = [], 0, b''
due = time.monotonic() + interval
for index, line in enumerate(lines, 1):
    time.sleep(max(0.0, due - time.monotonic()))
    due += interval
    start = time.monotonic()
    os.write(to_kaldo, line + b'\n')
    while b'\n' not in pending:
        left = start + patience - time.monotonic()
        ready, _, _ = select.select([from_kaldo], [], [], max(0.0, left))
        if not ready:
            stop(f'timeout {index}')
        chunk = os.read(from_kaldo, 65536)
        if not chunk:
            stop(f'failed {kaldo_run.wait()}')
        pending += chunk
    latencies.append(time.monotonic() - start)
    got, pending = pending.split(b'\n', 1)
    wrong += got != line.decode('cp1251').encode()
kaldo_run.stdin.close()
rest = kaldo_run.stdout.read()
status = kaldo_run.wait()
if status != 0 or not latencies:
    print(f'failed {status}')
    sys.exit(0)
wrong += len(pending + rest) > 0
print(f'ok {max(latencies) * 1e3:.1f} {statistics.median(latencies) * 1e3:.1f} {wrong}')
