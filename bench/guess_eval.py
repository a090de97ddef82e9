#!/usr/bin/env python3
"""The code guess on held-out text, beside enca and uchardet, and its speed.

    bench/guess_eval.py                  # kaldo built with the tests into build/
    BUILD_DIR=build-x bench/guess_eval.py

Installs what is missing (enca, uchardet, the packages of the letter
statistics) with apt-get, builds guess_eval, writes the held-out text and the
samples under bench/work/guess/, then prints:
- the share of right answers per code and sample size (40, 200, 1000, 10000
  bytes), Bulgarian and Russian samples together, and English ("-": no
  Cyrillic text is right); beside it what `enca -L bulgarian` / `enca -L
  russian` (each on its language's samples; for codes 1 and 8 only the
  Russian ones, which enca knows there alone) and `uchardet` answer, for
  the codes they know; the same for names of two or three words and for
  mixed samples, Cyrillic words or lines among English text of the packages
  fortunes-min and wamerican (skipped with a message where these cannot be
  installed). An answer is right when its code reads every byte of the
  sample as the true code does (where the true code has no case, 850 and 852,
  a Cyrillic letter in either case; "-" where the sample holds no Cyrillic
  letter, and for English);
- the share of lines whose code the runs of lines (source code "??") got
  right, of 40 bytes or more and of all, in files joined from runs of 3 to
  30 held-out lines in two or three codes;
- the time of uchardet on 1000 files of 10 KB in one call, and of the guess on
  the same files in one process (reading them included); the time of one guess
  on 1 MiB of Russian text in 1251 and in UTF-8.
"""

import collections
import os
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(REPO, "bench", "work", "guess")
BUILD = os.path.join(REPO, os.environ.get("BUILD_DIR", "build"))
WORD_LIST = "/usr/share/dict/american-english"

# What enca and uchardet call the codes they know.
NAMES = {"IBM866": 1, "CP866": 1, "ISO-8859-5": 6, "ISO_8859-5": 6, "KOI8-R": 8, "CP1251": 1251,
         "WINDOWS-1251": 1251, "UTF-8": 1208, "ASCII": "-", "US-ASCII": "-", "UNKNOWN": "-"}
