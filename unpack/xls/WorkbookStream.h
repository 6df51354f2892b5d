#pragma once

#include "WordWriter.h"
#include "WorkMeter.h"
#include "cfb/StreamView.h"

#include <functional>
#include <span>

namespace cindervale::unpack::xls {

// Walks a workbook stream's records and writes the words of its strings; false, having written
// nothing, when the stream holds no BIFF8 or BIFF5 BOF record.
bool WalkWords(const cfb::StreamView& stream, WordWriter& out, WorkMeter& meter);

// Finds the workbook stream of a file and reads it with read, which returns false, having given
// nothing, when the stream holds no BIFF8 or BIFF5 workbook. The stream is the compound file's
// chain of sectors where it is intact; where it is broken (or its records break where it jumps),
// the sectors put in order by their content, where they yield more words; a file without
// compound-file sectors, or one that read refuses in those orders, is read in physical order
// (without the sector table's sectors where they lie among the workbook's). Returns false, having
// read nothing, when the file holds no BIFF8 or BIFF5 workbook.
bool ReadWorkbookStream(std::span<const unsigned char> file, WorkMeter& meter,
                        const std::function<bool(const cfb::StreamView&)>& read);

} // namespace cindervale::unpack::xls
