#!/usr/bin/env python3
"""Makes the seeds of fuzz_unpack that cover each kind of container the readers meet: compound
files of 512- and 4096-byte sectors (whole, small, cut inside the header's sector, without a
header, an Excel 5.0/95 `Book` stream) and bare workbook streams (BIFF8, BIFF5, an Excel 3.0
worksheet);
zips with sizes in the local headers, in descriptors or nowhere, with and without a central
directory, stored and deflated members, a damaged member, overlapping members, zip64 markers and
a zip cut short. Small, so that the fuzzer runs many inputs a second; our own bytes only.

usage: fuzz/make-unpack-seeds.py [FOLDER]   (default: fuzz/corpus/unpack beside this script)
"""
import os
import struct
import sys
import zlib

SIGNATURE = bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1])
FREE, END, FAT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD


# --- Old binary workbooks -------------------------------------------------------------------

def record(ident, body):
    return struct.pack("<HH", ident, len(body)) + body


def table_string(text, wide):
    chars = text.encode("utf-16-le" if wide else "cp1252")
    return struct.pack("<HB", len(text), 1 if wide else 0) + chars


def workbook_stream(filler):
    """A BIFF8 workbook stream: a sheet name, a shared-string table whose last string runs on
    into a CONTINUE record and turns 16-bit there, filler records, a label cell."""
    stream = record(0x0809, struct.pack("<HH", 0x0600, 0x0005) + bytes(12))
    stream += record(0x0085, bytes(6) + struct.pack("<BB", 6, 0) + b"Ledger")
    split = table_string("Lumière", False)
    sst = struct.pack("<II", 4, 4) + table_string("alpha", False) + table_string("Gdańsk", True)
    sst += table_string("Łódź", True) + split[:3 + 4]
    stream += record(0x00FC, sst) + record(0x003C, b"\x01" + "ère".encode("utf-16-le"))
    while len(stream) < filler:
        stream += record(0x00E0, bytes(20))
    label = "Zürich".encode("cp1252")
    stream += record(0x0204, bytes(6) + struct.pack("<HB", len(label), 0) + label)
    return stream + record(0x000A, b"")


def biff5_stream(filler):
    """A BIFF5 workbook stream (Excel 5.0/95): its code page, a sheet name and labels as byte
    strings in it, an RSTRING with its formatting runs, filler records."""
    stream = record(0x0809, struct.pack("<HH", 0x0500, 0x0005) + bytes(4))
    stream += record(0x0042, struct.pack("<H", 1251))
    name = "Лист".encode("cp1251")
    sheet_at = len(stream) + 4 + 7 + len(name) + 4
    stream += record(0x0085, struct.pack("<IH", sheet_at, 0) + struct.pack("<B", len(name)) + name)
    stream += record(0x000A, b"")
    stream += record(0x0809, struct.pack("<HH", 0x0500, 0x0010) + bytes(4))
    while len(stream) < filler:
        stream += record(0x00E0, bytes(16))
    for row, text in enumerate(["Привет мир", "Kyiv"]):
        label = text.encode("cp1251")
        stream += record(0x0204, struct.pack("<HHHH", row, 0, 0, len(label)) + label)
    rich = "Москва".encode("cp1251")
    stream += record(0x00D6, struct.pack("<HHHH", 2, 0, 0, len(rich)) + rich + bytes([1, 0, 1]))
    return stream + record(0x000A, b"")


def biff3_sheet():
    """An Excel 3.0 worksheet, a bare stream: a format, an XF, a label, a number, a date."""
    stream = record(0x0209, struct.pack("<HHH", 0, 0x0010, 0))
    for code in (b"General", b"m/d/yy"):
        stream += record(0x001E, bytes([len(code)]) + code)
    for form in (0, 1):
        stream += record(0x0243, bytes([0, form, 1, 0]) + bytes(8))
    label = "Lumière".encode("cp1252")
    stream += record(0x0204, struct.pack("<HHHH", 0, 0, 0, len(label)) + label)
    stream += record(0x0203, struct.pack("<HHHd", 0, 1, 0, 2.5))
    stream += record(0x027E, struct.pack("<HHHI", 0, 2, 1, (45000 << 2) | 2))
    return stream + record(0x000A, b"")


