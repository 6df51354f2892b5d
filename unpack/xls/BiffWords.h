#pragma once

#include "WordWriter.h"
#include "WorkMeter.h"

#include <span>

namespace cindervale::unpack {

// Reads the words of the strings of an old binary workbook (BIFF8 or BIFF5, normally inside a
// compound file): the shared-string table with its continuations, sheet names and label cells
// (BIFF5's byte strings in the code page its CODEPAGE record names), found by their record headers.
// The compound file's sector chain gives the workbook stream's order where it is intact; where it
// is broken (or its records break where it jumps), the stream is put back in order from what the
// sectors hold: the records and strings that run over a sector's end say where they go on in the
// next. A file without compound-file sectors is read in physical order. After damage, reading picks
// up again at the next record that parses cleanly, and within the shared-string table already past
// the damage, where a run of whole strings follows it in the same record. Returns false, having
// written nothing, when the file holds no BIFF8 or BIFF5 workbook. A file that is an Excel 2.x-4.0
// worksheet gives the words of its labels (ReadEarlySheetWords).
bool ReadBiffWords(std::span<const unsigned char> file, WordWriter& out);
// The same, pacing the meter as it goes (its bound is left alone: the work grows only with the
// file). Once the meter is stopped the reading ends soon, and what was written is of no use.
bool ReadBiffWords(std::span<const unsigned char> file, WordWriter& out, WorkMeter& meter);

} // namespace cindervale::unpack
