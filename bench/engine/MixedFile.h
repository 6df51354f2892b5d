#pragma once

#include <cstdint>
#include <string>

namespace cindervale::bench {

// Writes the benchmarks' mixed test file of sizeMiB MiB: runs of ASCII words separated by
// spaces (sometimes by several, by punctuation, line breaks or NUL bytes), runs of NUL bytes,
// binary noise and runs of UTF-16 little-endian words without a mark. The content depends only
// on the size and the seed. Returns false (with errno set) when the file cannot be written.
bool WriteMixedFile(const std::string& path, std::uint64_t sizeMiB, std::uint64_t seed = 0x5EEDC1DE2021ULL);

} // namespace cindervale::bench
