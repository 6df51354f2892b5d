// The kernel with SSSE3's byte shuffle; this file alone is compiled with -mssse3 and runs
// only where the processor has it (SieveWordsInPlace checks).
#include "WordKernel.h"

#include "WordKernelParts.h"

#include <tmmintrin.h>

namespace cindervale {

using namespace kernel_parts;

namespace {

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