def compound(stream, shift, name="Workbook"):
    """A compound file: the header, the sector table in sector 0, the directory in sector 1, the
    workbook stream from sector 2 on, in chain order."""
    size = 1 << shift
    count = (len(stream) + size - 1) // size
    header = bytearray(size)
    header[0:8] = SIGNATURE
    struct.pack_into("<HHHHH", header, 0x18, 0x3E, 4 if shift == 12 else 3, 0xFFFE, shift, 6)
    struct.pack_into("<IIIIIIII", header, 0x2C, 1, 1, 0, 4096, END, 0, END, 0)
    struct.pack_into("<109I", header, 0x4C, 0, *([FREE] * 108))
    fat = [FAT, END] + [2 + k + 1 if k + 1 < count else END for k in range(count)]
    fat += [FREE] * (size // 4 - len(fat))
    directory = bytearray(size)

    def entry(index, name, kind, start, length):
        at = 128 * index
        encoded = name.encode("utf-16-le")
        directory[at:at + len(encoded)] = encoded
        struct.pack_into("<HB", directory, at + 0x40, len(encoded) + 2, kind)
        struct.pack_into("<II", directory, at + 0x74, start, length)

    entry(0, "Root Entry", 5, END, 0)
    entry(1, name, 2, 2, len(stream))
    body = stream + bytes(count * size - len(stream))
    return bytes(header) + struct.pack(f"<{size // 4}I", *fat) + bytes(directory) + body


def small_compound(size, shift):
    """A compound file of size bytes whose header declares 1 << shift byte sectors and whose
    first sector (or, for 4096-byte sectors in a file too small for one, the rest of the header's
    own sector) holds a workbook's first records."""
    out = bytearray(compound(b"", shift)[:512])
    records = workbook_stream(0)
    at = 512 if size < 2 << shift else 1 << shift
    out += bytes(at - len(out)) + records
    return bytes(out[:size]) + bytes(max(0, size - len(out)))


# --- Zip containers -------------------------------------------------------------------------

def deflate(data):
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def sst(strings):
    items = "".join(f"<si><t>{s}</t></si>" for s in strings)
    return f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="urn:main">{items}</sst>'.encode()


WORKBOOK = b'<workbook><sheets><sheet name="Ledger" sheetId="1"/></sheets></workbook>'
SHEET = ('<worksheet><sheetData><row><c t="inlineStr"><is><t>inline Zürich</t></is></c></row>'
         '</sheetData></worksheet>').encode()
CONTENT = ('<office:document-content><office:body><office:spreadsheet><table:table>'
           '<table:table-row><table:table-cell><text:p>Éloïse Lumière</text:p></table:table-cell>'
           '</table:table-row></table:table></office:spreadsheet></office:body>'
           '</office:document-content>').encode()


def zip_file(members, directory=True, descriptors=False):
    """members: (name, data, deflated). Sizes in the local headers, or with descriptors 0 there
    and in a signed descriptor after the data."""
    out, central = b"", b""
    for name, data, deflated in members:
        body = deflate(data) if deflated else data
        crc = zlib.crc32(data)
        flags = 8 if descriptors else 0
        sizes = (0, 0, 0) if descriptors else (crc, len(body), len(data))
        local = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 8 if deflated else 0, 0, 0, *sizes,
                           len(name), 0) + name + body
        if descriptors:
            out += struct.pack("<IIII", 0x08074B50, crc, len(body), len(data))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, 8 if deflated else 0, 0, 0,
                               crc, len(body), len(data), len(name), 0, 0, 0, 0, 0, local) + name
    if directory:
        out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central),
                                     len(out), 0)
    return out


