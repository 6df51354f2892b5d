#!/usr/bin/env python3
"""Writes UpperCaseTable.inc: the upper case of each UTF-16 code unit from U+0080 to U+FFFF
(ASCII and the surrogates are handled in code), as runs that share one offset. It is Unicode's
upper-case mapping where that is one character, as Qt's QChar::toUpper gives it, which the folder
order used before and the tests check against: a character whose upper case is more than one
character (German sharp s, ligatures, Greek with iota subscript such as U+1F80) stays as it is,
even where Unicode's simple mapping names a single one. A mapping outside the BMP is left out: a
single code unit cannot hold it. Made from Python's unicodedata, so the table follows that
Unicode version:

    python3 filelist/make-upper-table.py > filelist/UpperCaseTable.inc
"""
import unicodedata


def simple_upper(code):
    c = chr(code)
    upper = c.upper()
    if len(upper) != 1:
        upper = c
    mapped = ord(upper)
    return mapped if mapped < 0x10000 else code


# Runs of units with the same offset, stepping by 1 (a block of small letters) or by 2
# (capital and small letters alternating); a run of one unit is stored with step 1.
runs = []
for code in range(0x80, 0x10000):
    if 0xD800 <= code <= 0xDFFF:
        continue
    delta = simple_upper(code) - code
    if delta == 0:
        continue
    if runs:
        first, last, step, d = runs[-1]
        if d == delta and (code - last == step or (first == last and code - last == 2)):
            runs[-1] = (first, code, code - last, d)
            continue
    runs.append((code, code, 1, delta))

print(f"// Made by make-upper-table.py from Unicode {unicodedata.unidata_version}; do not edit.")
print("// {first, last, step, offset}: every step-th unit from first to last upper-cases to itself")
print("// plus offset (modulo 2^16).")
for first, last, step, delta in runs:
    print(f"{{0x{first:04X}, 0x{last:04X}, {step}, 0x{delta & 0xFFFF:04X}}},")
