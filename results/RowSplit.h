#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The results store's row split: a run of words with exactly one space between two of them,
// cut at its spaces. The scalar loop is built everywhere so that it is tested everywhere; the
// store picks by the kernel level chosen (KernelChoice.h).
namespace cindervale::results::row_split {

// Calls row(start, size) for each word of run[0, size), in order; once with (0, 0) when size is 0.
template <class Row> void SplitScalar(const char* run, std::size_t size, Row&& row)
{
    std::size_t start = 0;
    for (std::size_t at = 0; at < size; ++at) {
        if (run[at] == ' ') {
            row(start, at - start);
            start = at + 1;
        }
    }
    row(start, size - start);
}

#if defined(__SSE2__)
// As SplitScalar, sixteen bytes at a time. Reads up to 15 bytes past run + size, which must be
// readable (the store's chunks keep spare bytes for it); what they hold does not matter.
template <class Row> void SplitSse2(const char* run, std::size_t size, Row&& row)
{
    std::size_t start = 0;
    const __m128i spaces = _mm_set1_epi8(' ');
    for (std::size_t offset = 0; offset < size; offset += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + offset));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spaces)));
        if (size - offset < 16)
            mask &= (1u << (size - offset)) - 1;
        while (mask != 0) {
            const std::size_t at = offset + static_cast<std::size_t>(__builtin_ctz(mask));
            row(start, at - start);
            start = at + 1;
            mask &= mask - 1;
        }
    }
    row(start, size - start);
}
#endif

} // namespace cindervale::results::row_split
