#!/usr/bin/env python3
"""Makes the crafted seeds of fuzz_cells: bare BIFF8 workbook streams (the reader takes a file
that is the stream itself), each with the globals a cell needs (code page, date system, a
format of its own, XF records, a sheet's BOUNDSHEET8 and a shared-string table that runs on
into a CONTINUE record and turns 16-bit there) and one sheet holding one kind of cell record,
and one stream holding every kind; the same kinds in a BIFF5 stream (Excel 5.0/95: byte strings in
its code page, 16-byte XFs, no shared strings) and in worksheets of Excel 2.x, 3.0 and 4.0 (bare
BIFF2-BIFF4 streams). Small, so that the fuzzer runs many inputs a second; our own bytes only.
The fixtures of tests/data/cells/*.xls are copied beside them, and a few of its xls/ folder.

usage: fuzz/make-cells-seeds.py [FOLDER]   (default: fuzz/corpus/cells beside this script)
"""
import os
import shutil
import struct
import sys


def record(ident, body):
    return struct.pack("<HH", ident, len(body)) + body


def bof(kind):
    return record(0x0809, struct.pack("<HH", 0x0600, kind) + bytes(12))


def text(s, wide, short=False):
    chars = s.encode("utf-16-le" if wide else "latin-1")
    return struct.pack("<BB" if short else "<HB", len(s), 1 if wide else 0) + chars


def cell(ident, row, col, xf, rest):
    return record(ident, struct.pack("<HHH", row, col, xf) + rest)


def rk_int(n, cents=False):
    return struct.pack("<I", ((n << 2) | 2 | (1 if cents else 0)) & 0xFFFFFFFF)


def rk_ieee(x):
    return struct.pack("<I", struct.unpack("<Q", struct.pack("<d", x))[0] >> 32 & 0xFFFFFFFC)


def formula(row, col, xf, result):
    return cell(0x0006, row, col, xf, result + struct.pack("<HI", 0, 0) + struct.pack("<H", 0))


# XF 0 general, 1 the workbook's own date format 164, 2 built-in date 14, 3 built-in 22
# (date and time), 4 built-in 46 ([h]:mm:ss).
XFS = [0, 164, 14, 22, 46]

CELLS = {
    "number": cell(0x0203, 0, 0, 0, struct.pack("<d", 1234.5)) + cell(0x0203, 0, 1, 1, struct.pack("<d", 45000)),
    "rk": cell(0x027E, 1, 0, 0, rk_int(-42)) + cell(0x027E, 1, 1, 0, rk_int(12345, True))
    + cell(0x027E, 1, 2, 2, rk_ieee(45000.0)) + cell(0x027E, 1, 3, 0, rk_ieee(-2.5)),
    "mulrk": record(0x00BD, struct.pack("<HH", 2, 1) + struct.pack("<H", 0) + rk_int(7)
                    + struct.pack("<H", 3) + rk_ieee(45000.75) + struct.pack("<H", 4) + rk_ieee(1.5)
                    + struct.pack("<H", 3)),
    "labelsst": cell(0x00FD, 3, 0, 0, struct.pack("<I", 0)) + cell(0x00FD, 3, 1, 0, struct.pack("<I", 2)),
    "label": cell(0x0204, 4, 0, 0, text("Zürich", False)) + cell(0x0204, 4, 1, 0, text("東京", True)),
    "rstring": cell(0x00D6, 5, 0, 0, text("run", False) + struct.pack("<H", 1) + bytes(4)),
    "boolerr": cell(0x0205, 6, 0, 0, bytes([1, 0])) + cell(0x0205, 6, 1, 0, bytes([0x07, 1])),
    "formula": formula(7, 0, 0, struct.pack("<d", 3.25))
    + formula(7, 1, 0, bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])) + record(0x0207, text("made", False))
    + formula(7, 2, 0, bytes([1, 0, 1, 0, 0, 0, 0xFF, 0xFF]))
    + formula(7, 3, 0, bytes([2, 0, 0x2A, 0, 0, 0, 0xFF, 0xFF]))
    + formula(7, 4, 0, bytes([3, 0, 0, 0, 0, 0, 0xFF, 0xFF])),
}


def workbook(cells, datemode=0):
    """Globals, then one sheet holding the cells; BOUNDSHEET8 gives the sheet's place."""
    sst = struct.pack("<II", 3, 3) + text("alpha", False) + text("Gdańsk", True)
    split = text("Lumière", False)
    sst += split[:3 + 4]  # "Lumi", then the rest in CONTINUE as 16-bit characters
    globals_ = bof(0x0005) + record(0x0042, struct.pack("<H", 1200))
    globals_ += record(0x0022, struct.pack("<H", datemode))
    globals_ += record(0x041E, struct.pack("<H", 164) + text("yyyy\\-mm\\-dd", False))
    for fmt in XFS:
        globals_ += record(0x00E0, struct.pack("<HH", 0, fmt) + bytes(16))
    sheet_name = text("Ledger", False, short=True)
    boundsheet_size = 4 + 6 + len(sheet_name)
    tail = record(0x00FC, sst) + record(0x003C, b"\x01" + "ère".encode("utf-16-le")) + record(0x000A, b"")
    sheet_at = len(globals_) + boundsheet_size + len(tail)
    globals_ += record(0x0085, struct.pack("<IBB", sheet_at, 0, 0) + sheet_name) + tail
    assert len(globals_) == sheet_at
    return globals_ + bof(0x0010) + cells + record(0x000A, b"")


