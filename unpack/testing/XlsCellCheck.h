#pragma once

#include "cells/Cell.h"
#include "cells/SheetLosses.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cindervale::unpack::testing {

// The cells an .xls reading gives, and damaged copies of an .xls held against the intact one
// cell for cell: for the tests and for the measurement of many damaged copies.

struct GivenCell
{
    std::uint32_t sheet = 0;
    std::string sheetName;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    CellType type = CellType::Text;
    std::string value;
    double number = 0;
    bool checked = false;
};

// The cells of ReadBiffCells, in the order given; workbook false when it found none.
struct CellReading
{
    bool workbook = false;
    std::vector<GivenCell> cells;
    std::vector<std::uint64_t> damage; // where the reader said the stream was damaged
    // What the reading said it could not read (LossTally): per sheet index, and whether other
    // sheets may be lost; the line the command line prints.
    std::map<std::uint32_t, Unread> unread;
    bool sheetsUnknown = false;
    std::string lossLine;
};
CellReading ReadXlsCells(const std::vector<unsigned char>& file);
// The same of ReadWorkbookCells: any workbook a file holds.
CellReading ReadAnyCells(const std::vector<unsigned char>& file);

// How a damaged copy's cells compare with the intact file's.
struct CellTally
{
    std::size_t intact = 0; // cells of the intact file
    // given with the intact file's sheet (or Sheet<N> where its name is lost), place, type and value
    std::size_t right = 0;
    std::size_t asNumber = 0;            // a date given as its number, its format or date system lost
    std::size_t lost = 0;                // given as lost (where the intact file has a cell, or shows none)
    std::size_t wrong = 0;               // anything else given: another value, type or sheet, or no such cell
    std::size_t wrongChecked = 0;        // of the wrong ones and the dates as numbers, those marked checked
    std::size_t given = 0;               // cells given, lost ones included
    std::vector<std::string> wrongCells; // the first few, described
    CellTally& operator+=(const CellTally& other);
};
CellTally CompareCells(const std::vector<GivenCell>& intact, const std::vector<GivenCell>& given);

// The intact file's cells that a damaged file's reading neither gives (at their place, with any
// value: whether it is right is CompareCells's business) nor says it could not read; a reading
// that found no workbook claims nothing, and has none.
std::vector<std::string> Unaccounted(const std::vector<GivenCell>& intact, const CellReading& damaged);

enum class XlsDamage
{
    Junk,          // random bytes over a random stretch
    Zeroed4K,      // 4 KiB of zeros at a sector boundary
    Cut,           // the file cut short
    HeaderZeroed,  // the compound file's header sector zeroed
    TableJunk,     // random bytes over the sector table's first sector
    StringsJunk,   // random bytes (16 bytes to 2 KiB) from a place in the shared-string table's records
    StringsZeroed, // zeros, the same
};
const char* XlsDamageName(XlsDamage damage);
// A copy of the file with the damage, its place and bytes drawn from seed.
std::vector<unsigned char> Damaged(const std::vector<unsigned char>& file, XlsDamage damage, unsigned seed);

} // namespace cindervale::unpack::testing
