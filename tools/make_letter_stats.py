#!/usr/bin/env python3
"""Make the letter statistics of the code guess: src/guess/letter_models.h.

    tools/make_letter_stats.py                 # rewrite src/guess/letter_models.h
    tools/make_letter_stats.py --check         # exit 1 when the committed file differs,
                                               # 77 when a package is missing (none installed)
    tools/make_letter_stats.py --held-out DIR  # write the held-out text: DIR/{bg,ru,en}.txt

The text comes only from these Debian packages, installed with apt-get when
missing: fortunes-bg, wbulgarian and aspell-bg (Bulgarian), fortunes-ru and
hunspell-ru (Russian), fortunes-min and wamerican (English). Every fifth
fortune (the third of each five, in file order) is held out for the
evaluation and never counted. Rebuilding from the same packages gives the
same file, byte for byte.

What is counted, for Bulgarian, Russian and English:
- pairs of adjacent characters, each folded into a class: a blank (space, tab,
  line end), common punctuation and digits, any other character, and the
  letters; for the two Cyrillic languages the 32 letters а-я (ё as е) and one
  class for all Latin letters, for English the 26 letters a-z and one class
  for all Cyrillic letters. The fortunes count with their running text, the
  word lists as words between blanks, weighted to a fixed share of the pairs.
  The class of the other script's letters costs as much as one of them
  (the class's share over 26 or 32).
- the case of a letter after the character before it (a small letter, a
  capital, a blank, a line end, a sentence end . ! ?, anything else), from
  the fortunes only.
Both are costs: -log2 of the probability, in eighths of a bit, at most 255.
"""

import argparse
import gzip
import math
import os
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(REPO, "src", "guess", "letter_models.h")

FORTUNES = "/usr/share/games/fortunes"
SOURCES = {
    "bg": {"packages": ["fortunes-bg", "wbulgarian", "aspell-bg"]},
    "ru": {"packages": ["fortunes-ru", "hunspell-ru"]},
    "en": {"packages": ["fortunes-min", "wamerican"]},
}
HELD_OUT_EVERY, HELD_OUT_AT = 5, 2
WORD_LIST_SHARE = 0.3   # word-list pairs weighted to this share of the text's
SMOOTHING = 0.5         # added to every pair count of a row
STEP = 8                # costs in eighths of a bit

# Character classes; must match src/guess/char_class.cpp.
BLANK, PUNCT, OTHER = 0, 1, 2
CYRILLIC0 = 3           # а..я: 32 classes
LATIN0 = CYRILLIC0 + 32  # a..z: 26 classes
CLASSES = LATIN0 + 26
COMMON_PUNCT = set("!\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~") | set(
    "\u00ab\u00bb\u2013\u2014\u2026\u201c\u201d\u201e\u2018\u2019\u2116\u2022")
BLANKS = set(" \t\n\r\u00a0")
# Case contexts: the character before a letter. Must match CaseContext.
CTX_SMALL, CTX_CAPITAL, CTX_BLANK, CTX_LINE, CTX_SENTENCE, CTX_OTHER = range(6)
CONTEXTS = 6


def char_class(c):
    o = ord(c)
    if c in BLANKS:
        return BLANK
    if c in COMMON_PUNCT:
        return PUNCT
    if c in "ёЁ":
        return CYRILLIC0 + 5
    if 0x410 <= o <= 0x42F:
        return CYRILLIC0 + o - 0x410
    if 0x430 <= o <= 0x44F:
        return CYRILLIC0 + o - 0x430
    if "A" <= c <= "Z":
        return LATIN0 + o - ord("A")
    if "a" <= c <= "z":
        return LATIN0 + o - ord("a")
    return OTHER


def is_letter(c):
    return char_class(c) >= CYRILLIC0


def is_capital(c):
    return is_letter(c) and c != c.lower()


def case_context(c):
    if c in "\n\r":
        return CTX_LINE
    if c in BLANKS:
        return CTX_BLANK
    if is_letter(c):
        return CTX_CAPITAL if is_capital(c) else CTX_SMALL
    if c in ".!?":
        return CTX_SENTENCE
    return CTX_OTHER


def model_class(cls, lang):
    """The class in a language's table: Latin letters (Cyrillic for English)
    fold into one."""
    if lang == "en":
        if CYRILLIC0 <= cls < LATIN0:
            return CYRILLIC0
        return cls - 31 if cls >= LATIN0 else cls
    return min(cls, LATIN0)


def model_size(lang):
    return CYRILLIC0 + 1 + 26 if lang == "en" else LATIN0 + 1


def missing_packages():
    missing = []
    for lang in SOURCES.values():
        for package in lang["packages"]:
            status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                                    capture_output=True, text=True).stdout
            if "install ok installed" not in status:
                missing.append(package)
    return missing


def ensure_packages():
    missing = missing_packages()
    if missing:
        print("installing with apt-get: " + " ".join(missing), file=sys.stderr)
        subprocess.run(["apt-get", "install", "-y", "-qq"] + missing, check=True)


def strip_overstrike(text):
    out = []
    for c in text:
        if c == "\b":
            if out:
                out.pop()
        else:
            out.append(c)
    return "".join(out)


def fortune_files(lang):
    if lang == "en":
        return [os.path.join(FORTUNES, n) for n in ("fortunes", "literature", "riddles")]
    folder = os.path.join(FORTUNES, lang)
    return [os.path.join(folder, n) for n in sorted(os.listdir(folder))
            if not n.endswith((".dat", ".u8")) and not os.path.islink(os.path.join(folder, n))]


