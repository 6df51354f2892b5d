#pragma once

#include <cstddef>

namespace cindervale {

// Copies n bytes from in to out with each space replaced by the two bytes first, second, and
// returns the end of what was written. out needs room for 2 * n + 16 bytes: whole 16-byte
// blocks are stored and may run past the end of the output.
char* ExpandSpaces(const char* in, std::size_t n, char first, char second, char* out) noexcept;

// Copies n bytes from in to out with each space replaced by separator, and returns out + n.
// Writes nothing beyond out + n.
char* ReplaceSpaces(const char* in, std::size_t n, char separator, char* out) noexcept;

// The variants, for tests: each gives exactly what the scalar one gives.
char* ExpandSpacesScalar(const char* in, std::size_t n, char first, char second, char* out) noexcept;
#if defined(__SSE2__)
char* ExpandSpacesSse2(const char* in, std::size_t n, char first, char second, char* out) noexcept;
#endif
#if defined(CINDERVALE_SPACES_SSSE3)
char* ExpandSpacesSsse3(const char* in, std::size_t n, char first, char second, char* out) noexcept;
#endif

} // namespace cindervale
