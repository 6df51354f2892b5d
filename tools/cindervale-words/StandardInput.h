#pragma once

#include "RecoveredWords.h"

namespace cindervale::tools {

// Everything standard input holds, read to its end. Throws Failure: the errno mapping when a
// read fails, 7 when memory runs out.
platform::FileBuffer StandardInputBytes();

// The words of everything standard input holds: the same words a file of those bytes gives.
// Throws as StandardInputBytes does.
RecoveredWords StandardInputWords();

} // namespace cindervale::tools
