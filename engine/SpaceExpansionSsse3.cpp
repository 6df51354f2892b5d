// ExpandSpaces with SSSE3's byte shuffle; this file alone is compiled with -mssse3 and runs
// only where the processor has it (ExpandSpaces checks).
#include "SpaceExpansion.h"

#include <array>
#include <cstdint>
#include <tmmintrin.h>

namespace cindervale {

namespace {

struct Expansion
{
    std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
    std::array<std::uint8_t, 256> length{};
};

// For each 8-bit space mask, the shuffle that copies an 8-byte half in order and follows each
// space (already turned into the first separator byte) with byte 8, which holds the second.
constexpr Expansion MakeExpansion()
{
    Expansion table;
    for (std::uint32_t mask = 0; mask < 256; ++mask) {
        std::uint8_t slot = 0;
        for (std::uint8_t i = 0; i < 8; ++i) {
            table.shuffle[mask][slot++] = i;
            if ((mask >> i) & 1u)
                table.shuffle[mask][slot++] = 8;
        }
        while (slot < 16)
            table.shuffle[mask][slot++] = 0x80; // zero: written past the end, never kept
        table.length[mask] = 0;
        for (std::uint8_t i = 0; i < 8; ++i)
            table.length[mask] = static_cast<std::uint8_t>(table.length[mask] + 1 + ((mask >> i) & 1u));
    }
    return table;
}
constexpr Expansion kExpansion = MakeExpansion();

inline char* ExpandHalf(__m128i half, std::uint32_t mask, char* out) noexcept
{
    const __m128i shuffle =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpansion.shuffle[mask].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(half, shuffle));
    return out + kExpansion.length[mask];
}

} // namespace

char* ExpandSpacesSsse3(const char* in, std::size_t n, char first, char second, char* out) noexcept
{
    const char* const end = in + n;
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i firstByte = _mm_set1_epi8(first);
    const __m128i secondAt8 = _mm_set_epi64x(0, static_cast<unsigned char>(second));
    for (; in + 16 <= end; in += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i isSpace = _mm_cmpeq_epi8(block, space);
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(isSpace));
        const __m128i replaced =
            _mm_or_si128(_mm_andnot_si128(isSpace, block), _mm_and_si128(isSpace, firstByte));
        // Each half in the low 8 bytes, the second separator byte in byte 8.
        const __m128i low = _mm_unpacklo_epi64(replaced, secondAt8);
        const __m128i high = _mm_unpackhi_epi64(replaced, _mm_slli_si128(secondAt8, 8));
        out = ExpandHalf(low, mask & 0xFF, out);
        out = ExpandHalf(high, mask >> 8, out);
    }
    return ExpandSpacesScalar(in, static_cast<std::size_t>(end - in), first, second, out);
}

} // namespace cindervale
