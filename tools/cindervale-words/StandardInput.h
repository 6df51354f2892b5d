#pragma once

#include "RecoveredWords.h"
#include "StreamFileWords.h"

#include <cstdint>
#include <optional>

namespace cindervale::tools {

// The most that standard input may bring with --unpack when it is a pipe or a device: a
// container is unpacked from a buffer that holds it whole, and a pipe's length is known only at
// its end, so it is gathered whole first. No real workbook comes near it; /dev/zero would
// otherwise fill the memory.
constexpr std::uint64_t kMaxUnpackedPipe = std::uint64_t{512} << 20;

// Standard input's length from where it stands, when it is a regular file; nullopt otherwise.
std::optional<std::uint64_t> StandardInputSize();

// Reads up to count bytes of standard input; fewer only at its end. Throws the errno mapping.
std::size_t ReadStandardInput(unsigned char* dest, std::size_t count);

// Everything standard input holds, read to its end: a regular file given as standard input in
// one buffer of its length, anything else up to kMaxUnpackedPipe. Throws Failure: the errno
// mapping when a read fails, 7 when memory runs out, and 7 "too large to unpack from a pipe"
// when a pipe brings more than kMaxUnpackedPipe bytes, once it has brought that much. read gets
// the count of each piece read.
platform::FileBuffer StandardInputBytes(const std::function<void(std::size_t read)>& read = {});

// The words of everything standard input holds, handed over in parts through sieve, as
// StreamFileWords hands over a file's: the same words a file of those bytes gives. A regular file
// is read piece by piece, and so is a pipe; but a pipe that starts with a byte-order mark is
// first copied to a spool file (platform::SpoolFile), as whether the mark counts depends on the
// length, known only at the end. Throws the errno mapping when a read fails; a spool that cannot
// be made or written throws its failure, its description naming the temporary folder. Parts
// handed over before a failure stay handed over. Returns the word count.
std::uint64_t StreamStandardInputWords(StreamingSieve& sieve,
                                       const std::function<void(std::string_view text)>& text,
                                       const std::function<void(std::size_t read)>& read);

} // namespace cindervale::tools
