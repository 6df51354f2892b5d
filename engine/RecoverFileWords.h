#pragma once

#include "RecoveredWords.h"

#include <functional>
#include <optional>
#include <string>

namespace cindervale {

// The words of one file: exactly those of ReadFileText -> KeepAlphanumeric -> the space
// collapse -> SplitWords, made in one pass over the file's bytes without a UTF-16 copy. Throws
// exactly the failures ReadFileText throws while reading (ReadFileBytes).
RecoveredWords RecoverFileWords(const std::string& path);

// The same, asking goOn after each piece of the file read but the last whether to read on; a
// false answer stops the read there and gives nullopt: a file stopped half-way leaves no words
// rather than a cut one.
std::optional<RecoveredWords> RecoverFileWords(const std::string& path, const std::function<bool()>& goOn);

} // namespace cindervale
