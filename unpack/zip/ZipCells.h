#pragma once

#include "WorkMeter.h"
#include "cells/Cell.h"

#include <span>

namespace cindervale::unpack {

// Reads the cells of an .xlsx or .ods workbook, damaged ones included, into out: the members are
// found by their local headers, the parts a sheet needs (workbook, relationships, styles, shared
// strings) are read before the sheets wherever they lie, and a cell is given only when its place
// and whole value lie in bytes that are trusted (checked against their checksum, or before the
// damage as the words of the same part are). A cell known to exist whose value was lost (a
// shared string past those that could be read) is given as lost. Returns false, having given
// nothing, when the file holds no .xlsx or .ods workbook.
bool ReadZipCells(std::span<const unsigned char> file, CellSink& out, WorkMeter& meter);
bool ReadZipCells(std::span<const unsigned char> file, CellSink& out);

} // namespace cindervale::unpack
