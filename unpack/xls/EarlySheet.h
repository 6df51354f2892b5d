#pragma once

#include "WordWriter.h"
#include "WorkMeter.h"
#include "cells/Cell.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cindervale::unpack::xls {

// What a file of Excel 2.x to 4.0 (BIFF2, BIFF3, BIFF4) begins with: such a file is one bare
// record stream, not a compound file, and its first record is its BOF.
struct EarlyBiff
{
    static constexpr std::uint16_t kWorksheet = 0x0010;
    static constexpr std::uint16_t kChart = 0x0020;
    static constexpr std::uint16_t kMacroSheet = 0x0040;
    static constexpr std::uint16_t kWorkbook = 0x0100; // BIFF4 only

    int version = 0; // 2, 3 or 4
    std::uint16_t type = 0;
};

// The version and type of the file's first record where it is a BIFF2-BIFF4 BOF record (its id
// 0x0009, 0x0209 or 0x0409, a length of 4 to 16, one of the types above); nothing otherwise.
std::optional<EarlyBiff> EarlyBiffFile(std::span<const unsigned char> file) noexcept;

// What to call such a file in a message: "an Excel 4.0 workbook", "an Excel 2.x chart".
std::string EarlyBiffName(const EarlyBiff& file);

// Reads the cells of an Excel 2.x-4.0 worksheet file into one sheet, index 0, named "Sheet1":
// the file stores no sheet name (the file's own name is the sheet's), and the reader sees only
// the bytes (of standard input too). Each cell with its place, type and value (dates by their
// format, which FORMAT records give by their place in the file's list, and the 1904 record);
// past damage, as ReadBiffCells: the records next to it give nothing, a cell whose value is lost
// is Lost, and a date whose format is lost is a number. Returns false, having given nothing, when
// the file is no BIFF2-BIFF4 worksheet.
bool ReadEarlySheetCells(std::span<const unsigned char> file, CellSink& out, WorkMeter& meter);

// The words of the same worksheet's labels, in the file's code page. Returns false, having
// written nothing, when the file is no BIFF2-BIFF4 worksheet.
bool ReadEarlySheetWords(std::span<const unsigned char> file, WordWriter& out, WorkMeter& meter);

} // namespace cindervale::unpack::xls
