// The kernel 64 characters at a time with AVX-512: the byte classes come out as bit masks and
// VBMI2's byte compress packs the kept bytes in one step. This file alone is compiled for
// AVX-512 (F, BW, VBMI2) and POPCNT, and runs only where the processor has them (BestChunk
// checks).
#include "WordKernel.h"

#include "WordKernelAvx512Blocks.h"

namespace cindervale {

using namespace kernel_parts;

namespace {

struct ByteCompress
{
    static void Store(unsigned char* out, __m512i v, std::uint64_t keep) noexcept
    {
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(_cvtu64_mask64(keep), v));
    }
};

} // namespace

namespace kernel {

void ChunkAvx512(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept
{
    Blocks64Chunk<ByteCompress>(state, in, count, layout);
}

} // namespace kernel

} // namespace cindervale
