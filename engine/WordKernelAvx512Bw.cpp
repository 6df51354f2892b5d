// The kernel 64 characters at a time with AVX-512 F and BW, for processors without VBMI2's byte
// compress: the classes come out as bit masks as in the VBMI2 variant, and the kept bytes of each
// 8-byte eighth are moved to its front by the byte shuffle, the eight stored one after the other.
// This file alone is compiled for AVX-512 F and BW and POPCNT, and runs only where the processor
// has them (BestChunk checks).
#include "WordKernel.h"

#include "WordKernelAvx512Blocks.h"

#include <array>

namespace cindervale {

using namespace kernel_parts;

namespace {

// For each 4-bit keep mask, the indices of its kept bytes in order in the low bytes of a 32-bit
// lane, the rest zero.
constexpr std::array<std::uint32_t, 16> MakeNibblePackTable()
{
    std::array<std::uint32_t, 16> table{};
    for (std::uint32_t mask = 0; mask < 16; ++mask) {
        unsigned slot = 0;
        for (std::uint32_t bit = 0; bit < 4; ++bit) {
            if ((mask >> bit) & 1u)
                table[mask] |= bit << (8 * slot++);
        }
    }
    return table;
}

// For each 4-bit keep mask, the bits its kept bytes take (8 each).
constexpr std::array<std::uint32_t, 16> MakeNibbleBitsTable()
{
    std::array<std::uint32_t, 16> table{};
    for (std::uint32_t mask = 0; mask < 16; ++mask)
        table[mask] = 8 * (((mask >> 0) & 1u) + ((mask >> 1) & 1u) + ((mask >> 2) & 1u) + ((mask >> 3) & 1u));
    return table;
}

alignas(64) constexpr std::array<std::uint32_t, 16> kNibblePack = MakeNibblePackTable();
alignas(64) constexpr std::array<std::uint32_t, 16> kNibbleBits = MakeNibbleBitsTable();

// The shuffle is worked out in registers rather than gathered from kPack a byte of the mask at a
// time (as the AVX2 variant does; here that took a fifth longer): each eighth's mask is split in
// two halves, whose indices come from kNibblePack by a 32-bit permute, and the upper half's are
// moved up past the lower half's kept bytes by a shift. There is no branch for a block kept
// whole: it is rare at 64 characters, and mispredicted when it comes.
// (The zero-masked forms throughout: GCC 12 warns of the plain ones' undefined sources.)
struct ShuffleCompress
{
    // Lane's two eighths to out + the kept bytes before them; below masks the bits of the
    // lanes before it.
    static void StoreLane(unsigned char* out, __m128i lane, std::uint64_t keep, std::uint64_t below) noexcept
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + PopCount64(keep & below)), lane);
        // The high half straight from the register, as in the AVX2 variant.
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + PopCount64(keep & (below << 8 | 0xFF))),
                      _mm_castsi128_ps(lane));
    }

    static void Store(unsigned char* out, __m512i v, std::uint64_t keep) noexcept
    {
        const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFF);
        // Eighth i's 8-bit mask in 64-bit lane i, its lower half in the lane's low 32 bits and its
        // upper half in the high 32.
        const __m512i eighths =
            _mm512_and_si512(_mm512_maskz_srlv_epi64(0xFF, _mm512_set1_epi64(static_cast<long long>(keep)),
                                                     _mm512_set_epi64(56, 48, 40, 32, 24, 16, 8, 0)),
                             _mm512_set1_epi64(0xFF));
        const __m512i halves =
            _mm512_or_si512(_mm512_and_si512(eighths, _mm512_set1_epi64(0xF)),
                            _mm512_maskz_slli_epi64(0xFF, _mm512_maskz_srli_epi64(0xFF, eighths, 4), 32));
        // The upper half's indices count from byte 4 of the eighth.
        const __m512i indices = _mm512_add_epi32(
            _mm512_maskz_permutexvar_epi32(0xFFFF, halves, _mm512_load_si512(kNibblePack.data())),
            _mm512_set1_epi64(0x0404040400000000LL));
        const __m512i lowerBits = _mm512_and_si512(
            _mm512_maskz_permutexvar_epi32(0xFFFF, halves, _mm512_load_si512(kNibbleBits.data())), low32);
        const __m512i eighthShuffle = _mm512_or_si512(
            _mm512_and_si512(indices, low32),
            _mm512_maskz_sllv_epi64(0xFF, _mm512_maskz_srli_epi64(0xFF, indices, 32), lowerBits));
        // The shuffle works per 16-byte lane: the upper eighth of each counts from byte 8.
        const long long upper = 0x0808080808080808LL;
        const __m512i shuffle =
            _mm512_add_epi8(eighthShuffle, _mm512_set_epi64(upper, 0, upper, 0, upper, 0, upper, 0));
        const __m512i packed = _mm512_shuffle_epi8(v, shuffle);
        StoreLane(out, _mm512_maskz_extracti32x4_epi32(0xF, packed, 0), keep, 0);
        StoreLane(out, _mm512_maskz_extracti32x4_epi32(0xF, packed, 1), keep, 0xFFFF);
        StoreLane(out, _mm512_maskz_extracti32x4_epi32(0xF, packed, 2), keep, 0xFFFFFFFF);
        StoreLane(out, _mm512_maskz_extracti32x4_epi32(0xF, packed, 3), keep, 0xFFFFFFFFFFFF);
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
