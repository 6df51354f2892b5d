#pragma once

#include "RecoveredWords.h"
#include "StreamFileWords.h"

namespace cindervale::tools {

// Everything standard input holds, read to its end. Throws Failure: the errno mapping when a
// read fails, 7 when memory runs out.
platform::FileBuffer StandardInputBytes();

// The words of everything standard input holds: the same words a file of those bytes gives.
// Throws as StandardInputBytes does.
RecoveredWords StandardInputWords();

// The same words handed over in parts through sieve, as StreamFileWords hands over a file's:
// a file given as standard input is read piece by piece; so is a pipe, except one that starts
// with a byte-order mark: whether the mark counts depends on the length, known only at the end,
// so such an input is read whole first. Throws as StandardInputBytes does; parts handed over
// before a failure stay handed over. Returns the word count.
std::uint64_t StreamStandardInputWords(StreamingSieve& sieve,
                                       const std::function<void(std::string_view text)>& text,
                                       const std::function<void(std::size_t read)>& read);

} // namespace cindervale::tools
