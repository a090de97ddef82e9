#!/usr/bin/env python3
"""What making replaced files durable costs on a file system:

    bench/durability.py [DIR] [--files 2000] [--bytes 10240] [--rounds 3]

In a new directory under DIR (default /var/tmp; it should lie on a disk, not
a tmpfs), FILES files of BYTES each are written first and synced; then each
way below replaces all of them, each file as a temporary file in the same
directory renamed over its name:
- fsync: each temporary file fsync'ed before its rename, on 1, 4 and 16
  threads (each thread a share of the files);
- syncfs: no fsync, but one syncfs(2) for a batch of 100 or 500 files, after
  writing the batch's temporary files and before their renames;
- none: no sync at all, the floor.
Everything is synced before each timed run. The ways run interleaved, ROUNDS
rounds; the table shows the median wall time of each and its ratio to the
floor.
"""
import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

LIBC = ctypes.CDLL(None, use_errno=True)


def syncfs(fd):
    if LIBC.syncfs(fd) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))


def write_temporary(folder, name, data, durable):
    temporary = os.path.join(folder, "." + name + ".tmp")
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        os.write(fd, data)
        if durable:
            os.fsync(fd)
    finally:
        os.close(fd)
    return temporary


def replace_each_fsync(folder, names, data, threads):
    def work(share):
        for name in share:
            os.rename(write_temporary(folder, name, data, True), os.path.join(folder, name))

    workers = [threading.Thread(target=work, args=(names[i::threads],)) for i in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()


def replace_by_batch(folder, names, data, batch):
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for start in range(0, len(names), batch):
            part = names[start:start + batch]
            temporaries = [write_temporary(folder, name, data, False) for name in part]
            syncfs(fd)
            for temporary, name in zip(temporaries, part):
                os.rename(temporary, os.path.join(folder, name))
    finally:
        os.close(fd)


def replace_without_sync(folder, names, data):
    for name in names:
        os.rename(write_temporary(folder, name, data, False), os.path.join(folder, name))


WAYS = [
    ("fsync each, 1 thread", lambda f, n, d: replace_each_fsync(f, n, d, 1)),
    ("fsync each, 4 threads", lambda f, n, d: replace_each_fsync(f, n, d, 4)),
    ("fsync each, 16 threads", lambda f, n, d: replace_each_fsync(f, n, d, 16)),
    ("syncfs per 100 files", lambda f, n, d: replace_by_batch(f, n, d, 100)),
    ("syncfs per 500 files", lambda f, n, d: replace_by_batch(f, n, d, 500)),
    ("no sync (the floor)", replace_without_sync),
]


def file_system(path):
    result = subprocess.run(["df", "--output=fstype", path], capture_output=True, text=True, check=False)
    lines = result.stdout.split()
    return lines[-1] if result.returncode == 0 and len(lines) > 1 else "unknown"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dir", nargs="?", default="/var/tmp")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--bytes", type=int, default=10240)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    if min(args.files, args.bytes, args.rounds) < 1:
        parser.error("--files, --bytes and --rounds must be at least 1")
    kind = file_system(args.dir)
    if kind == "tmpfs":
        print(f"warning: {args.dir} is on a tmpfs, where syncing costs nothing", file=sys.stderr)
    folder = tempfile.mkdtemp(prefix="kaldo-durability.", dir=args.dir)
    names = [f"{n:05d}.txt" for n in range(args.files)]
    data = bytes(range(256)) * (args.bytes // 256) + bytes(args.bytes % 256)
    times = {label: [] for label, _ in WAYS}
    try:
        for name in names:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        for _ in range(args.rounds):
            for label, way in WAYS:
                os.sync()
                start = time.monotonic()
                way(folder, names, data)
                times[label].append(time.monotonic() - start)
    finally:
        for name in os.listdir(folder):
            os.unlink(os.path.join(folder, name))
        os.rmdir(folder)
    floor = statistics.median(times[WAYS[-1][0]])
    print(f"{args.files} files of {args.bytes} bytes replaced by temporary + rename in {args.dir} ({kind});")
    print(f"median of {args.rounds} rounds")
    print(f"{'way':<26} {'seconds':>9} {'files/s':>9} {'x floor':>9}")
    for label, _ in WAYS:
        seconds = statistics.median(times[label])
        print(f"{label:<26} {seconds:9.3f} {args.files / seconds:9.0f} {seconds / floor:9.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
