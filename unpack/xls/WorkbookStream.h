#pragma once

#include "WordWriter.h"
#include "WorkMeter.h"
#include "cfb/StreamView.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace cindervale::unpack::xls {

// Walks a workbook stream's records and writes the words of its strings; false, having written
// nothing, when the stream holds no BIFF8 or BIFF5 BOF record.
bool WalkWords(const cfb::StreamView& stream, WordWriter& out, WorkMeter& meter);

// What a stream would give its reader, counted (words, or cells), without giving it: nothing when
// the stream holds no BIFF8 or BIFF5 workbook.
using StreamYield = std::function<std::optional<std::uint64_t>(const cfb::StreamView&)>;

// Finds the workbook stream of a file and reads it with read, which returns false, having given
// nothing, when the stream holds no BIFF8 or BIFF5 workbook. The stream is the compound file's
// chain of sectors where it is intact; where it is broken (or its records break where it jumps),
// the sectors put in order by their content, where they yield more to the reader (yield counts
// what read would give); a file without compound-file sectors, or one that read refuses in those
// orders, is read in physical order (without the sector table's sectors where they lie among the
// workbook's). Returns false, having read nothing, when the file holds no BIFF8 or BIFF5 workbook.
bool ReadWorkbookStream(std::span<const unsigned char> file, WorkMeter& meter,
                        const std::function<bool(const cfb::StreamView&)>& read, const StreamYield& yield);

} // namespace cindervale::unpack::xls
