#pragma once

#include "RecoveredWords.h"
#include "StreamFileWords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cindervale::tools {

// The words of one input with workbooks unpacked: exactly the words of
// unpack::RecoverWorkbookWords, without holding a large file that holds no container. A file of
// at most one piece (sieve.piece()) is read whole, as RecoverWorkbookWords reads it. A larger one
// is first read piece by piece through unpack::ContainerSniff: when it may hold a container, it
// is read again whole and unpacked; otherwise it is read again through sieve, its words handed
// over in parts as StreamFileWords hands them. whole gets the words of an input read whole, text
// the parts; read counts the bytes of every read. Throws the failures RecoverWorkbookWords throws.
// Returns the word count.
std::uint64_t StreamUnpackedFileWords(const std::string& path, StreamingSieve& sieve,
                                      const std::function<void(std::string_view text)>& text,
                                      const std::function<void(std::size_t read)>& read,
                                      const std::function<void(const RecoveredWords& words)>& whole);

// The same for standard input: a regular file from where it stands, as above; a pipe or a device
// is gathered whole (at most kMaxUnpackedPipe bytes, see StandardInputBytes) and unpacked.
std::uint64_t StreamUnpackedStandardInputWords(StreamingSieve& sieve,
                                               const std::function<void(std::string_view text)>& text,
                                               const std::function<void(std::size_t read)>& read,
                                               const std::function<void(const RecoveredWords& words)>& whole);

// The bytes those readings read of a file of size bytes: a file larger than one piece is read
// twice (at most), first for the check, then for its words.
std::uint64_t UnpackedReadBytes(std::uint64_t size, std::size_t piece);

} // namespace cindervale::tools
