#!/usr/bin/env python3
"""Writes CodePageTables.inc: the characters of bytes 0x80-0xFF in the single-byte code pages
that the CODEPAGE record of a workbook before BIFF8 may name, for its byte strings. A byte the
code page leaves undefined is 0xFFFF: its character is not known for certain. Made from Python's
codecs (strict decoding), which follow the code pages' published mapping tables:

    python3 unpack/xls/make-code-pages.py > unpack/xls/CodePageTables.inc
"""
import codecs

# (identifier, codec): Windows ANSI code pages, the DOS code pages BIFF2-BIFF4 writers name, and
# Mac Roman (10000, and 0x8000 as BIFF names it).
PAGES = [
    (437, "cp437"), (850, "cp850"), (852, "cp852"), (866, "cp866"), (874, "cp874"),
    (1250, "cp1250"), (1251, "cp1251"), (1252, "cp1252"), (1253, "cp1253"), (1254, "cp1254"),
    (1255, "cp1255"), (1256, "cp1256"), (1257, "cp1257"), (1258, "cp1258"), (10000, "mac_roman"),
]
# Bytes whose character changed between versions of a code page: Mac Roman 0xDB was the currency
# sign before Mac OS 8.5 and the euro sign after it.
UNSURE = {10000: {0xDB}}


def high(identifier, codec):
    out = []
    for byte in range(0x80, 0x100):
        try:
            text = codecs.decode(bytes([byte]), codec)
        except UnicodeDecodeError:
            text = ""
        if len(text) != 1 or ord(text) > 0xFFFF or byte in UNSURE.get(identifier, ()):
            out.append(0xFFFF)
        else:
            out.append(ord(text))
    return out


print("// Made by make-code-pages.py from Python's codecs; do not edit.")
print("// {identifier, {characters of bytes 0x80-0xFF}}: 0xFFFF where the byte's character is not known.")
for identifier, codec in PAGES:
    chars = high(identifier, codec)
    print(f"{{{identifier}, {{")
    for row in range(0, 128, 8):
        print("    " + ", ".join(f"0x{c:04X}" for c in chars[row:row + 8]) + ",")
    print("}},")
