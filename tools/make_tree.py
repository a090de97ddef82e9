#!/usr/bin/env python3
"""Makes a tree of text files in mixed codes, as the file form meets them:

    tools/make_tree.py DIR                      # 10,000 files under DIR, manifest DIR.tsv
    tools/make_tree.py DIR --files 500 --seed 7 --manifest FILE

DIR must not exist. The files, of about 10 KB each, lie 100 to a directory,
the directories ten to a parent (00/00/00000.txt ... 09/09/09999.txt for
10,000). Each file is one of these, drawn with the seed:
- Russian or Bulgarian fortunes (fortunes-ru, fortunes-bg) in one of the
  codes 1251 (CP1251), 8 (KOI8-R), 1 (CP866), 4 (MIK), 6 (ISO-8859-5), 1208
  (UTF-8) or 1200 (UTF-16, FF FE and little-endian);
- English fortunes (fortunes-min) in ASCII;
- random bytes, NULs among them.
Text lines end by CR LF or LF, the same within a file; one file in twenty
has no end after its last line. The Cyrillic text keeps only the characters
that every one of the 8-bit pages has (typographic quotes and dashes become
ASCII, ё becomes е), so that each file holds the same text whatever its code.

The manifest is tab-separated with a header: the path under DIR, the code
(a number as above, "ascii" or "binary") and the line ends ("crlf", "lf",
"-" for binary). The same seed and the same packages give the same tree,
byte for byte.
"""
import argparse
import os
import random
import sys

from make_code_pages import characters
from make_letter_stats import fortunes

PER_DIRECTORY = 100
FILE_BYTES = 10240
# (code, the page or codec of its bytes, the share of the files in 100)
KINDS = [
    ("1251", "CP1251", 24),
    ("8", "KOI8-R", 14),
    ("1", "CP866", 14),
    ("4", "MIK", 10),
    ("6", "ISO-8859-5", 6),
    ("1208", "utf-8", 15),
    ("1200", "utf-16", 3),
    ("ascii", "ascii", 11),
    ("binary", None, 3),
]
CODECS = {"utf-8", "utf-16", "ascii"}  # the rest are pages of a byte each
EIGHT_BIT = [page for _, page, _ in KINDS if page and page not in CODECS]
SUBSTITUTES = str.maketrans({"«": '"', "»": '"', "„": '"', "“": '"', "”": '"', "‘": "'", "’": "'",
                             "—": "-", "–": "-", "…": "...", "\u00a0": " ", "ё": "е", "Ё": "Е"})


def byte_tables():
    """For each 8-bit page, a str.translate table from a character's code
    point to the (Latin-1) character of its byte, and the code points all
    pages share."""
    tables, common = {}, None
    for page in EIGHT_BIT:
        table = {}
        for byte, point in enumerate(characters(page)):
            if point is not None and (byte >= 0x20 or byte == 0x09):
                table.setdefault(point, chr(byte))
        tables[page] = table
        common = set(table) if common is None else common & set(table)
    return tables, common


def text_lines(lang, keep):
    """The fortunes' lines, only with characters in KEEP."""
    lines = []
    for fortune in fortunes(lang):
        for line in fortune.translate(SUBSTITUTES).split("\n"):
            line = "".join(c for c in line if ord(c) in keep)
            if line.strip():
                lines.append(line)
    return lines


def encoder(page, tables):
    if page in tables:
        table = tables[page]
        return lambda text: text.translate(table).encode("latin-1")
    if page == "utf-16":
        return lambda text: text.encode("utf-16-le")
    return lambda text: text.encode(page)


def file_bytes(rng, page, lines, end, tables):
    """About FILE_BYTES of consecutive LINES from a random one, in PAGE."""
    encode = encoder(page, tables)
    pieces, size, at = [], 0, rng.randrange(len(lines))
    while size < FILE_BYTES:
        piece = encode(lines[at % len(lines)] + end)
        pieces.append(piece)
        size += len(piece)
        at += 1
    if rng.randrange(20) == 0:
        pieces[-1] = pieces[-1][:-len(encode(end))]
    data = b"".join(pieces)
    return b"\xff\xfe" + data if page == "utf-16" else data


def make_tree(root, count, seed, manifest):
    tables, common = byte_tables()
    cyrillic = {lang: text_lines(lang, common) for lang in ("ru", "bg")}
    english = text_lines("en", set(range(0x20, 0x7F)) | {0x09})
    rng = random.Random(seed)
    kinds = [kind for kind in KINDS for _ in range(kind[2])]
    rows = ["path\tcode\tends"]
    os.makedirs(root)
    for n in range(count):
        leaf = n // PER_DIRECTORY
        folder = os.path.join(f"{leaf // 10:02d}", f"{leaf % 10:02d}")
        path = os.path.join(folder, f"{n:05d}.txt")
        code, page, _ = rng.choice(kinds)
        if page is None:
            data, ends = rng.randbytes(FILE_BYTES - 1) + b"\x00", "-"
        else:
            ends = rng.choice(["crlf", "lf"])
            lines = english if code == "ascii" else cyrillic[rng.choice(["ru", "ru", "bg"])]
            data = file_bytes(rng, page, lines, "\r\n" if ends == "crlf" else "\n", tables)
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        with open(os.path.join(root, path), "wb") as f:
            f.write(data)
        rows.append(f"{path}\t{code}\t{ends}")
    with open(manifest, "w", encoding="ascii") as f:
        f.write("\n".join(rows) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dir")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=1251)
    parser.add_argument("--manifest", help="default: DIR.tsv")
    args = parser.parse_args()
    if args.files < 1:
        parser.error("--files must be at least 1")
    root = args.dir.rstrip("/")
    if os.path.lexists(root):
        sys.exit(f"{root} exists already")
    make_tree(root, args.files, args.seed, args.manifest or root + ".tsv")
    return 0


if __name__ == "__main__":
    sys.exit(main())
