#pragma once

#include "WorkMeter.h"
#include "cells/Cell.h"

#include <span>
#include <string>

namespace cindervale::unpack {

// The file starts with a compound file's signature: its workbook, if any, is its .xls stream.
bool IsCompoundFile(std::span<const unsigned char> file) noexcept;

// The cells of the workbook a file holds whole (.xlsx, .ods in a zip; .xls, a BIFF8 or BIFF5
// workbook or an Excel 2.x-4.0 worksheet), damaged or not, given to out sheet by sheet as they are
// read: only cells whose place and whole value are known, and cells known to exist whose value is
// lost as CellType::Lost. Returns false, having given nothing, when the file holds no workbook.
// When the meter is stopped the reading ends there: the cells given until then stay given
// (meter.stopped() tells it apart). Throws std::bad_alloc when memory runs out; cells given before
// then stay given.
bool ReadWorkbookCells(std::span<const unsigned char> file, CellSink& out, WorkMeter& meter);

// What to say of a file in which ReadWorkbookCells found no workbook: "no workbook found", or,
// where the file is a workbook of a kind that is not read, what it is ("an Excel 4.0 workbook,
// which is not read").
std::string NoWorkbookFound(std::span<const unsigned char> file);

} // namespace cindervale::unpack
