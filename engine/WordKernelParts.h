#pragma once

// The pieces the kernel's variants are made of. Included only by the kernel's own sources,
// which may be compiled for different instruction sets: everything here has internal linkage
// so that no variant ever picks up another's copy.

#include "WordKernel.h"

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cindervale::kernel_parts {
namespace {

constexpr std::uint32_t kAlnum = 1;
constexpr std::uint32_t kSpace = 2;

constexpr std::array<std::uint8_t, 256> MakeClassTable()
{
    std::array<std::uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = kAlnum;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[static_cast<std::size_t>(c)] = kAlnum;
    for (int c = 'a'; c <= 'z'; ++c)
        table[static_cast<std::size_t>(c)] = kAlnum;
    table[' '] = kSpace;
    return table;
}

// What the sieve keeps of each byte value: an ASCII letter or digit, the space, or nothing.
constexpr std::array<std::uint8_t, 256> kClass = MakeClassTable();

// One character of class cls through the sieve and the space collapse at once. A space is
// written only when the last kept character was a letter or digit, so no run of spaces and no
// leading space is ever written; a trailing one is taken back at the end (Finish). Characters
// the sieve drops leave the state alone: the text on both sides of them joins up. Every
// character is stored and only a kept one advances the length, so nothing branches;
// out[length] may be the very byte being read (in place).
inline void Push(SieveState& state, unsigned char c, std::uint32_t cls) noexcept
{
    const std::uint32_t alnum = cls & kAlnum;
    const std::uint32_t space = cls >> 1;
    const std::uint32_t spaceKept = space & state.afterAlnum;
    state.out[state.length] = c;
    state.length += alnum | spaceKept;
    state.spaces += spaceKept;
    state.afterAlnum = alnum | (state.afterAlnum & (space ^ 1u));
}

// The loops work on a local copy of the state: the bytes they store could otherwise alias
// it, and every step would reload it from memory.
inline void ScalarAnsi(const unsigned char* in, std::size_t count, SieveState& state) noexcept
{
    SieveState local = state;
    for (std::size_t i = 0; i < count; ++i)
        Push(local, in[i], kClass[in[i]]);
    state = local;
}

// units 2-byte units from in; the low byte of a unit is at in[lowByte].
inline void ScalarUtf16(const unsigned char* in, std::size_t units, std::size_t lowByte,
                        SieveState& state) noexcept
{
    const std::size_t highByte = 1 - lowByte;
    SieveState local = state;
    for (std::size_t k = 0; k < units; ++k) {
        const unsigned char low = in[2 * k + lowByte];
        const std::uint32_t isAscii = in[2 * k + highByte] == 0;
        Push(local, low, kClass[low] * isAscii);
    }
    state = local;
}

// One chunk in the given layout: ansi(in, count, state) or utf16(in, units, bigEndian, state),
// the loops every variant has.
template <class Ansi, class Utf16>
inline void ChunkByLayout(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout,
                          Ansi ansi, Utf16 utf16) noexcept
{
    switch (layout) {
    case TextLayout::Ansi:
        ansi(in, count, state);
        break;
    case TextLayout::Utf16LittleEndian:
        utf16(in, count, false, state);
        break;
    case TextLayout::Utf16BigEndian:
        utf16(in, count, true, state);
        break;
    }
}

inline void ScalarChunk(SieveState& state, const unsigned char* in, std::size_t count,
                        TextLayout layout) noexcept
{
    switch (layout) {
    case TextLayout::Ansi:
        ScalarAnsi(in, count, state);
        break;
    case TextLayout::Utf16LittleEndian:
        ScalarUtf16(in, count, 0, state);
        break;
    case TextLayout::Utf16BigEndian:
        ScalarUtf16(in, count, 1, state);
        break;
    }
}

#if defined(__SSE2__)

constexpr std::array<std::uint8_t, 256> MakePopCountTable()
{
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>((i & 1) + table[i / 2]);
    return table;
}
constexpr std::array<std::uint8_t, 256> kPopCount = MakePopCountTable();

// For each 8-bit keep mask, the byte shuffle that moves the kept bytes of an 8-byte group to its
// front, in order (the SSSE3 and AVX2 kernels pack with it).
constexpr std::array<std::uint64_t, 256> MakePackTable()
{
    std::array<std::uint64_t, 256> table{};
    for (std::uint32_t mask = 0; mask < 256; ++mask) {
        std::uint64_t shuffle = 0;
        unsigned slot = 0;
        for (std::uint32_t bit = 0; bit < 8; ++bit) {
            if ((mask >> bit) & 1u)
                shuffle |= std::uint64_t{bit} << (8 * slot++);
        }
        table[mask] = shuffle;
    }
    return table;
}
constexpr std::array<std::uint64_t, 256> kPack = MakePackTable();

inline std::uint32_t PopCount8(std::uint32_t mask) noexcept
{
    return kPopCount[mask & 0xFF];
}

// Sixteen characters (one byte each) through the sieve and the collapse. Compact writes the
// bytes of v whose bit is set in keep, in order, to out (it may write up to 16 bytes).
template <class Compact> inline void Block16(__m128i v, SieveState& state) noexcept
{
    const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(25)), letter);
    const __m128i isSpace = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    const auto alnum = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
    const auto space = static_cast<std::uint32_t>(_mm_movemask_epi8(isSpace));
    const std::uint32_t kept = alnum | space;
    if (kept == 0)
        return; // nothing kept: the state carries over unchanged

    // A space is written when the kept character before it is a letter or digit. Mark the
    // position after each letter or digit (and position 0 when the previous block ended on
    // one) and carry each mark across the dropped characters to the next kept one.
    const std::uint32_t dropped = ~kept & 0xFFFFu;
    const std::uint32_t marks = (alnum << 1) | state.afterAlnum;
    const std::uint32_t nextKept = (marks & ~dropped) | (((marks & dropped) + dropped) & ~dropped);
    const std::uint32_t spacesKept = space & nextKept;
    const std::uint32_t keep = alnum | spacesKept;
    state.afterAlnum = alnum > space; // the class of the highest kept bit

    Compact::Store(state.out + state.length, v, keep);
    state.length += PopCount8(keep) + PopCount8(keep >> 8);
    state.spaces += PopCount8(spacesKept) + PopCount8(spacesKept >> 8);
}

