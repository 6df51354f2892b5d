// The kernel 64 characters at a time with AVX-512 F and BW, for processors without VBMI2's byte
// compress: the classes come out as bit masks as in the VBMI2 variant, and the kept bytes are
// packed by the byte shuffle, an 8-byte eighth at a time. (Widening each 16-byte quarter to 32-bit
// lanes for F's 32-bit compress took longer: those steps all queue for one execution port.) This
// file alone is compiled for AVX-512 F and BW and POPCNT, and runs only where the processor has
// them (BestChunk checks).
#include "WordKernel.h"

#include "WordKernelAvx512Blocks.h"

namespace cindervale {

using namespace kernel_parts;

namespace {

// Each 8-byte eighth packed by the byte shuffle from kPack, as the AVX2 variant does with
// quarters; the high half of each 16-byte lane is stored straight from the register. (The
// zero-masked extracts: GCC 12 warns of the plain ones' undefined source.)
struct ShuffleCompress
{
    static void Lane(unsigned char* out, __m128i lane, std::uint64_t keep, std::uint64_t below) noexcept
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + PopCount64(keep & below)), lane);
        _mm_storeh_pd(reinterpret_cast<double*>(out + PopCount64(keep & (below << 8 | 0xFF))),
                      _mm_castsi128_pd(lane));
    }

    static void Store(unsigned char* out, __m512i v, std::uint64_t keep) noexcept
    {
        if (keep == ~std::uint64_t{0}) {
            _mm512_storeu_si512(out, v);
            return;
        }
        const auto eighth = [keep](int i) { return static_cast<long long>(kPack[(keep >> (8 * i)) & 0xFF]); };
        const long long high = 0x0808080808080808LL;
        const __m512i shuffle = _mm512_add_epi8(_mm512_set_epi64(eighth(7), eighth(6), eighth(5), eighth(4),
                                                                 eighth(3), eighth(2), eighth(1), eighth(0)),
                                                _mm512_set_epi64(high, 0, high, 0, high, 0, high, 0));
        const __m512i packed = _mm512_shuffle_epi8(v, shuffle);
        Lane(out, _mm512_maskz_extracti32x4_epi32(0xF, packed, 0), keep, 0);
        Lane(out, _mm512_maskz_extracti32x4_epi32(0xF, packed, 1), keep, 0xFFFF);
        Lane(out, _mm512_maskz_extracti32x4_epi32(0xF, packed, 2), keep, 0xFFFFFFFF);
        Lane(out, _mm512_maskz_extracti32x4_epi32(0xF, packed, 3), keep, 0xFFFFFFFFFFFF);
    }
};

} // namespace

namespace kernel {

void ChunkAvx512Bw(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept
{
    Blocks64Chunk<ShuffleCompress>(state, in, count, layout);
}

} // namespace kernel

} // namespace cindervale
