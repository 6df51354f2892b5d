#pragma once

#include "WorkMeter.h"
#include "cfb/StreamView.h"

#include <optional>
#include <span>

namespace cindervale::unpack::xls {

// The workbook stream put together from the sectors themselves, for a compound file whose
// sector table or directory cannot be trusted: from the sector that starts with the workbook's
// first record, each next sector is the one whose bytes go on where the records and the strings
// of the one before stop (its record headers and string headers fall where those lengths say).
// Sectors are found through an index of the places where record runs and strings start in them,
// so the work stays a small multiple of the sector count. Where nothing goes on, the physically
// next sector follows, as a file that was written in one run holds its stream; a jump to a
// sector elsewhere that nothing vouches for starts a new piece, which the reader treats as
// damage.
std::optional<cfb::StreamView> ReassembledStream(std::span<const unsigned char> file, WorkMeter& meter);

} // namespace cindervale::unpack::xls
