#pragma once

#include "WorkMeter.h"
#include "cells/Cell.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cindervale::recovered {

// The workbook cannot be written: what says why, as the writer or the system put it; error is the
// system's errno where it was the system that refused, 0 otherwise.
struct WorkbookWriteError : std::runtime_error
{
    explicit WorkbookWriteError(const std::string& why, int systemError = 0)
        : std::runtime_error(why), error(systemError)
    {}
    int error;
};

// Where a recovered workbook comes from, for its report sheet and its document properties.
struct RecoverySource
{
    std::string path;    // the damaged file, as the user named it
    std::string program; // "cindervale-cells 0.1.0", "Cindervale 0.1.0"
    std::string date;    // when it was recovered, as the report shows it
};

// What the recovered workbook holds.
struct RecoverySummary
{
    bool found = false;      // a workbook was found in the file; false: nothing was written
    bool stopped = false;    // the meter was stopped while the file was read: nothing was written
    std::uint64_t cells = 0; // cells written with their values
    std::uint64_t lost = 0;  // cells known to exist whose values are lost
    // of the cells written, those read from bytes nothing confirmed (unpack::Cell::checked):
    // shaded in their sheets
    std::uint64_t unchecked = 0;
    std::uint32_t sheets = 0; // sheets of the source, in the workbook
    // The reading stopped at this limit of cells made by repeats (unpack::CellSink::limit), the
    // rest of the workbook left out; 0 when it did not.
    std::uint64_t limit = 0;
    // The reading stopped at the work bound: what was not read (unpack::BoundNote); empty when
    // it did not.
    std::string bound;
    // What was not read, in the sheets' terms where the damage lay in a sheet ("Ledger: rows
    // 205-401 not read", "Summary: nothing could be read"), then the damage outside the sheets
    // ("xl/sharedStrings.xml from byte 812"); empty for a file read whole.
    std::vector<std::string> losses;
    // The same as one line, with the cells lost (unpack::LossLine); empty for a file read whole.
    std::string lossLine;
};

// Runs work, the last step of writing a workbook once all its cells are in: it asks nothing while
// it runs (the sheets are deflated into the file, seconds for a large one), so a window runs it
// aside and keeps painting meanwhile. Without one it is run as it is.
using LongStep = std::function<void(const std::function<void()>& work)>;

// The local time now, as the report shows it: 2026-12-13 18:20:05.
std::string RecoveryDate();

// Reads the workbook file holds (.xlsx, .ods, .xls, damaged or not) and writes what could be
// recovered of it to target as an .xlsx: one sheet per sheet of the source, in its order, under
// its name made valid; each cell at its place with its type (dates, date-times and times with a
// date format; formulas of an .xlsx with their cached results); then a sheet "Recovery report"
// that says where it came from, per sheet the cells recovered and the cells whose values are lost,
// where damage was found, and what could not be placed. The sheets are written as the cells come
// (a row at a time), to a temporary file beside target that replaces target only when complete.
// Returns found false, writing nothing, when the file holds no workbook, and stopped true, writing
// nothing, when the meter was stopped before every cell was read. Throws WorkbookWriteError
// when the workbook cannot be written (target is then left as it was), std::bad_alloc when memory
// runs out.
RecoverySummary WriteRecoveredWorkbook(std::span<const unsigned char> file, const RecoverySource& source,
                                       const std::string& target, unpack::WorkMeter& meter,
                                       const LongStep& longStep = {});

} // namespace cindervale::recovered
