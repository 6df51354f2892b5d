/*
 * Decodes a raw deflate stream bit by bit into a ring of recent output, tagging each byte as
 * known, inferred or unknown. A caller sets up with restartAt and setBase, then startAtHeader or
 * startInBlock, and calls run repeatedly. run drives header() for block headers and decode() for
 * Huffman symbols, and writes every output byte through put. A generation counter stamps each ring
 * slot, so a restart makes all earlier slots count as not known without clearing the ring. Bits
 * before m_sureFrom yield unknown bytes, and unknown bytes carry an origin so that later copies of
 * them can share an inferred value.
 */
#include "Inflater.h"

#include "ParseCheck.h"

#include <algorithm>

namespace cindervale::unpack {

namespace {

// Length symbol 257+i means kLengthBase[i] plus kLengthExtra[i] extra bits. For example, symbol
// 265 is base 11 with 1 extra bit, giving 11 or 12; symbol 285 is exactly 258.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance code c means kDistanceBase[c] plus kDistanceExtra[c] extra bits. For example, code 4 is
// base 5 with 1 extra bit, giving 5 or 6.
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header sends the 3-bit lengths of the code-length code, as deflate
// defines it.
constexpr std::uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Deflate's fixed codes for block type 1: literals 0–143 take 8 bits, 144–255 take 9, 256–279 take
// 7 and 280–287 take 8. All 30 distance codes take 5 bits, which fills only 30 of 32 slots, so
// both codes are assigned with allowIncomplete.
BlockCodes FixedCodes()
{
    BlockCodes codes;
    std::uint8_t lengths[288];
    std::fill(lengths, lengths + 144, std::uint8_t{8});
    std::fill(lengths + 144, lengths + 256, std::uint8_t{9});
    std::fill(lengths + 256, lengths + 280, std::uint8_t{7});
    std::fill(lengths + 280, lengths + 288, std::uint8_t{8});
    codes.literals.assign(lengths, 288, true);
    std::fill(lengths, lengths + 30, std::uint8_t{5});
    codes.distances.assign(lengths, 30, true);
    return codes;
}

// Built once at static initialisation and copied into m_codes for every fixed block.
const BlockCodes kFixed = FixedCodes();

} // namespace

// Builds a canonical code: count holds the codes per length, and symbol lists the symbols ordered
// by length and then by value. left tracks unused codes per length and going negative means
// oversubscribed. For lengths {1,2,2}, left goes 1→1→0, so the code is complete.
bool HuffmanCode::assign(const std::uint8_t* lengths, unsigned n, bool allowIncomplete)
{
    count.fill(0);
    for (unsigned i = 0; i < n; ++i)
        ++count[lengths[i]];
    // Length 0 marks an unused symbol, so it takes no code.
    count[0] = 0;
    int left = 1;
    unsigned longest = 0;
    for (unsigned length = 1; length < 16; ++length) {
        left = 2 * left - count[length];
        if (left < 0)
            return false;
        if (count[length] != 0)
            longest = length;
    }
    // An incomplete code is accepted only when allowed, when it is empty (longest 0), or when it
    // holds a single one-bit code (longest 1).
    if (left > 0 && !allowIncomplete && longest != 1 && longest != 0)
        return false;
    // offset[len] is the first index in symbol for codes of that length.
    std::array<std::uint16_t, 16> offset{};
    for (unsigned length = 1; length < 15; ++length)
        offset[length + 1] = static_cast<std::uint16_t>(offset[length] + count[length]);
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] != 0)
            symbol[offset[lengths[i]]++] = static_cast<std::uint16_t>(i);
    }
    return true;
}

Inflater::Inflater(std::span<const unsigned char> input)
    : m_input(input), m_bitCount(std::uint64_t{input.size()} * 8), m_ring(kRing), m_stamp(kRing, 0),
      m_inferredStamp(kRing, 0), m_origin(kRing, 0)
{}

// m_unsureBits must already be set by restartAt, since it fixes m_sureFrom here. Clearing
// m_lastDistance stops a match check from spanning the jump.
void Inflater::startAtHeader(std::uint64_t bit)
{
    m_bit = std::min(bit, m_bitCount);
    m_sureFrom = m_bit + m_unsureBits;
    m_lastDistance = 0;
    m_state = State::Header;
    m_last = false;
}

// Resumes inside a block with codes the caller supplies, without reading a header.
void Inflater::startInBlock(std::uint64_t bit, const BlockCodes& codes, bool last)
{
    m_bit = std::min(bit, m_bitCount);
    m_sureFrom = m_bit + m_unsureBits;
    m_lastDistance = 0;
    m_codes = codes;
    m_state = State::Huffman;
    m_last = last;
}

