#pragma once

#include "RecoveredWords.h"

#include <string>

namespace cindervale {

// The words of one file: exactly those of ReadFileText -> KeepAlphanumeric -> the space
// collapse -> SplitWords, made in one pass over the file's bytes without a UTF-16 copy. Throws
// exactly the failures ReadFileText throws while reading (ReadFileBytes).
RecoveredWords RecoverFileWords(const std::string& path);

} // namespace cindervale
