#pragma once

#include "RecoveredWords.h"

#include <string>

namespace cindervale::unpack {

// The words of one file with workbooks unpacked. A file in which a container is recognised (a
// zip with text parts: .xlsx, .ods, .docx ...; a BIFF8 workbook: .xls) gives the words of its
// text, in the order its parts are stored, UTF-8, one space between two words; any other file
// gives exactly RecoverFileWords' words. Throws exactly the failures ReadFileText throws while
// reading, and 7 "Out of memory" when the words cannot be held.
RecoveredWords RecoverWorkbookWords(const std::string& path);

// The same for bytes already read (standard input): the words a file of these bytes gives.
// Throws 7 "Out of memory" when the words cannot be held.
RecoveredWords RecoverWorkbookWords(platform::FileBuffer bytes);

} // namespace cindervale::unpack