// Raising the generation voids every ring stamp made before. Positions below m_restart are read
// from the base, not the ring. Call this before startAtHeader or startInBlock.
void Inflater::restartAt(std::uint64_t position, std::uint64_t unsureBits) noexcept
{
    ++m_generation;
    m_unsureBits = unsureBits;
    m_position = position;
    m_restart = position;
}

// Both spans are cut to the shorter length, so every base byte has a known flag.
void Inflater::setBase(std::uint64_t start, std::span<const unsigned char> bytes,
                       std::span<const unsigned char> known)
{
    m_baseStart = start;
    m_base = bytes.subspan(0, std::min(bytes.size(), known.size()));
    m_baseKnown = known.subspan(0, m_base.size());
}

// Appends ring bytes [from, to) with known flags, where inferred bytes report 0. It refuses a
// range past the current position or more than kRing back, since the ring no longer holds such
// bytes.
bool Inflater::copyWindow(std::uint64_t from, std::uint64_t to, std::vector<unsigned char>& bytes,
                          std::vector<unsigned char>& known) const
{
    if (to > m_position || from > to || m_position - from > kRing)
        return false;
    for (std::uint64_t p = from; p < to; ++p) {
        const std::size_t slot = static_cast<std::size_t>(p % kRing);
        bytes.push_back(m_ring[slot]);
        known.push_back(m_stamp[slot] == m_generation ? 1 : 0);
    }
    return true;
}

// Reads LSB-first as deflate does: the first bit read becomes bit 0 of value. When too few bits
// remain it fails without moving m_bit.
bool Inflater::bits(unsigned count, std::uint32_t& value) noexcept
{
    if (m_bit > m_bitCount || m_bitCount - m_bit < count)
        return false;
    value = 0;
    for (unsigned i = 0; i < count; ++i, ++m_bit)
        value |= static_cast<std::uint32_t>((m_input[m_bit >> 3] >> (m_bit & 7)) & 1) << i;
    return true;
}

