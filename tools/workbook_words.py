"""Helpers shared by the scripts that make and damage test workbooks and measure unpacking."""
import random
import struct
import unicodedata
import zipfile


def is_word_char(c, inside):
    """A letter or decimal digit; a mark only inside a word (the unpacking word rule)."""
    category = unicodedata.category(c)
    return category[0] == "L" or category == "Nd" or (inside and category[0] == "M")


def words_of(text):
    """The words of a text by the unpacking word rule, in order."""
    words, word = [], ""
    for c in text:
        if is_word_char(c, word != ""):
            word += c
        elif word:
            words.append(word)
            word = ""
    if word:
        words.append(word)
    return words


def junk(count, seed):
    """count bytes, the same for the same seed. A new generator is made for each byte, so all count
    bytes are one value: the checked-in fixtures and the measured figures rest on these bytes, so it
    stays so (noise() gives random bytes)."""
    return bytes(random.Random(seed).randrange(256) for _ in range(count))


def noise(count, seed):
    """count random bytes, the same for the same seed (junk() repeats one byte: a run of it
    inflates to copies of earlier text, an easier damage than random bytes)."""
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(count))


def folder_files(src, out):
    """read(name) from the folder src and write(name, data) into the folder out."""
    def read(name):
        with open(f"{src}/{name}", "rb") as handle:
            return handle.read()

    def write(name, data):
        with open(f"{out}/{name}", "wb") as handle:
            handle.write(data)

    return read, write


def central_directory(data):
    """The offset of a zip's central directory, from its end record."""
    (offset,) = struct.unpack_from("<I", data, data.rindex(b"PK\x05\x06") + 16)
    return offset


def member_data(archive_path, data, member):
    """Where the compressed bytes of a zip member lie in data: (start, end)."""
    with zipfile.ZipFile(archive_path) as archive:
        info = archive.getinfo(member)
    local = info.header_offset
    assert data[local:local + 4] == b"PK\x03\x04"
    name_length, extra_length = struct.unpack_from("<HH", data, local + 26)
    start = local + 30 + name_length + extra_length
    return start, start + info.compress_size


def pinned(archive_path, data):
    """The zip with every entry's time set to 2024-03-04 09:00:00, so reruns give the same bytes."""
    data = bytearray(data)
    stamp = struct.pack("<HH", 9 << 11, ((2024 - 1980) << 9) | (3 << 5) | 4)
    with zipfile.ZipFile(archive_path) as archive:
        for info in archive.infolist():
            data[info.header_offset + 10:info.header_offset + 14] = stamp
    at = central_directory(bytes(data))
    while data[at:at + 4] == b"PK\x01\x02":
        data[at + 12:at + 16] = stamp
        name, extra, comment = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + name + extra + comment
    return bytes(data)


# --- .xls: a compound file's sector table, directory and stream, damaged or rearranged ----------
def compound_layout(data):
    """(sector size, sector table entries, the table's own sectors, the directory's first sector)
    of an intact compound file."""
    shift, = struct.unpack_from("<H", data, 0x1E)
    size = 1 << shift
    count, directory = struct.unpack_from("<II", data, 0x2C)
    own = list(struct.unpack_from("<109I", data, 0x4C))[:count]
    table = []
    for sector in own:
        table += struct.unpack_from(f"<{size // 4}I", data, (sector + 1) * size)
    return size, table, own, directory


def workbook_chain(data):
    """The sectors of the workbook stream in chain order, and the offset of its directory entry."""
    size, table, _, directory = compound_layout(data)
    sector = directory
    while sector < len(table):
        for at in range((sector + 1) * size, (sector + 2) * size, 128):
            if data[at:at + 16] == "Workbook".encode("utf-16-le"):
                first, = struct.unpack_from("<I", data, at + 0x74)
                chain = []
                while first < len(table) and len(chain) < len(table):
                    chain.append(first)
                    first = table[first]
                return chain, at
        sector = table[sector]
    raise ValueError("no workbook stream")


def replace_sectors(data, sectors, fill):
    """data with each of the sectors overwritten by fill(index)."""
    size = compound_layout(data)[0]
    out = bytearray(data)
    for i, sector in enumerate(sectors):
        out[(sector + 1) * size:(sector + 2) * size] = fill(i)
    return bytes(out)


def write_chain(out, size, table, own, order):
    """Writes into out (a bytearray of the compound file) its sector table with the chain
    rewritten to visit the sectors in order."""
    table = list(table)
    for k, sector in enumerate(order):
        table[sector] = order[k + 1] if k + 1 < len(order) else 0xFFFFFFFE
    per = size // 4
    for i, sector in enumerate(own):
        struct.pack_into(f"<{per}I", out, (sector + 1) * size, *table[per * i:per * (i + 1)])


def scattered_workbook(data, seed):
    """The compound file with the workbook stream's sectors stored in a shuffled order, its sector
    table and directory entry rewritten to match: a fragmented stream that is intact."""
    size, table, own, _ = compound_layout(data)
    chain, entry = workbook_chain(data)
    places = sorted(chain)
    random.Random(seed).shuffle(places)
    out = bytearray(data)
    for k, sector in enumerate(chain):
        out[(places[k] + 1) * size:(places[k] + 2) * size] = data[(sector + 1) * size:(sector + 2) * size]
    write_chain(out, size, table, own, places)
    struct.pack_into("<I", out, entry + 0x74, places[0])
    return bytes(out)


def rechained(data, order):
    """The compound file with the workbook stream's chain rewritten to visit its sectors in the
    given order, the sectors themselves left where they are."""
    size, table, own, _ = compound_layout(data)
    out = bytearray(data)
    write_chain(out, size, table, own, order)
    return bytes(out)


def broken_compound_files(data):
    """Copies of an .xls whose compound file is broken, by name: the sector table overwritten with
    junk or zeroed, the directory overwritten, the header and the sector table zeroed, a sector in
    the middle of the shared-string table zeroed (with the sector table overwritten, so that the
    stream must be put together from its sectors), and a fragmented copy with and without its
    sector table overwritten, and a sector table whose chain visits two sectors of the table in
    the wrong order (its length is right)."""
    size, _, own, directory = compound_layout(data)
    chain, _ = workbook_chain(data)
    stream = b"".join(data[(s + 1) * size:(s + 2) * size] for s in chain)
    start = stream.index(b"\xfc\x00", stream.index(b"\x09\x08\x10\x00\x00\x06"))
    while struct.unpack_from("<H", stream, start + 2)[0] > 8224:
        start = stream.index(b"\xfc\x00", start + 1)
    end = start
    while struct.unpack_from("<H", stream, end)[0] in (0x00FC, 0x003C):
        end += 4 + struct.unpack_from("<H", stream, end + 2)[0]
    k = (start + end) // 2 // size
    middle = chain[k]
    table_junk = replace_sectors(data, own, lambda i: junk(size, 101 + i))
    scattered = scattered_workbook(data, 5)
    return {
        "fatjunk": table_junk,
        "fatzero": replace_sectors(data, own, lambda i: bytes(size)),
        "dirjunk": replace_sectors(data, [directory], lambda i: junk(size, 201)),
        "nofat": bytes(512) + replace_sectors(data, own, lambda i: bytes(size))[512:],
        "sstzero": replace_sectors(table_junk, [middle], lambda i: bytes(size)),
        "fragmented": scattered,
        "fragmented-fatjunk": replace_sectors(scattered, own, lambda i: junk(size, 101 + i)),
        "swapped": rechained(data, chain[:k] + [chain[k + 1], chain[k]] + chain[k + 2:]),
    }
