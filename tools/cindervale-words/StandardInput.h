#pragma once

#include "RecoveredWords.h"

namespace cindervale::tools {

// The words of everything standard input holds, read to its end: the same words a file of those
// bytes gives. Throws Failure: the errno mapping when a read fails, 7 when memory runs out.
RecoveredWords StandardInputWords();

} // namespace cindervale::tools