// Walks the canonical code one bit per length, reading the code MSB-first. first is the first code
// of the current length and index counts symbols of shorter lengths. With {1,2,2} over A, B, C,
// bits 1 then 1 make value 3 at length 2, so index 1 + (3−2) gives C. Returns -2 when input runs
// out (m_bit is left advanced) and -1 when no code matches.
int Inflater::decode(const HuffmanCode& code) noexcept
{
    int value = 0;
    int first = 0;
    int index = 0;
    for (unsigned length = 1; length < 16; ++length) {
        if (m_bit >= m_bitCount)
            return -2;
        value |= (m_input[m_bit >> 3] >> (m_bit & 7)) & 1;
        ++m_bit;
        const int count = code.count[length];
        if (value - count < first)
            return code.symbol[static_cast<std::size_t>(index + (value - first))];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

// Parses one block header. Limit means it succeeded and the state now selects the block body.
// Running out of input rewinds to the header's first bit, so a later call rereads it all.
Inflater::Status Inflater::header()
{
    const std::uint64_t start = m_bit;
    const auto outOfInput = [&] {
        m_bit = start;
        return Status::Input;
    };
    ++m_work;
    ++m_blocks;
    m_blockStart = m_position;
    std::uint32_t fields = 0;
    if (!bits(3, fields))
        return outOfInput();
    m_last = (fields & 1) != 0;
    const std::uint32_t type = fields >> 1;
    if (type == 0) {
        // A stored block skips to the next byte boundary before its LEN and NLEN.
        m_bit = (m_bit + 7) & ~std::uint64_t{7};
        std::uint32_t length = 0;
        std::uint32_t complement = 0;
        if (!bits(16, length) || !bits(16, complement))
            return outOfInput();
        if ((length ^ 0xFFFF) != complement)
            return Status::Error;
        m_stored = length;
        m_state = State::Stored;
        return Status::Limit;
    }
    if (type == 1) {
        m_codes = kFixed;
        m_state = State::Huffman;
        return Status::Limit;
    }
    if (type == 3)
        return Status::Error;
    std::uint32_t literalCount = 0;
    std::uint32_t distanceCount = 0;
    std::uint32_t codeCount = 0;
    if (!bits(5, literalCount) || !bits(5, distanceCount) || !bits(4, codeCount))
        return outOfInput();
    literalCount += 257;
    distanceCount += 1;
    codeCount += 4;
    if (literalCount > 286 || distanceCount > 30)
        return Status::Error;
    // Room for the largest total, 286 + 30 = 316 lengths.
    std::uint8_t lengths[320] = {};
    for (std::uint32_t i = 0; i < codeCount; ++i) {
        std::uint32_t length = 0;
        if (!bits(3, length))
            return outOfInput();
        lengths[kLengthOrder[i]] = static_cast<std::uint8_t>(length);
    }
    HuffmanCode lengthCode;
    // The code of the code lengths must be complete.
    {
        std::uint8_t copy[19];
        std::copy(lengths, lengths + 19, copy);
        if (!lengthCode.assign(copy, 19, false))
            return Status::Error;
        // assign still lets a lone one-bit code through, so completeness is checked again here.
        int left = 1;
        for (unsigned length = 1; length < 16; ++length)
            left = 2 * left - lengthCode.count[length];
        if (left != 0)
            return Status::Error;
    }
    // The first 19 entries held the code-length-code lengths and must be zero before reuse; the
    // rest are still zero.
    std::fill(lengths, lengths + 19, std::uint8_t{0});
    const std::uint32_t total = literalCount + distanceCount;
    for (std::uint32_t i = 0; i < total;) {
        ++m_work;
        const int symbol = decode(lengthCode);
        if (symbol == -2)
            return outOfInput();
        if (symbol < 0)
            return Status::Error;
        if (symbol < 16) {
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        std::uint32_t repeat = 0;
        // Symbol 16 repeats the previous length 3–6 times, 17 writes 3–10 zeros and 18 writes
        // 11–138 zeros, since value stays 0 for them.
        if (symbol == 16) {
            if (i == 0)
                return Status::Error;
            value = lengths[i - 1];
            if (!bits(2, repeat))
                return outOfInput();
            repeat += 3;
        } else if (symbol == 17) {
            if (!bits(3, repeat))
                return outOfInput();
            repeat += 3;
        } else {
            if (!bits(7, repeat))
                return outOfInput();
            repeat += 11;
        }
        // A run may cross from literal into distance lengths, but it may not go past their total.
        if (i + repeat > total)
            return Status::Error;
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
    }
    if (lengths[256] == 0)
        return Status::Error; // no end-of-block code
    if (!m_codes.literals.assign(lengths, literalCount, false) ||
        !m_codes.distances.assign(lengths + literalCount, distanceCount, false))
        return Status::Error;
    m_state = State::Huffman;
    return Status::Limit;
}

// Positions before m_restart come from the base. Later ones come from the ring and count as known
// only if stamped in this generation.
bool Inflater::byteAt(std::uint64_t position, unsigned char& byte) const noexcept
{
    if (position < m_restart) {
        if (position < m_baseStart || position - m_baseStart >= m_base.size())
            return false;
        const std::size_t at = static_cast<std::size_t>(position - m_baseStart);
        byte = m_base[at];
        return m_baseKnown[at] != 0;
    }
    const std::size_t slot = static_cast<std::size_t>(position % kRing);
    byte = m_ring[slot];
    return m_stamp[slot] == m_generation;
}

// After a copy, counts in m_longer each case where the next byte equals the byte at the same
// distance, meaning the copy could have been one byte longer. m_lastDistance is cleared so each
// copy is checked once.
void Inflater::checkLastMatch(unsigned char next, bool known) noexcept
{
    if (m_lastDistance == 0)
        return;
    unsigned char after = 0;
    if (known && m_lastDistance <= m_position && byteAt(m_position - m_lastDistance, after) &&
        after == next) {
        ++m_longer;
    }
    m_lastDistance = 0;
}

// Known and inferred bytes get the current generation in their own stamp array and 0 in the other.
// origin is kept so that later copies of an unknown byte carry it forward. m_origins records the
// origin only for unknown bytes.
void Inflater::put(unsigned char byte, unsigned char state, std::uint64_t origin,
                   std::vector<unsigned char>& bytes, std::vector<unsigned char>& knownOut) noexcept
{
    const std::size_t slot = static_cast<std::size_t>(m_position % kRing);
    m_ring[slot] = byte;
    m_stamp[slot] = state == kKnown ? m_generation : 0;
    m_inferredStamp[slot] = state == kInferred ? m_generation : 0;
    m_origin[slot] = origin;
    ++m_position;
    bytes.push_back(byte);
    knownOut.push_back(state);
    if (m_origins != nullptr)
        m_origins->push_back(state == kUnknown ? origin : kNoOrigin);
}

// An origin with a value in m_inferred is emitted as inferred; otherwise it is emitted as an
// unknown 0.
void Inflater::putUnknown(std::uint64_t origin, std::vector<unsigned char>& bytes,
                          std::vector<unsigned char>& knownOut) noexcept
{
    if (m_inferred != nullptr) {
        const auto found = m_inferred->find(origin);
        if (found != m_inferred->end())
            return put(found->second, kInferred, origin, bytes, knownOut);
    }
    put(0, kUnknown, origin, bytes, knownOut);
}

// Decodes until limit more bytes are appended. A copy can overshoot by up to 257 bytes, since the
// goal is checked only between symbols. Returns End after the last block, Input with m_bit back at
// the symbol's start, Error on invalid data, and Limit once the goal is reached.
Inflater::Status Inflater::run(std::size_t limit, std::vector<unsigned char>& bytes,
                               std::vector<unsigned char>& known)
{
    const std::size_t goal = bytes.size() + limit;
    while (bytes.size() < goal) {
        switch (m_state) {
        case State::Done:
            return Status::End;
        case State::Header: {
            const Status status = header();
            if (status != Status::Limit)
                return status;
            break;
        }
        case State::Stored: {
            if (m_stored == 0) {
                m_state = m_last ? State::Done : State::Header;
                break;
            }
            if (m_bit >= m_bitCount)
                return Status::Input;
            ++m_work;
            if (m_observer != nullptr)
                m_observer->stored(m_bit, m_position, m_input[m_bit >> 3]);
            // A stored byte before m_sureFrom is its own origin, marked with kUnsureOrigin.
            if (m_bit >= m_sureFrom)
                put(m_input[m_bit >> 3], kKnown, kNoOrigin, bytes, known);
            else
                putUnknown(m_position | kUnsureOrigin, bytes, known);
            m_bit += 8;
            --m_stored;
            break;
        }
        case State::Huffman: {
            const std::uint64_t start = m_bit;
            ++m_work;
            const int symbol = decode(m_codes.literals);
            if (symbol == -2) {
                m_bit = start;
                return Status::Input;
            }
            if (symbol < 0)
                return Status::Error;
            // Sureness is judged by the symbol's first bit, so a code straddling m_sureFrom counts
            // as unsure.
            const bool sure = start >= m_sureFrom;
            if (symbol < 256) {
                if (m_observer != nullptr)
                    m_observer->literal(start, m_position, static_cast<unsigned char>(symbol));
                checkLastMatch(static_cast<unsigned char>(symbol), sure);
                if (sure)
                    put(static_cast<unsigned char>(symbol), kKnown, kNoOrigin, bytes, known);
                else
                    putUnknown(m_position | kUnsureOrigin, bytes, known);
                break;
            }
            if (symbol == 256) {
                if (m_observer != nullptr)
                    m_observer->blockEnd();
                m_lastDistance = 0;
                m_state = m_last ? State::Done : State::Header;
                break;
            }
            if (symbol > 285)
                return Status::Error;
            std::uint32_t extra = 0;
            if (!bits(kLengthExtra[symbol - 257], extra)) {
                m_bit = start;
                return Status::Input;
            }
            const std::uint32_t length = kLengthBase[symbol - 257] + extra;
            const int code = decode(m_codes.distances);
            if (code == -2) {
                m_bit = start;
                return Status::Input;
            }
            if (code < 0 || code > 29)
                return Status::Error;
            if (!bits(kDistanceExtra[code], extra)) {
                m_bit = start;
                return Status::Input;
            }
            const std::uint32_t distance = kDistanceBase[code] + extra;
            // A distance reaching before position 0 of the output is invalid.
            if (distance > m_position)
                return Status::Error; // before the start of the output
            m_work += length;
            if (m_observer != nullptr)
                m_observer->copy(start, m_position, length, distance);
            for (std::uint32_t i = 0; i < length; ++i) {
                const std::uint64_t from = m_position - distance;
                // Only a copy's first byte completes the check on the previous match.
                if (i == 0 && m_lastDistance != 0) {
                    unsigned char first = 0;
                    const bool firstKnown = byteAt(from, first);
                    checkLastMatch(first, sure && firstKnown);
                }
                // A byte of an unsure symbol is its own origin: its value is not known to be a copy.
                if (!sure) {
                    putUnknown(m_position | kUnsureOrigin, bytes, known);
                    continue;
                }
                // A source before the restart is read from the base when known; otherwise its
                // position becomes the origin.
                if (from < m_restart) {
                    const bool inBase = from >= m_baseStart && from - m_baseStart < m_base.size();
                    const std::size_t at = inBase ? static_cast<std::size_t>(from - m_baseStart) : 0;
                    if (inBase && m_baseKnown[at] != 0)
                        put(m_base[at], kKnown, kNoOrigin, bytes, known);
                    else
                        putUnknown(from, bytes, known);
                    continue;
                }
                // A source in the ring passes on a known or inferred value, or else its slot's
                // origin.
                const std::size_t slot = static_cast<std::size_t>(from % kRing);
                if (m_stamp[slot] == m_generation)
                    put(m_ring[slot], kKnown, kNoOrigin, bytes, known);
                else if (m_inferredStamp[slot] == m_generation)
                    put(m_ring[slot], kInferred, kNoOrigin, bytes, known);
                else
                    putUnknown(m_origin[slot], bytes, known);
            }
            // A 258-byte copy is already the longest possible, so it is never checked for
            // extension.
            m_lastDistance = length < 258 ? distance : 0;
            break;
        }
        }
    }
    return Status::Limit;
}

} // namespace cindervale::unpack