def fortunes(lang):
    """Every fortune of the language, in file order."""
    result = []
    for path in fortune_files(lang):
        with open(path, encoding="utf-8") as f:
            text = strip_overstrike(f.read())
        for piece in text.split("\n%\n"):
            piece = piece.strip("%\n")
            if piece.strip():
                result.append(piece + "\n")
    return result


def split_fortunes(lang):
    training, held_out = [], []
    for i, fortune in enumerate(fortunes(lang)):
        (held_out if i % HELD_OUT_EVERY == HELD_OUT_AT else training).append(fortune)
    return training, held_out


def word_list(lang):
    if lang == "bg":
        with open("/usr/share/dict/bulgarian", encoding="utf-8") as f:
            words = f.read().split("\n")
        with gzip.open("/usr/share/aspell/bg.wl.gz") as f:
            words += [w.split("/")[0] for w in f.read().decode("cp1251").split("\n")]
    elif lang == "ru":
        with open("/usr/share/hunspell/ru_RU.dic", encoding="utf-8") as f:
            words = [w.split("/")[0] for w in f.read().split("\n")[1:]]
    else:
        with open("/usr/share/dict/american-english", encoding="utf-8") as f:
            words = f.read().split("\n")
    return [w for w in words if w]


def count_pairs(lang, texts, weight, counts):
    total = 0
    for text in texts:
        previous = model_class(BLANK, lang)
        for c in text:
            cls = model_class(char_class(c), lang)
            counts[previous][cls] += weight
            previous = cls
            total += weight
        counts[previous][model_class(BLANK, lang)] += weight
        total += weight
    return total


def pair_costs(lang, training):
    size = model_size(lang)
    counts = [[0.0] * size for _ in range(size)]
    text_total = count_pairs(lang, training, 1.0, counts)
    words = [" " + w for w in word_list(lang)]
    word_pairs = sum(len(w) + 1 for w in words)
    count_pairs(lang, words, WORD_LIST_SHARE * text_total / word_pairs, counts)
    # The one class of the other script's letters stands for any of them.
    folded = model_class(LATIN0, lang) if lang != "en" else model_class(CYRILLIC0, lang)
    letters = 26 if lang != "en" else 32
    costs = []
    for row in counts:
        row_total = sum(row) + SMOOTHING * size
        costs.append([cost((n + SMOOTHING) / row_total / (letters if i == folded else 1))
                      for i, n in enumerate(row)])
    return costs


def case_costs(training):
    counts = [[1.0, 1.0] for _ in range(CONTEXTS)]
    for text in training:
        previous = "\n"
        for c in text:
            if is_letter(c):
                counts[case_context(previous)][1 if is_capital(c) else 0] += 1
            previous = c
    result = []
    for small, capital in counts:
        total = small + capital
        p_small, p_capital = small / total, capital / total
        entropy = -(p_small * math.log2(p_small) + p_capital * math.log2(p_capital))
        result.append((cost(p_small), cost(p_capital), min(255, round(entropy * STEP))))
    return result


def cost(p):
    return min(255, round(-math.log2(p) * STEP))


def table_text(rows):
    lines = ["     {"]
    for row in rows:
        lines.append("         " + ", ".join("%d" % v for v in row) + ",")
    lines.append("     },")
    return "\n".join(lines)


LANGUAGE_NAMES = {"bg": "Bulgarian", "ru": "Russian", "en": "English"}


def generate():
    parts = [
        "// Letter statistics of Bulgarian, Russian and English for the code guess.",
        "// Generated by tools/make_letter_stats.py from the Debian packages fortunes-bg,",
        "// wbulgarian, aspell-bg, fortunes-ru, hunspell-ru, fortunes-min and wamerican;",
        "// do not edit. Rebuild: tools/make_letter_stats.py (installs the packages).",
        "#pragma once",
        "",
        "#include <array>",
        "",
        "#include \"guess/letter_stats.h\"",
        "",
        "namespace kaldo {",
        "",
        "inline constexpr std::array<LetterModel, kLanguages> kLetterModels{{",
    ]
    for lang in ("bg", "ru", "en"):
        training, _ = split_fortunes(lang)
        pairs = pair_costs(lang, training)
        cases = case_costs(training)
        parts.append("    // %s: pair costs, row the first character's class; the costs of case." %
                     LANGUAGE_NAMES[lang])
        parts.append("    {%d," % model_size(lang))
        parts.append(table_text(pairs))
        parts.append("     {%s}}," % ", ".join("{%d, %d, %d}" % c for c in cases))
    parts.append("}};")
    parts.append("")
    parts.append("}  // namespace kaldo")
    return "\n".join(parts) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--held-out", metavar="DIR")
    args = parser.parse_args()
    if args.check and missing_packages():
        print("not installed: " + " ".join(missing_packages()))
        return 77
    ensure_packages()
    if args.held_out:
        os.makedirs(args.held_out, exist_ok=True)
        for lang in SOURCES:
            _, held_out = split_fortunes(lang)
            with open(os.path.join(args.held_out, lang + ".txt"), "w", encoding="utf-8") as f:
                f.write("".join(held_out))
        return 0
    text = generate()
    if args.check:
        with open(OUTPUT, encoding="utf-8") as f:
            same = f.read() == text
        print("letter_models.h is " + ("up to date" if same else "out of date"))
        return 0 if same else 1
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
