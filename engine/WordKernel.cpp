/*
 * Sieves a whole buffer of file bytes into its words. DetectLayout reads the size and the first
 * two bytes to choose ANSI or marked UTF-16. BestChunk picks the widest variant that the chosen
 * level allows and the processor runs. SieveWith runs that variant over the buffer once, and
 * Finish then trims a trailing space and counts the words. SieveWordsInPlace makes that pick only
 * once.
 */
#include "WordKernel.h"

#include "KernelChoice.h"
#include "WordKernelParts.h"

namespace cindervale {

using namespace kernel_parts;

namespace {

#if defined(__SSE2__)
// Without a byte shuffle, each byte is written and the write position moves on only for the
// kept ones: sixteen steps with no branch to mispredict.
struct Sse2Compact
{
    static void Store(unsigned char* out, __m128i v, std::uint32_t keep) noexcept
    {
        // A block kept whole goes out in one store, which is the same result as the loop below.
        if (keep == 0xFFFFu) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            return;
        }
        alignas(16) unsigned char lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
        std::size_t o = 0;
        // Each lane is written at o, and the next lane overwrites it unless it was kept. For keep
        // 0b101, lane 0 lands at out[0], lane 1 at out[1], and lane 2 overwrites out[1].
        for (unsigned i = 0; i < 16; ++i) {
            out[o] = lanes[i];
            o += (keep >> i) & 1u;
        }
    }
};
#endif

} // namespace

TextLayout DetectLayout(const unsigned char* bytes, std::size_t size) noexcept
{
    // A short or odd-sized buffer is ANSI even when it starts with a mark.
    if (size < 4 || size % 2 != 0)
        return TextLayout::Ansi;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE)
        return TextLayout::Utf16LittleEndian;
    if (bytes[0] == 0xFE && bytes[1] == 0xFF)
        return TextLayout::Utf16BigEndian;
    return TextLayout::Ansi;
}

namespace kernel {

void ChunkScalar(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept
{
    ScalarChunk(state, in, count, layout);
}

#if defined(__SSE2__)
void ChunkSse2(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept
{
    BlocksChunk<Sse2Compact>(state, in, count, layout);
}
#endif

#if defined(CINDERVALE_KERNEL_SSSE3)
bool HasSsse3() noexcept
{
    // The static means the processor is queried once per process.
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}
#endif

#if defined(CINDERVALE_KERNEL_AVX2)
bool HasAvx2() noexcept
{
    return Runs(Level::Avx2);
}
#endif

#if defined(CINDERVALE_KERNEL_AVX512BW)
bool HasAvx512Bw() noexcept
{
    return Runs(Level::Avx512Bw);
}
#endif

#if defined(CINDERVALE_KERNEL_AVX512)
bool HasAvx512() noexcept
{
    return Runs(Level::Avx512);
}
#endif

ChunkFunction BestChunk() noexcept
{
    // The checks run widest first, so the first variant both allowed and runnable wins; SSE2 needs
    // no runtime check once compiled in.
    const Level level = ChosenLevel();
#if defined(CINDERVALE_KERNEL_AVX512)
    if (level >= Level::Avx512 && HasAvx512())
        return &ChunkAvx512;
#endif
#if defined(CINDERVALE_KERNEL_AVX512BW)
    if (level >= Level::Avx512Bw && HasAvx512Bw())
        return &ChunkAvx512Bw;
#endif
#if defined(CINDERVALE_KERNEL_AVX2)
    if (level >= Level::Avx2 && HasAvx2())
        return &ChunkAvx2;
#endif
#if defined(CINDERVALE_KERNEL_SSSE3)
    if (level >= Level::Ssse3 && HasSsse3())
        return &ChunkSsse3;
#endif
#if defined(__SSE2__)
    if (level >= Level::Sse2)
        return &ChunkSse2;
#endif
    return &ChunkScalar;
}

SievedWords Finish(SieveState& state) noexcept
{
    // Push never writes a leading space or a run of them, so only a trailing one can remain. For
    // "ab cd " (6 bytes, 2 spaces) this leaves 5 bytes and 2 words.
    if (state.length != 0 && state.out[state.length - 1] == ' ') {
        --state.length;
        --state.spaces;
    }
    return {state.length, state.length == 0 ? 0 : state.spaces + 1};
}

SievedWords SieveWith(ChunkFunction chunk, unsigned char* bytes, std::size_t size) noexcept
{
    SieveState state;
    state.out = bytes;
    const TextLayout layout = DetectLayout(bytes, size);
    if (layout == TextLayout::Ansi)
        chunk(state, bytes, size, layout);
    else
        chunk(state, bytes + 2, size / 2 - 1, layout); // the mark is dropped
    return Finish(state);
}

} // namespace kernel

SievedWords SieveWordsInPlace(unsigned char* bytes, std::size_t size) noexcept
{
    // The static initialiser runs BestChunk once, even when first called from several threads.
    static const kernel::ChunkFunction best = kernel::BestChunk();
    return kernel::SieveWith(best, bytes, size);
}

} // namespace cindervale
