#pragma once

#include <cstddef>

namespace cindervale {

// Copies n bytes from in to out with each space replaced by the two bytes first, second, and
// returns the end of what was written. Whole 16-byte blocks are stored, so up to 16 bytes past
// that end may be overwritten: out needs room for the output and 16 bytes more (2 * n + 16 is
// always enough). Runs the variant of the kernel level chosen (KernelChoice.h).
char* ExpandSpaces(const char* in, std::size_t n, char first, char second, char* out) noexcept;

// Copies n bytes from in to out with each space replaced by separator, and returns out + n.
// Writes nothing beyond out + n.
char* ReplaceSpaces(const char* in, std::size_t n, char separator, char* out) noexcept;

// A recovered text (words, one space between two of them) as rows: each space becomes the
// separator of 1 or 2 bytes; returns the end of what was written, with room needed as for
// ExpandSpaces. The last row's separator is the caller's to add.
char* SpacesToSeparators(const char* in, std::size_t n, const char* separator, std::size_t separatorSize,
                         char* out) noexcept;

// The variants, for tests: each gives exactly what the scalar one gives.
char* ExpandSpacesScalar(const char* in, std::size_t n, char first, char second, char* out) noexcept;
#if defined(__SSE2__)
char* ExpandSpacesSse2(const char* in, std::size_t n, char first, char second, char* out) noexcept;
#endif
#if defined(CINDERVALE_SPACES_SSSE3)
char* ExpandSpacesSsse3(const char* in, std::size_t n, char first, char second, char* out) noexcept;
#endif
#if defined(CINDERVALE_SPACES_AVX512)
// Writes nothing past the end it returns.
char* ExpandSpacesAvx512(const char* in, std::size_t n, char first, char second, char* out) noexcept;
#endif

} // namespace cindervale
