/*
 * Rewrites text so that each space becomes a one- or two-byte separator. SpacesToSeparators
 * chooses by separator size. ExpandSpaces dispatches to the widest variant the chosen kernel level
 * allows, falling back to scalar. ReplaceSpaces keeps its own SSE2 loop with a scalar tail.
 */
#include "SpaceExpansion.h"

#include "KernelChoice.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cindervale {

// Writes one byte per non-space and two per space, never past the returned end.
char* ExpandSpacesScalar(const char* in, std::size_t n, char first, char second, char* out) noexcept
{
    for (const char* end = in + n; in < end; ++in) {
        if (*in == ' ') {
            out[0] = first;
            out[1] = second;
            out += 2;
        } else {
            *out++ = *in;
        }
    }
    return out;
}

#if defined(__SSE2__)
// Each stretch between two spaces is copied with one 16-byte load from the text and one store,
// so no step waits for the one before. A block is taken only while 32 bytes remain, so the
// loads stay inside the text.
char* ExpandSpacesSse2(const char* in, std::size_t n, char first, char second, char* out) noexcept
{
    const char* const end = in + n;
    const __m128i space = _mm_set1_epi8(' ');
    for (; in + 32 <= end; in += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, space)));
        std::size_t from = 0;
        while (spaces != 0) {
            const auto at = static_cast<std::size_t>(__builtin_ctz(spaces));
            // Stores 16 bytes from the start of the current stretch, but only the at - from bytes
            // before the space are kept; the rest is overwritten next. Example: a space at 2 with
            // from 0 keeps 2 bytes, adds the separator and sets from to 3.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from)));
            out += at - from;
            out[0] = first;
            out[1] = second;
            out += 2;
            from = at + 1;
            // Clears the lowest set bit, the space just handled.
            spaces &= spaces - 1;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from)));
        // Only the 16 - from bytes after the block's last space count.
        out += 16 - from;
    }
    return ExpandSpacesScalar(in, static_cast<std::size_t>(end - in), first, second, out);
}
#endif

char* ReplaceSpaces(const char* in, std::size_t n, char separator, char* out) noexcept
{
    const char* const end = in + n;
#if defined(__SSE2__)
    // One byte for one: the spaces are swapped for the separator sixteen at a time.
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i replacement = _mm_set1_epi8(separator);
    // Static, so the level is asked once, on the first call.
    static const bool vector = kernel::ChosenLevel() >= kernel::Level::Sse2;
    for (; vector && in + 16 <= end; in += 16, out += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i isSpace = _mm_cmpeq_epi8(block, space);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_or_si128(_mm_andnot_si128(isSpace, block), _mm_and_si128(isSpace, replacement)));
    }
#endif
    for (; in < end; ++in)
        *out++ = *in == ' ' ? separator : *in;
    return out;
}

char* SpacesToSeparators(const char* in, std::size_t n, const char* separator, std::size_t separatorSize,
                         char* out) noexcept
{
    // Any separator size other than 2 uses only separator[0].
    return separatorSize == 2 ? ExpandSpaces(in, n, separator[0], separator[1], out)
                              : ReplaceSpaces(in, n, separator[0], out);
}

char* ExpandSpaces(const char* in, std::size_t n, char first, char second, char* out) noexcept
{
    // The level is asked once. The variants are then tried from the widest down, each only when
    // compiled in.
    static const kernel::Level level = kernel::ChosenLevel();
#if defined(CINDERVALE_SPACES_AVX512)
    if (level >= kernel::Level::Avx512)
        return ExpandSpacesAvx512(in, n, first, second, out);
#endif
#if defined(CINDERVALE_SPACES_SSSE3)
    if (level >= kernel::Level::Ssse3)
        return ExpandSpacesSsse3(in, n, first, second, out);
#endif
#if defined(__SSE2__)
    if (level >= kernel::Level::Sse2)
        return ExpandSpacesSse2(in, n, first, second, out);
#endif
    return ExpandSpacesScalar(in, n, first, second, out);
}

} // namespace cindervale