def biff5_workbook(datemode=0):
    """A BIFF5 workbook stream: globals with code page 1252, a format of its own (id 50, as
    Gnumeric numbers them), 16-byte XFs, the sheet's name as a byte string; one sheet holding
    every kind of cell record BIFF5 has."""
    def bof5(kind):
        return record(0x0809, struct.pack("<HH", 0x0500, kind) + bytes(4))

    def label(row, col, text):
        data = text.encode("cp1252")
        return cell(0x0204, row, col, 0, struct.pack("<H", len(data)) + data)

    cells = (cell(0x0203, 0, 0, 1, struct.pack("<d", 45000)) + cell(0x027E, 0, 1, 2, rk_int(-42))
             + record(0x00BD, struct.pack("<HH", 1, 0) + struct.pack("<H", 0) + rk_int(7)
                      + struct.pack("<H", 3) + rk_ieee(45000.75) + struct.pack("<H", 1))
             + label(2, 0, "Lumière") + cell(0x00D6, 2, 1, 0, struct.pack("<H", 4) + b"caf\xe9" + bytes([1, 0, 1]))
             + cell(0x0205, 3, 0, 0, bytes([1, 0])) + cell(0x0205, 3, 1, 0, bytes([0x07, 1]))
             + formula(4, 0, 0, bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])) + record(0x0207, struct.pack("<H", 4) + b"made")
             + formula(4, 1, 0, struct.pack("<d", 3.25)))
    globals_ = bof5(0x0005) + record(0x0042, struct.pack("<H", 1252)) + record(0x0022, struct.pack("<H", datemode))
    globals_ += record(0x041E, struct.pack("<HB", 50, 10) + b"yyyy-mm-dd")
    for fmt in (0, 50, 14, 22):
        globals_ += record(0x00E0, struct.pack("<HH", 0, fmt) + bytes(12))
    name = "Übersicht".encode("cp1252")
    sheet_at = len(globals_) + 4 + 7 + len(name) + 4
    globals_ += record(0x0085, struct.pack("<IBBB", sheet_at, 0, 0, len(name)) + name) + record(0x000A, b"")
    assert len(globals_) == sheet_at
    return globals_ + bof5(0x0010) + cells + record(0x000A, b"")


def early_sheet(version):
    """An Excel 2.x, 3.0 or 4.0 worksheet (a bare BIFF2-BIFF4 stream): its formats by their place
    in the list, XFs naming them, every kind of cell record the version has."""
    bof = {2: 0x0009, 3: 0x0209, 4: 0x0409}[version]
    out = record(bof, struct.pack("<HH", 2 if version == 2 else 0, 0x0010) + (b"" if version == 2 else bytes(2)))
    out += record(0x0042, struct.pack("<H", 0x8001)) + record(0x0022, struct.pack("<H", 0))
    for code in (b"General", b"m/d/yy", b"h:mm:ss"):
        out += record(0x041E, bytes(2) + bytes([len(code)]) + code) if version == 4 else record(
            0x001E, bytes([len(code)]) + code)
    for fmt in (0, 1, 2):
        out += record(0x0043, bytes([0, 0, fmt, 0])) if version == 2 else record(
            0x0243 if version == 3 else 0x0443, bytes([0, fmt, 1, 0]) + bytes(8))

    def place(row, col, fmt):
        return struct.pack("<HH", row, col) + (bytes([fmt, fmt, 0]) if version == 2 else struct.pack("<H", fmt))

    def count(n):
        return bytes([n]) if version == 2 else struct.pack("<H", n)

    text = "Zürich".encode("cp1252")
    ids = {"number": 0x0003, "label": 0x0004, "boolerr": 0x0005, "formula": 0x0006, "string": 0x0007}
    if version > 2:
        ids = {"number": 0x0203, "label": 0x0204, "boolerr": 0x0205, "formula": 0x0206 if version == 3 else 0x0406,
               "string": 0x0207}
    out += record(ids["number"], place(0, 0, 1) + struct.pack("<d", 45000))
    out += record(ids["number"], place(0, 1, 2) + struct.pack("<d", 0.75))
    out += record(ids["label"], place(1, 0, 0) + count(len(text)) + text)
    out += record(ids["boolerr"], place(1, 1, 0) + bytes([1, 0]))
    out += record(ids["formula"], place(2, 0, 0) + bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF]) + count(0) + count(0))
    out += record(ids["string"], count(4) + b"made")
    if version == 2:
        out += record(0x0002, place(3, 0, 0) + struct.pack("<H", 65535))
    else:
        out += record(0x027E, place(3, 0, 1) + rk_int(45000))
    return out + record(0x000A, b"")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus", "cells")
    os.makedirs(folder, exist_ok=True)
    for name, cells in CELLS.items():
        with open(os.path.join(folder, "made-" + name + ".xls"), "wb") as out:
            out.write(workbook(cells))
    with open(os.path.join(folder, "made-every-1904.xls"), "wb") as out:
        out.write(workbook(b"".join(CELLS.values()), datemode=1))
    with open(os.path.join(folder, "made-biff5-every.xls"), "wb") as out:
        out.write(biff5_workbook())
    for version in (2, 3, 4):
        with open(os.path.join(folder, f"made-biff{version}-sheet.xls"), "wb") as out:
            out.write(early_sheet(version))
    fixtures = os.path.join(here, "..", "tests", "data", "cells")
    for name in sorted(os.listdir(fixtures)):
        if name.endswith(".xls"):
            shutil.copyfile(os.path.join(fixtures, name), os.path.join(folder, name))
    extra = os.path.join(fixtures, "xls")
    for name in ("every-type.xls", "dates1904.xls", "biff5-every-type.xls", "biff5-dates1904.xls"):
        shutil.copyfile(os.path.join(extra, name), os.path.join(folder, name))


if __name__ == "__main__":
    main()
