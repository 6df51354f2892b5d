#!/usr/bin/env python3
"""Makes the crafted files that hold the unpacking to its bounds: files built to crash a reader,
to cost it time in the square of their size, or to inflate far beyond their own size. They are
made, not kept, since some are large; scripts/measure-crafted.sh times the programs on them.

usage: tools/make-crafted.py FOLDER [NAME...]   (no NAME: all of them)
"""
import struct
import sys
import zlib

SHARED_STRINGS = b"xl/sharedStrings.xml"


def local_header(name, method=8, flags=0, crc=0, compressed=0, inflated=0, extra=b""):
    return (struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0, crc, compressed, inflated,
                        len(name), len(extra)) + name + extra)


def small_compound(size, shift):
    """A compound file of size bytes whose header declares sectors of 1 << shift bytes, with a
    BIFF8 BOF and a LABEL record in its second 512 bytes: too small to hold a single sector of
    4096 bytes beyond the header."""
    out = bytearray(size)
    out[0:8] = bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1])
    struct.pack_into("<HHHHH", out, 0x18, 0x3E, 4 if shift == 12 else 3, 0xFFFE, shift, 6)
    struct.pack_into("<IIII", out, 0x2C, 1, 0, 0, 4096)
    struct.pack_into("<I", out, 0x4C, 0)
    bof = bytes.fromhex("0908100000060500") + bytes(12)
    label = struct.pack("<HHHHHHB", 0x0204, 13, 0, 0, 0, 4, 0) + b"Crab"
    at = 512 if size >= 1024 else 100
    out[at:at + len(bof) + len(label)] = bof + label
    return bytes(out)


def stored_headers(megabytes):
    """Local headers of stored XML members whose sizes lie in data descriptors that never come,
    one after another: each member's end must be looked for."""
    one = local_header(b"a.xml", method=0, flags=8) + b"<a>x</a>"
    return one * (megabytes * 1024 * 1024 // len(one))


def strings_part(count):
    """A shared-strings part of count identical strings, made piece by piece."""
    yield b'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
    piece = b"<si><t>abc def</t></si>" * 4096
    for _ in range(count // 4096):
        yield piece
    yield b"</sst>"


def deflated(pieces):
    """Raw deflate of the pieces, their CRC-32 and their total size."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    out, crc, size = [], 0, 0
    for piece in pieces:
        out.append(compressor.compress(piece))
        crc = zlib.crc32(piece, crc)
        size += len(piece)
    out.append(compressor.flush())
    return b"".join(out), crc, size


def inflating(good_crc):
    """An .xlsx-like zip of one shared-strings part of 1 GB that deflates to a few MB."""
    data, crc, size = deflated(strings_part(1_000_000_000 // 23))
    if not good_crc:
        crc ^= 0xFFFFFFFF
    header = local_header(SHARED_STRINGS, crc=crc, compressed=len(data), inflated=size & 0xFFFFFFFF)
    return header + data


def nested_members(count):
    """count local headers of a shared-strings part, one after another, each naming the same
    deflated data with a wrong checksum: each header's extra field covers the headers after it,
    so all of their data starts at the same place."""
    data, crc, size = deflated(strings_part(4_000_000 // 23))
    step = 30 + len(SHARED_STRINGS)
    out = bytearray()
    for k in range(count):
        out += local_header(SHARED_STRINGS, crc=crc ^ (k + 1), compressed=len(data), inflated=size)
        struct.pack_into("<H", out, k * step + 28, (count - 1 - k) * step)
    return bytes(out) + data


def sst_trials(records):
    """An .xls string table whose first string is damaged, followed by records of bytes from
    every other place of which a string starts that the record's end cuts: each place tried as a
    string's start after the damage reads on to the record's end."""
    def record(ident, body):
        return struct.pack("<HH", ident, len(body)) + body
    bof = record(0x0809, bytes.fromhex("00060500") + bytes(12))
    sst = record(0x00FC, struct.pack("<II", 1, 1) + bytes([0x02, 0x00, 0xF0]) + bytes([0x01, 0x41]) * 4000)
    return bof + sst + record(0x003C, bytes([0x01, 0x41]) * 4112) * records + record(0x000A, b"")


CRAFTED = {
    "small-4096-1024.xls": lambda: small_compound(1024, 12),
    "small-4096-2048.xls": lambda: small_compound(2048, 12),
    "small-4096-4095.xls": lambda: small_compound(4095, 12),
    "stored-headers-4mb.zip": lambda: stored_headers(4),
    "inflating-1gb.xlsx": lambda: inflating(True),
    "inflating-1gb-badcrc.xlsx": lambda: inflating(False),
    "nested-40.xlsx": lambda: nested_members(40),
    "sst-trials-1mb.xls": lambda: sst_trials(120),
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    for name in sys.argv[2:] or CRAFTED:
        with open(f"{folder}/{name}", "wb") as handle:
            handle.write(CRAFTED[name]())


if __name__ == "__main__":
    main()
