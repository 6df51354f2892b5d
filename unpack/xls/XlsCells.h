#pragma once

#include "WorkMeter.h"
#include "cells/Cell.h"

#include <span>

namespace cindervale::unpack {

// Reads the cells of an old binary workbook (BIFF8, or BIFF5 with its byte strings in the code page
// its CODEPAGE record names; normally inside a compound file), from the same stream and record walk
// as ReadBiffWords: sheets by their BOUNDSHEET records and substreams, in workbook order (a
// substream of another BIFF version than the first BOF's is damage); each cell with its place, type
// and value (dates by their XF and FORMAT records and the workbook's DATEMODE). Damage is where the
// chain of record headers breaks, and where a record that parses is refuted by the records' own
// rules (a record of the future range that does not repeat its id, a chart's record outside a
// chart, a sheet's record among the globals). Past damage only what is known is given: cells whose records
// lie next to the damage are left out, a cell whose value is lost (a shared string that damage in the table
// left unknown, a record cut short) is Lost (past damage in the table, its strings are read again from the
// bucket starts its EXTSST index gives, where a run of them meets the table's end with the table's count), a
// date whose format or date system is lost is a number, and a cell whose sheet cannot be known is left out.
// Returns false, having given nothing, when the file holds no BIFF8 or BIFF5 workbook. A file that is an
// Excel 2.x-4.0 worksheet (one bare BIFF2-BIFF4 stream) is read by ReadEarlySheetCells instead.
bool ReadBiffCells(std::span<const unsigned char> file, CellSink& out, WorkMeter& meter);

} // namespace cindervale::unpack
