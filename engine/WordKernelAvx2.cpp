// The kernel 32 characters at a time with AVX2; this file alone is compiled with -mavx2 and
// -mpopcnt and runs only where the processor has both (BestChunk checks).
#include "WordKernel.h"

#include "WordKernelParts.h"

#include <immintrin.h>

namespace cindervale {

using namespace kernel_parts;

namespace {

// Writes the bytes of v whose bit is set in keep, in order, to out (up to 32 bytes written).
// The byte shuffle stays within each 16-byte lane, so each 8-byte quarter is packed on its own
// and the four are stored one after the other.
inline void Compact32(unsigned char* out, __m256i v, std::uint32_t keep) noexcept
{
    const std::uint32_t q0 = keep & 0xFF;
    const std::uint32_t q1 = (keep >> 8) & 0xFF;
    const std::uint32_t q2 = (keep >> 16) & 0xFF;
    const std::uint32_t q3 = keep >> 24;
    const __m256i shuffle = _mm256_add_epi8(
        _mm256_set_epi64x(static_cast<long long>(kPack[q3]), static_cast<long long>(kPack[q2]),
                          static_cast<long long>(kPack[q1]), static_cast<long long>(kPack[q0])),
        _mm256_set_epi64x(0x0808080808080808LL, 0, 0x0808080808080808LL, 0));
    const __m256i packed = _mm256_shuffle_epi8(v, shuffle);
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    const auto n0 = static_cast<std::uint32_t>(__builtin_popcount(q0));
    const auto n1 = static_cast<std::uint32_t>(__builtin_popcount(keep & 0xFFFFu));
    const auto n2 = static_cast<std::uint32_t>(__builtin_popcount(keep & 0xFFFFFFu));
    // The high halves straight from the register, with no shuffle to bring them down (the
    // single-precision form: GCC's double one is a plain store of an aligned double).
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + n0), _mm_castsi128_ps(low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n1), high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + n2), _mm_castsi128_ps(high));
}

inline std::uint32_t PopCount32(std::uint32_t mask) noexcept
{
    return static_cast<std::uint32_t>(__builtin_popcount(mask));
}

// Thirty-two characters (one byte each) through the sieve and the collapse, as Block16 does
// for sixteen.
inline void Block32(__m256i v, SieveState& state) noexcept
{
    const __m256i digit = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
    const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(25)), letter);
    const __m256i isSpace = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
    const auto alnum = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(isDigit, isLetter)));
    const auto space = static_cast<std::uint32_t>(_mm256_movemask_epi8(isSpace));
    const std::uint32_t kept = alnum | space;
    if (kept == 0)
        return; // nothing kept: the state carries over unchanged

    // As in Block16. A mark past the last position falls out of the 32 bits: the next block
    // gets it through afterAlnum.
    const std::uint32_t dropped = ~kept;
    const std::uint32_t marks = (alnum << 1) | state.afterAlnum;
    const std::uint32_t nextKept = (marks & ~dropped) | (((marks & dropped) + dropped) & ~dropped);
    const std::uint32_t spacesKept = space & nextKept;
    const std::uint32_t keep = alnum | spacesKept;
    state.afterAlnum = alnum > space; // the class of the highest kept bit

    Compact32(state.out + state.length, v, keep);
    state.length += PopCount32(keep);
    state.spaces += PopCount32(spacesKept);
}

inline void Avx2Ansi(const unsigned char* in, std::size_t count, SieveState& state) noexcept
{
    std::size_t i = 0;
    SieveState local = state;
    // In place: the output is never past the block being read, which is already loaded.
    for (; i + 32 <= count; i += 32)
        Block32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), local);
    ScalarAnsi(in + i, count - i, local);
    state = local;
}

inline void Avx2Utf16(const unsigned char* in, std::size_t units, bool bigEndian, SieveState& state) noexcept
{
    std::size_t k = 0;
    SieveState local = state;
    for (; k + 32 <= units; k += 32) {
        __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k));
        __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k + 32));
        if (bigEndian) {
            first = _mm256_or_si256(_mm256_slli_epi16(first, 8), _mm256_srli_epi16(first, 8));
            second = _mm256_or_si256(_mm256_slli_epi16(second, 8), _mm256_srli_epi16(second, 8));
        }
        // As in BlocksUtf16; the pack works per 16-byte lane, so its 8-byte quarters come out
        // as first.low, second.low, first.high, second.high and are put back in order.
        const __m256i packed = _mm256_packus_epi16(first, second);
        Block32(_mm256_permute4x64_epi64(packed, 0xD8), local);
    }
    ScalarUtf16(in + 2 * k, units - k, bigEndian ? 1 : 0, local);
    state = local;
}

} // namespace

namespace kernel {

void ChunkAvx2(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept
{
    ChunkByLayout(state, in, count, layout, Avx2Ansi, Avx2Utf16);
}

} // namespace kernel

} // namespace cindervale