KNOWN = {"enca": {1, 6, 8, 1250, 1251, 1208}, "uchardet": {1, 6, 8, 1250, 1251, 1208}}


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def ensure_tools():
    missing = [p for p in ("enca", "uchardet") if subprocess.run(
        ["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True).stdout.find("install ok") < 0]
    if missing:
        run(["apt-get", "install", "-y", "-qq"] + missing)


def detector_answers(command, names, folder):
    """The answer of a detector for each file of the folder, many files a call."""
    answers = {}
    for start in range(0, len(names), 500):
        chunk = names[start:start + 500]
        out = subprocess.run(command + chunk, cwd=folder, capture_output=True, text=True).stdout
        for line in out.splitlines():
            name, _, answer = line.rpartition(": ")
            answer = answer.strip().upper()
            answers[name] = NAMES.get(answer, "?" + answer)
    return answers


def main():
    ensure_tools()
    run(["cmake", "--build", BUILD, "--target", "guess_eval", "-j4"], stdout=subprocess.DEVNULL)
    evaluator = os.path.join(BUILD, "bench", "guess_eval")
    held_out = os.path.join(WORK, "held-out")
    run([sys.executable, os.path.join(REPO, "tools", "make_letter_stats.py"), "--held-out", held_out])
    samples = os.path.join(WORK, "samples")
    run(["rm", "-rf", samples])
    words = english_words()
    run([evaluator, "samples", held_out, samples] + words, stdout=subprocess.DEVNULL)
    rows = []
    with open(os.path.join(samples, "manifest.tsv")) as f:
        for line in f:
            name, language, code, size, answer, right = line.rstrip("\n").split("\t")
            rows.append((name, language, code, int(size), answer, right.split(",")))

    bulgarian = [r[0] for r in rows if r[1].startswith("bg") or r[1] == "en"]
    enca = detector_answers(["enca", "-L", "bulgarian", "-i"], bulgarian, samples)
    enca.update(detector_answers(["enca", "-L", "russian", "-i"], [r[0] for r in rows if r[1].startswith("ru")],
                                 samples))
    uchardet = detector_answers(["uchardet"], [r[0] for r in rows], samples)

    for kind, title in (("", "held-out text"), ("-name", "names of two or three words"),
                        ("-mixed", "Cyrillic words or lines among English text")):
        chosen = [r for r in rows if r[1] in ("bg" + kind, "ru" + kind) or (kind == "" and r[1] == "en")]
        if chosen:
            print_table(title, chosen, enca, uchardet)
    if not words:
        print("mixed samples skipped: fortunes-min and wamerican are not installed")

    run([evaluator, "lines", held_out])

    files = [os.path.join(samples, r[0]) for r in rows if r[3] == 10000][:1000]
    timings(evaluator, files, held_out)
    return 0


def english_words():
    """The word list of wamerican, as an argument, where it and fortunes-min are installed."""
    if subprocess.run(["apt-get", "install", "-y", "-qq", "fortunes-min", "wamerican"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return []
    return [WORD_LIST] if os.path.exists(WORD_LIST) else []


def print_table(title, rows, enca, uchardet):
    table = collections.defaultdict(lambda: collections.defaultdict(lambda: [0, 0]))
    for name, language, code, size, answer, right in rows:
        true_code = code if code == "-" else int(code)
        for who, said in (("kaldo", answer), ("enca", str(enca.get(name))), ("uchardet", str(uchardet.get(name)))):
            if who == "enca" and language.startswith("bg") and true_code in (1, 8):
                continue  # enca -L bulgarian knows neither
            for key in (true_code, "all") if true_code != "-" else (true_code,):
                cell = table[(key, who)][size]
                cell[0] += said in right
                cell[1] += 1
    codes = sorted({r[2] for r in rows}, key=lambda c: (c == "-", int(c) if c != "-" else 0))
    sizes = sorted({r[3] for r in rows})
    print("Right answers per code and sample size (kaldo / enca / uchardet), %s; %d samples" % (title, len(rows)))
    print("%-6s %6s" % ("code", "count") + "".join("%24d" % s for s in sizes))
    for code in codes + ["all"]:
        key = code if code in ("-", "all") else int(code)
        count = table[(key, "kaldo")][sizes[0]][1]
        cells = []
        for size in sizes:
            parts = []
            for who in ("kaldo", "enca", "uchardet"):
                right, total = table[(key, who)][size]
                known = who == "kaldo" or key == "-" or key in KNOWN[who]
                parts.append("%5.1f" % (100.0 * right / total) if known and total else "  n/a")
            cells.append(" / ".join(parts))
        print("%-6s %6d" % (code, count) + "".join("%24s" % c for c in cells))
    # kaldo's unsure answers, and its sure answers that are wrong, per size.
    cells = []
    for size in sizes:
        answers = [(r[4], r[5]) for r in rows if r[3] == size]
        unsure = sum(a.startswith("?") for a, _ in answers)
        codes = [(a, right) for a, right in answers if a[0] not in "?-"]
        wrong = sum(a not in right for a, right in codes)
        cells.append("%.1f%% / %.1f" % (100.0 * unsure / len(answers), 1000.0 * wrong / max(1, len(codes))))
    print("%-13s" % "unsure/wrong" + "".join("%24s" % c for c in cells) +
          "   (kaldo: % unsure / sure codes wrong per 1000)")


def timings(evaluator, files, held_out):
    best = {"uchardet": 1e9, "kaldo": 1e9}
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run(["uchardet"] + files, stdout=subprocess.DEVNULL, check=True)
        best["uchardet"] = min(best["uchardet"], time.perf_counter() - start)
        start = time.perf_counter()
        subprocess.run([evaluator, "time"] + files, stdout=subprocess.DEVNULL, check=True)
        best["kaldo"] = min(best["kaldo"], time.perf_counter() - start)
    print("1000 files of 10 KB, best of 5 runs: uchardet %.3f s, kaldo's guess %.3f s (one process each)"
          % (best["uchardet"], best["kaldo"]))
    with open(os.path.join(held_out, "ru.txt"), "rb") as f:
        russian = f.read()
    mebibyte = (russian * (1 + (1 << 20) // len(russian)))[:1 << 20]
    for name, data in (("utf-8", mebibyte), ("cp1251", mebibyte.decode("utf-8", "ignore").encode("cp1251", "replace"))):
        path = os.path.join(WORK, "mebibyte-" + name)
        with open(path, "wb") as f:
            f.write((data * 2)[:1 << 20])
        print("1 MiB of Russian in %s: " % name, end="", flush=True)
        subprocess.run([evaluator, "time-mib", path], check=True)


if __name__ == "__main__":
    sys.exit(main())
