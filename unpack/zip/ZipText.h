#pragma once

#include "WordWriter.h"
#include "WorkMeter.h"
#include "xml/XmlTextScanner.h"

#include <span>

namespace cindervale::unpack {

// Reads the words of the text parts of a zip container (.xlsx, .ods, .docx ...) found by their
// local headers, in the order they are stored; the central directory, when it is there, only
// lends sizes and checksums. Returns false, having written nothing, when no text part is found.
bool ReadZipWords(std::span<const unsigned char> file, WordWriter& out);
// The same within the meter's bound: inflating, reading stored parts and the search past damage
// spend it, and what lies beyond it is cut off as a part the file's end cut short. Once the meter
// is stopped the reading ends soon, and what was written is of no use.
bool ReadZipWords(std::span<const unsigned char> file, WordWriter& out, WorkMeter& meter);

// The kind of text a member holds, judged by its name: PartKind::None for a member that holds
// none, PartKind::Unknown when only its content can tell (a damaged name, an unknown XML part).
PartKind KindOfMemberName(std::span<const unsigned char> name);

} // namespace cindervale::unpack
