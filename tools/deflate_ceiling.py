"""The most a decoder that never guesses can read past a hole in a deflate stream.

The intact stream tells where each symbol lies. Past a hole of overwritten compressed bytes, such a
decoder at best knows the output of every symbol decoded wholly before the hole, and, from the
first symbol that begins after it, literals and the bytes that back-references copy from known
bytes, at their true places (as the part's size fixes them). A word of a text element counts when
its bytes and the byte on either side of it are known."""
import re

from workbook_words import is_word_char

_LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115,
                131, 163, 195, 227, 258]
_LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0]
_DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537,
              2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577]
_DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13]
_ELEMENTS = [re.compile(rb"<(?:\w+:)?t(?:\s[^>]*)?>(.*?)</(?:\w+:)?t>", re.S),
             re.compile(rb"<text:(?:p|h)(?:\s[^>]*)?>(.*?)</text:(?:p|h)>", re.S)]


class _Bits:
    def __init__(self, data):
        self.data, self.bit = data, 0

    def get(self, count):
        value = 0
        for i in range(count):
            value |= ((self.data[self.bit >> 3] >> (self.bit & 7)) & 1) << i
            self.bit += 1
        return value


def _code(lengths):
    count = [0] * 16
    for length in lengths:
        if length:
            count[length] += 1
    code, first = 0, [0] * 16
    for length in range(1, 16):
        code = (code + count[length - 1]) << 1
        first[length] = code
    table = {}
    for symbol, length in enumerate(lengths):
        if length:
            table[(length, first[length])] = symbol
            first[length] += 1
    return table


def _decode(bits, table):
    code = 0
    for length in range(1, 16):
        code = (code << 1) | bits.get(1)
        if (length, code) in table:
            return table[(length, code)]
    raise ValueError("not a code")


def trace(data):
    """Inflates raw deflate data: (output, symbols, block header bits), each symbol as
    (first bit, end bit, output position, length, distance or 0 for a literal, its block)."""
    bits, out, symbols, headers = _Bits(data), bytearray(), [], []
    while True:
        headers.append(bits.bit)
        last, kind = bits.get(1), bits.get(2)
        if kind == 0:
            bits.bit = (bits.bit + 7) & ~7
            count = bits.get(16)
            bits.get(16)
            for _ in range(count):
                start = bits.bit
                out.append(bits.get(8))
                symbols.append((start, bits.bit, len(out) - 1, 1, 0, len(headers) - 1))
        else:
            if kind == 1:
                literals, distances = [8] * 144 + [9] * 112 + [7] * 24 + [8] * 8, [5] * 30
            else:
                nlit, ndist, nlen = bits.get(5) + 257, bits.get(5) + 1, bits.get(4) + 4
                lengths = [0] * 19
                for i in range(nlen):
                    lengths[[16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15][i]] = bits.get(3)
                table, all_lengths = _code(lengths), []
                while len(all_lengths) < nlit + ndist:
                    symbol = _decode(bits, table)
                    if symbol < 16:
                        all_lengths.append(symbol)
                    elif symbol == 16:
                        all_lengths += [all_lengths[-1]] * (3 + bits.get(2))
                    else:
                        all_lengths += [0] * ((3 + bits.get(3)) if symbol == 17 else (11 + bits.get(7)))
                literals, distances = all_lengths[:nlit], all_lengths[nlit:]
            literal_code, distance_code = _code(literals), _code(distances)
            while True:
                start = bits.bit
                symbol = _decode(bits, literal_code)
                if symbol == 256:
                    break
                if symbol < 256:
                    out.append(symbol)
                    symbols.append((start, bits.bit, len(out) - 1, 1, 0, len(headers) - 1))
                    continue
                length = _LENGTH_BASE[symbol - 257] + bits.get(_LENGTH_EXTRA[symbol - 257])
                d = _decode(bits, distance_code)
                distance = _DIST_BASE[d] + bits.get(_DIST_EXTRA[d])
                position = len(out)
                for _ in range(length):
                    out.append(out[-distance])
                symbols.append((start, bits.bit, position, length, distance, len(headers) - 1))
        if last:
            return bytes(out), symbols, headers


def known_after_hole(data, hole_start, hole_end):
    """The output of raw deflate data and, for each byte, whether a no-guess decoder can know it
    when the bytes in [hole_start, hole_end) are overwritten."""
    out, symbols, headers = trace(data)
    first, last = 8 * hole_start, 8 * hole_end
    known = bytearray(len(out))
    for start, end, position, length, distance, block in symbols:
        before = end <= first
        # After the hole, a block's codes are known when its header lies wholly outside the hole.
        after = start >= last and not (first <= headers[block] < last)
        if before or after:
            for q in range(position, position + length):
                known[q] = 1 if distance == 0 else known[q - distance]
    return out, known


def known_words(out, known):
    """The words of text elements whose bytes, and the byte on either side, are known."""
    found = set()
    for pattern in _ELEMENTS:
        for match in pattern.finditer(out):
            a, b = match.span(1)
            inner = re.sub(rb"<[^>]*>", lambda tag: b" " * len(tag.group(0)), out[a:b])
            text = inner.decode("utf-8", "replace")
            offsets, at = [], 0
            for c in text:
                offsets.append(at)
                at += len(c.encode("utf-8"))
            offsets.append(at)
            i = 0
            while i < len(text):
                if not is_word_char(text[i], False):
                    i += 1
                    continue
                j = i + 1
                while j < len(text) and is_word_char(text[j], True):
                    j += 1
                if all(known[a + offsets[i] - 1:a + offsets[j] + 1]):
                    found.add(text[i:j])
                i = j
    return found
