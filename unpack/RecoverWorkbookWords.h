#pragma once

#include "RecoveredWords.h"
#include "WorkMeter.h"

#include <functional>
#include <optional>
#include <string>

namespace cindervale::unpack {

// The words of one file with workbooks unpacked. A file in which a container is recognised (a zip
// with text parts: .xlsx, .ods, .docx ...; a BIFF8 or BIFF5 workbook: .xls) gives the words of its
// text, in the order its parts are stored, UTF-8, one space between two words; any other file gives
// exactly RecoverFileWords' words. The work is bounded by UnpackBounds' multiple of the file's
// size: what lies beyond is cut off as the file's end would cut it. Throws exactly the failures
// ReadFileText throws while reading, and 7 "Out of memory" when the words cannot be held.
RecoveredWords RecoverWorkbookWords(const std::string& path);

// The same, asking goOn between pieces of the work (the read, the inflating, the search past
// damage, the records), never much work apart, whether to go on; a false answer stops it and
// gives nullopt: a file stopped half-way leaves no words rather than a cut one.
std::optional<RecoveredWords> RecoverWorkbookWords(const std::string& path,
                                                   const std::function<bool()>& goOn);

// The same for bytes already read (standard input): the words a file of these bytes gives.
// Throws 7 "Out of memory" when the words cannot be held.
RecoveredWords RecoverWorkbookWords(platform::FileBuffer bytes);

// The same within the given bounds; nullopt when their goOn stopped it.
std::optional<RecoveredWords> RecoverWorkbookWords(platform::FileBuffer bytes, const UnpackBounds& bounds);

} // namespace cindervale::unpack
