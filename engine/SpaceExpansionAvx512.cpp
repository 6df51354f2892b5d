// ExpandSpaces with AVX-512: VBMI2's byte expand opens the gap after each space in one step.
// This file alone is compiled for AVX-512 (F, BW, VBMI2) with BMI2 and POPCNT, and runs only
// where the processor has them (ExpandSpaces checks).
#include "SpaceExpansion.h"

#include <cstdint>
#include <immintrin.h>

namespace cindervale {

char* ExpandSpacesAvx512(const char* in, std::size_t n, char first, char second, char* out) noexcept
{
    const __m512i space = _mm512_set1_epi8(' ');
    const __m512i firstByte = _mm512_set1_epi8(first);
    const __m512i secondByte = _mm512_set1_epi8(second);
    constexpr std::uint64_t kEven = 0x5555555555555555u;
    constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAAu;
    // Thirty-two bytes a step, so that even a block of spaces alone fits one 64-byte vector; the
    // last, shorter block is loaded and stored under a mask, so nothing is read or written
    // outside the text and its output.
    for (std::size_t done = 0; done < n; done += 32) {
        const std::size_t count = n - done < 32 ? n - done : 32;
        const __m512i block = _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t{0}, count), in + done);
        const __mmask64 isSpace = _mm512_cmpeq_epi8_mask(block, space); // 0 past count: zeros
        const std::uint64_t spaces = _cvtmask64_u64(isSpace);
        const __m512i replaced = _mm512_mask_blend_epi8(isSpace, block, firstByte);
        // Two slots per input byte, the byte's own and, after a space, one for the second
        // separator byte; the taken slots in order are the output. The even ones among them are
        // where the bytes go.
        const std::uint64_t slots = _bzhi_u64(kEven, 2 * count) | _pdep_u64(spaces, kOdd);
        const std::uint64_t bytesAt = _pext_u64(kEven, slots);
        const std::size_t length = count + static_cast<std::size_t>(__builtin_popcountll(spaces));
        const __m512i expanded = _mm512_mask_expand_epi8(secondByte, _cvtu64_mask64(bytesAt), replaced);
        _mm512_mask_storeu_epi8(out, _cvtu64_mask64(_bzhi_u64(~std::uint64_t{0}, length)), expanded);
        out += length;
    }
    return out;
}

} // namespace cindervale
