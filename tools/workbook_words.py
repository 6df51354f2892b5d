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
    """count random bytes, the same for the same seed."""
    return bytes(random.Random(seed).randrange(256) for _ in range(count))


def noise(count, seed):
    """count random bytes, the same for the same seed (junk() repeats one byte: a run of it
    inflates to copies of earlier text, an easier damage than random bytes)."""
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(count))


def member_data(archive_path, data, member):
    """Where the compressed bytes of a zip member lie in data: (start, end)."""
    with zipfile.ZipFile(archive_path) as archive:
        info = archive.getinfo(member)
    local = info.header_offset
    assert data[local:local + 4] == b"PK\x03\x04"
    name_length, extra_length = struct.unpack_from("<HH", data, local + 26)
    start = local + 30 + name_length + extra_length
    return start, start + info.compress_size
