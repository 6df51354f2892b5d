#pragma once

#include <cstddef>
#include <cstdint>

// The fast path's kernel: a file's raw bytes to its words in one pass, in place. It gives
// exactly the words of ReadFileText -> KeepAlphanumeric -> the space collapse -> SplitWords,
// without making the UTF-16 text: a kept character is always ASCII, so it fits in one byte.
namespace cindervale {

// How ReadFileText reads a file's bytes.
enum class TextLayout
{
    Ansi,              // one byte one character (no mark, or fewer than 4 bytes, or an odd count)
    Utf16LittleEndian, // FF FE mark, at least 4 bytes, even count
    Utf16BigEndian,    // FE FF mark, at least 4 bytes, even count
};

// The layout of a file of size bytes; reads bytes[0] and bytes[1] only when size >= 4.
TextLayout DetectLayout(const unsigned char* bytes, std::size_t size) noexcept;

// What the kernel left at the start of the buffer: length bytes of ASCII words separated by
// exactly one space, with no space at either end, and how many words that is.
struct SievedWords
{
    std::size_t length = 0;
    std::uint64_t words = 0;
};

// Rewrites bytes[0, size) so that its first length bytes are the file's words. The output never
// outruns the input (a byte gives at most one, a 2-byte unit at most one), so the work is done
// in place. The bytes past length are left in no particular state.
SievedWords SieveWordsInPlace(unsigned char* bytes, std::size_t size) noexcept;

// The running state of the sieve and the space collapse, for feeding a file piece by piece.
struct SieveState
{
    unsigned char* out = nullptr; // where the words go
    std::size_t length = 0;       // bytes of words written so far
    std::uint64_t spaces = 0;     // spaces written so far
    std::uint32_t afterAlnum = 0; // 1 when the last kept character was a letter or digit
};

// The kernel's variants, exposed so that tests check each against the reference and
// benchmarks time each. SieveWordsInPlace uses the one BestChunk picks.
namespace kernel {

// Sieves count characters at in (bytes, or 2-byte units after the mark for the UTF-16
// layouts) into state. in must not lie before state.out + state.length. The vector variants
// store whole blocks, up to 64 bytes past the end of the words they write: in place that is
// never past the input's end; elsewhere the output needs 64 bytes of room beyond the words.
using ChunkFunction = void (*)(SieveState& state, const unsigned char* in, std::size_t count,
                               TextLayout layout) noexcept;

// One character at a time, table-driven and branch-free; runs on any machine.
void ChunkScalar(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept;
#if defined(__SSE2__)
// Sixteen characters at a time; blocks without a kept character are skipped whole.
void ChunkSse2(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept;
#endif
#if defined(CINDERVALE_KERNEL_SSSE3)
// As ChunkSse2, with a byte shuffle to pack the kept characters; only where HasSsse3().
void ChunkSsse3(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept;
bool HasSsse3() noexcept;
#endif
#if defined(CINDERVALE_KERNEL_AVX2)
// Thirty-two characters at a time with AVX2's byte shuffle; only where HasAvx2().
void ChunkAvx2(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept;
bool HasAvx2() noexcept;
#endif
#if defined(CINDERVALE_KERNEL_AVX512BW)
// Sixty-four characters at a time with AVX-512 F and BW, packed by the byte shuffle, for
// processors without VBMI2; only where HasAvx512Bw().
void ChunkAvx512Bw(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept;
bool HasAvx512Bw() noexcept;
#endif
#if defined(CINDERVALE_KERNEL_AVX512)
// Sixty-four characters at a time with AVX-512's byte compress; only where HasAvx512().
void ChunkAvx512(SieveState& state, const unsigned char* in, std::size_t count, TextLayout layout) noexcept;
bool HasAvx512() noexcept;
#endif

// The variant of the level CINDERVALE_KERNEL names (see KernelChoice.h), else the fastest
// this machine runs.
ChunkFunction BestChunk() noexcept;

// Ends the words: takes back a trailing space and counts the words.
SievedWords Finish(SieveState& state) noexcept;

// A whole file's bytes in place with the given variant.
SievedWords SieveWith(ChunkFunction chunk, unsigned char* bytes, std::size_t size) noexcept;

} // namespace kernel

} // namespace cindervale