template <class Compact>
inline void BlocksAnsi(const unsigned char* in, std::size_t count, SieveState& state) noexcept
{
    std::size_t i = 0;
    SieveState local = state;
    // In place: the output is never past the block being read, which is already loaded.
    for (; i + 16 <= count; i += 16)
        Block16<Compact>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), local);
    ScalarAnsi(in + i, count - i, local);
    state = local;
}

template <class Compact>
inline void BlocksUtf16(const unsigned char* in, std::size_t units, bool bigEndian,
                        SieveState& state) noexcept
{
    std::size_t k = 0;
    SieveState local = state;
    for (; k + 16 <= units; k += 16) {
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k + 16));
        if (bigEndian) {
            first = _mm_or_si128(_mm_slli_epi16(first, 8), _mm_srli_epi16(first, 8));
            second = _mm_or_si128(_mm_slli_epi16(second, 8), _mm_srli_epi16(second, 8));
        }
        // Unsigned saturation keeps an ASCII unit as its byte and turns every other unit into
        // 0x00 or 0xFF, which the sieve drops, as it drops the unit.
        Block16<Compact>(_mm_packus_epi16(first, second), local);
    }
    ScalarUtf16(in + 2 * k, units - k, bigEndian ? 1 : 0, local);
    state = local;
}

template <class Compact>
inline void BlocksChunk(SieveState& state, const unsigned char* in, std::size_t count,
                        TextLayout layout) noexcept
{
    ChunkByLayout(state, in, count, layout, BlocksAnsi<Compact>, BlocksUtf16<Compact>);
}

#endif

} // namespace
} // namespace cindervale::kernel_parts
