// The kernel with SSSE3's byte shuffle; this file alone is compiled with -mssse3 and runs
// only where the processor has it (SieveWordsInPlace checks).
#include "WordKernel.h"

#include "WordKernelParts.h"

#include <tmmintrin.h>

namespace cindervale {

using namespace kernel_parts;

namespace {

// For each 8-bit keep mask, the shuffle that moves the kept bytes of an 8-byte half to its
// front, in order.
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

struct ShuffleCompact
{
    static void Store(unsigned char* out, __m128i v, std::uint32_t keep) noexcept
    {
        const std::uint32_t low = keep & 0xFF;
        const std::uint32_t high = keep >> 8;
        const __m128i shuffle = _mm_add_epi8(
            _mm_set_epi64x(static_cast<long long>(kPack[high]), static_cast<long long>(kPack[low])),
            _mm_set_epi64x(0x0808080808080808LL, 0));
        const __m128i packed = _mm_shuffle_epi8(v, shuffle);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + PopCount8(low)),
                         _mm_unpackhi_epi64(packed, packed));
    }
};

} // namespace

namespace kernel {

void ChunkSsse3(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept
{
    BlocksChunk<ShuffleCompact>(state, in, count, layout);
}

} // namespace kernel

} // namespace cindervale
