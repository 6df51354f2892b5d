#pragma once

// The AVX-512 kernels' loops, 64 characters a step: the byte classes come out as bit masks (BW),
// and a Compact puts the kept bytes in order. Included only by the AVX-512 variants' sources,
// each compiled for its own instruction sets; internal linkage, as in WordKernelParts.h.

#include "WordKernelParts.h"

#include <immintrin.h>

namespace cindervale::kernel_parts {
namespace {

inline std::uint64_t PopCount64(std::uint64_t mask) noexcept
{
    return static_cast<std::uint64_t>(__builtin_popcountll(mask));
}

// Sixty-four characters (one byte each) through the sieve and the collapse, as Block16 does for
// sixteen. Compact::Store writes the bytes of v whose bit is set in keep, in order, to out (up to
// 64 bytes written).
template <class Compact> inline void Block64(__m512i v, SieveState& state) noexcept
{
    const __mmask64 isDigit =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    const __mmask64 isLetter = _mm512_cmplt_epu8_mask(
        _mm512_sub_epi8(_mm512_or_si512(v, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a')),
        _mm512_set1_epi8(26));
    const std::uint64_t alnum = _cvtmask64_u64(_kor_mask64(isDigit, isLetter));
    const std::uint64_t space = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')));
    const std::uint64_t kept = alnum | space;
    if (kept == 0)
        return; // nothing kept: the state carries over unchanged

    // As in Block16. A mark past the last position falls out of the 64 bits: the next block
    // gets it through afterAlnum.
    const std::uint64_t dropped = ~kept;
    const std::uint64_t marks = (alnum << 1) | state.afterAlnum;
    const std::uint64_t nextKept = (marks & ~dropped) | (((marks & dropped) + dropped) & ~dropped);
    const std::uint64_t spacesKept = space & nextKept;
    const std::uint64_t keep = alnum | spacesKept;
    state.afterAlnum = alnum > space; // the class of the highest kept bit

    Compact::Store(state.out + state.length, v, keep);
    state.length += PopCount64(keep);
    state.spaces += PopCount64(spacesKept);
}

template <class Compact>
inline void Blocks64Ansi(const unsigned char* in, std::size_t count, SieveState& state) noexcept
{
    std::size_t i = 0;
    SieveState local = state;
    // In place: the output is never past the block being read, which is already loaded.
    for (; i + 64 <= count; i += 64)
        Block64<Compact>(_mm512_loadu_si512(in + i), local);
    ScalarAnsi(in + i, count - i, local);
    state = local;
}

template <class Compact>
inline void Blocks64Utf16(const unsigned char* in, std::size_t units, bool bigEndian,
                          SieveState& state) noexcept
{
    std::size_t k = 0;
    SieveState local = state;
    // The pack works per 16-byte lane, so its 8-byte quarters come out as first and second by
    // turns; this puts them back in order.
    const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
    for (; k + 64 <= units; k += 64) {
        __m512i first = _mm512_loadu_si512(in + 2 * k);
        __m512i second = _mm512_loadu_si512(in + 2 * k + 64);
        if (bigEndian) {
            first = _mm512_or_si512(_mm512_slli_epi16(first, 8), _mm512_srli_epi16(first, 8));
            second = _mm512_or_si512(_mm512_slli_epi16(second, 8), _mm512_srli_epi16(second, 8));
        }
        // As in BlocksUtf16: a unit that is not ASCII becomes 0x00 or 0xFF, which is dropped.
        // (The zero-masked form: GCC 12 warns of the plain one's undefined source.)
        Block64<Compact>(_mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(first, second)),
                         local);
    }
    ScalarUtf16(in + 2 * k, units - k, bigEndian ? 1 : 0, local);
    state = local;
}

template <class Compact>
inline void Blocks64Chunk(SieveState& state, const unsigned char* in, std::size_t count,
                          TextLayout layout) noexcept
{
    ChunkByLayout(state, in, count, layout, Blocks64Ansi<Compact>, Blocks64Utf16<Compact>);
}

} // namespace
} // namespace cindervale::kernel_parts
