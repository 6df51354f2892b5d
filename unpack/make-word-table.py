#!/usr/bin/env python3
"""Writes WordCharacterTable.inc: the Unicode ranges of the characters that make up words when
workbooks are unpacked. Letters (categories L*) and decimal digits (Nd) start or continue a word;
combining marks (M*) only continue one, so a decomposed accent or an Indic vowel sign stays inside
its word. Made from Python's unicodedata, so the table follows that Unicode version:

    python3 unpack/make-word-table.py > unpack/WordCharacterTable.inc
"""
import sys
import unicodedata


def kind(code):
    category = unicodedata.category(chr(code))
    if category[0] == "L" or category == "Nd":
        return 1
    if category[0] == "M":
        return 2
    return 0


ranges = []
start, current = 0, kind(0)
for code in range(1, 0x110000):
    k = kind(code)
    if k != current:
        if current:
            ranges.append((start, code - 1, current))
        start, current = code, k
if current:
    ranges.append((start, 0x10FFFF, current))

print(f"// Made by make-word-table.py from Unicode {unicodedata.unidata_version}; do not edit.")
print("// {first, last, kind}: kind 1 starts or continues a word, kind 2 only continues one.")
for first, last, k in ranges:
    print(f"{{0x{first:04X}, 0x{last:04X}, {k}}},")