XLSX = [(b"[Content_Types].xml", b"<Types/>", True), (b"xl/workbook.xml", WORKBOOK, True),
        (b"xl/sharedStrings.xml", sst(["alpha", "Gdańsk", "Łódź", "東京"]), True),
        (b"xl/worksheets/sheet1.xml", SHEET, True)]
ODS = [(b"mimetype", b"application/vnd.oasis.opendocument.spreadsheet", False),
       (b"content.xml", CONTENT, True)]


def damaged():
    """A strings part of many rows with bytes overwritten in the middle of its deflated data, its
    checksum kept: the reader cuts it there and searches on past the damage."""
    strings = [f"LX-{4100 + i} brass hinge in Gdańsk" for i in range(120)]
    out = bytearray(zip_file([(b"xl/sharedStrings.xml", sst(strings), True)], directory=False))
    middle = len(out) // 2
    out[middle:middle + 24] = bytes((37 * i + 11) & 0xFF for i in range(24))
    return bytes(out)


def nested(count):
    """count local headers whose extra fields cover the headers after them, so that all name the
    same deflated data, each with a wrong checksum."""
    data = sst(["abc def"] * 40)
    body = deflate(data)
    name = b"xl/sharedStrings.xml"
    step = 30 + len(name)
    out = b""
    for k in range(count):
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, k + 1, len(body), len(data), len(name),
                           (count - 1 - k) * step) + name
    return out + body


def zip64():
    """Sizes marked as kept in a zip64 extra field that is not there."""
    body = deflate(XLSX[2][1])
    name = XLSX[2][0]
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0, zlib.crc32(XLSX[2][1]), 0xFFFFFFFF,
                       0xFFFFFFFF, len(name), 0) + name + body


SEEDS = {
    "made-xls-512.xls": lambda: compound(workbook_stream(4200), 9),
    "made-xls-4096.xls": lambda: compound(workbook_stream(4200), 12),
    "made-xls-512-small.xls": lambda: small_compound(1024, 9),
    "made-xls-4096-small.xls": lambda: small_compound(8192, 12),
    "made-xls-4096-cut.xls": lambda: small_compound(3000, 12),
    "made-xls-noheader.xls": lambda: bytes(512) + compound(workbook_stream(4200), 9)[512:],
    "made-biff-bare.xls": lambda: workbook_stream(600),
    "made-biff5-bare.xls": lambda: biff5_stream(600),
    "made-biff5-book-512.xls": lambda: compound(biff5_stream(4200), 9, "Book"),
    "made-biff3-sheet.xls": biff3_sheet,
    "made-zip-sized.xlsx": lambda: zip_file(XLSX),
    "made-zip-sized-nodirectory.xlsx": lambda: zip_file(XLSX, directory=False),
    "made-zip-descriptors.ods": lambda: zip_file(ODS, descriptors=True),
    "made-zip-descriptors-nodirectory.ods": lambda: zip_file(ODS, directory=False, descriptors=True),
    "made-zip-stored.xlsx": lambda: zip_file([(n, d, False) for n, d, _ in XLSX]),
    "made-zip-stored-unsized.xlsx": lambda: zip_file([(n, d, False) for n, d, _ in XLSX], directory=False,
                                                     descriptors=True),
    "made-zip-damaged.xlsx": damaged,
    "made-zip-nested.xlsx": lambda: nested(4),
    "made-zip-zip64.xlsx": zip64,
    "made-zip-cut.xlsx": lambda: zip_file(XLSX)[:300],
}


def main():
    if len(sys.argv) > 2:
        sys.exit(__doc__)
    folder = sys.argv[1] if len(sys.argv) == 2 else os.path.join(os.path.dirname(__file__), "corpus", "unpack")
    for name, make in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as handle:
            handle.write(make())


if __name__ == "__main__":
    main()
