#!/usr/bin/env python3
"""Prints the words Cindervale recovers from each file given, for the documentation of the samples.

    tools/recover-words.py FILE...              one line per file: name, a tab, the words
    tools/recover-words.py --one-per-line FILE  the words of one file, one per line

A plain model of the program's recovery, kept small on purpose: the bytes of the file become
text (UTF-16 when a byte-order mark opens a file of at least 4 bytes and even length, otherwise
one Windows-1252 character per byte), every character but the ASCII letters, digits and the
space is deleted, runs of spaces collapse, and the rest is split at the spaces.
"""

import os
import sys

ALLOWED = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ")
# Windows-1252 leaves five bytes undefined; Windows maps them to the control characters of the
# same number.
UNDEFINED_1252 = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def file_text(data):
    n = len(data)
    if n >= 4 and n % 2 == 0:
        if data[0] == 0xFF and data[1] == 0xFE:
            return data.decode("utf-16-le", errors="surrogatepass")[1:]
        if data[0] == 0xFE and data[1] == 0xFF:
            return data.decode("utf-16-be", errors="surrogatepass")[1:]
    return "".join(chr(b) if b in UNDEFINED_1252 else bytes([b]).decode("cp1252") for b in data)


def recover(data):
    kept = "".join(c for c in file_text(data) if c in ALLOWED)
    return kept.split()  # split() with no argument collapses runs and trims: only spaces remain here


def main(argv):
    one_per_line = argv[:1] == ["--one-per-line"]
    paths = argv[1:] if one_per_line else argv
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for path in paths:
        with open(path, "rb") as handle:
            words = recover(handle.read())
        if one_per_line:
            print("\n".join(words))
        else:
            print(f"{os.path.basename(path)}\t{' '.join(words)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
