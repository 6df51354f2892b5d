#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale::unpack {

// What a recovered cell holds. Lost is a cell known to exist whose value could not be read whole
// (a shared string past the readable ones, a value cut short): it carries no value.
enum class CellType : std::uint8_t
{
    Text,
    Number,
    Date,     // a day, no time of day
    DateTime, // a day and a time of day
    Time,     // a time of day or a duration
    Boolean,
    Error, // a formula error, as the spreadsheet shows it (#DIV/0!)
    Lost,
};

// A day, a day and a time, or a time: a number that a date format shows.
constexpr bool IsDayOrTime(CellType type) noexcept
{
    return type == CellType::Date || type == CellType::DateTime || type == CellType::Time;
}

// The name the type goes by in the output: text, number, date, datetime, time, boolean, error,
// lost.
std::string_view CellTypeName(CellType type) noexcept;

// One cell at its place in its sheet. The value is already in its written form (FormatNumber and
// the date functions of CellValues.h make it), so every reader gives the same value the same way;
// number keeps the value itself for the numeric types (the days since 1899-12-30 for dates and
// times, 1 or 0 for booleans), for writers that store numbers.
struct Cell
{
    std::uint32_t row = 0;    // from 0
    std::uint32_t column = 0; // from 0
    CellType type = CellType::Text;
    std::string value;
    double number = 0;
    // The formula as the file stores it, with its leading '=' (.xlsx "=C2*D2", .ods "of:=[.C2]"):
    // empty where the file stores none.
    std::string formula;
    // For dates, date-times and times: the number format code the workbook itself defines for
    // the cell ("YYYY-MM-DD HH:MM"), where the reader knows it; empty for a built-in format or
    // one not known. For writers that show the value as the file did.
    std::string format;
    // Every byte the cell's place and value rest on was confirmed: the zip parts it was read from
    // matched their checksums, or the .xls workbook stream came whole by its chain with no sign of
    // damage. A cell read past damage, or from bytes nothing vouches for, is not checked, even
    // where its value is right.
    bool checked = false;
};

// The places a sheet says its cells lie in, as the file declares them (an .xlsx's dimension, an
// .xls's DIMENSIONS): the first and last row and column, from 0.
struct Extent
{
    std::uint32_t firstRow = 0;
    std::uint32_t firstColumn = 0;
    std::uint32_t lastRow = 0;
    std::uint32_t lastColumn = 0;
};

// Where the cells of a workbook go, in the order the file holds them: a sheet, then its cells,
// then the next sheet. A reader calls sheet() before the first cell of every sheet it reads, and
// may call it again for a sheet already told (its cells then follow the earlier ones).
class CellSink
{
public:
    virtual ~CellSink() = default;
    // index counts the workbook's sheets from 0 in the workbook's order; name is the stored name,
    // or "Sheet<index + 1>" where the name is lost.
    virtual void sheet(std::uint32_t index, std::string_view name) = 0;
    virtual void cell(const Cell& cell) = 0;
    // Damage the reader met: in which part or stream, and from which offset in it (a zip part's
    // inflated bytes, the workbook stream's bytes) its bytes were not all trusted. For a report;
    // the cells say what survived.
    virtual void damage(std::string_view where, std::uint64_t offset)
    {
        static_cast<void>(where);
        static_cast<void>(offset);
    }
    // The current sheet declares where its cells lie. Told at most once a sheet, before or after
    // its cells.
    virtual void extent(const Extent& declared) { static_cast<void>(declared); }
    // What the current sheet's part or stream held after the cells given so far could not all be
    // read (damage in where from offset, as damage() tells it; where is empty for a sheet whose
    // part or substream is not there): its next cells, if any, are read past the damage, and every place
    // between is unknown. For a report of what was not read.
    virtual void gap(std::string_view where, std::uint64_t offset)
    {
        static_cast<void>(where);
        static_cast<void>(offset);
    }
    // Places of the current sheet's row (columns first to last, from 0) that the file says hold
    // cells, which were not read: damage took them without a sign where they were. For a report.
    virtual void notRead(std::uint32_t row, std::uint32_t firstColumn, std::uint32_t lastColumn)
    {
        static_cast<void>(row);
        static_cast<void>(firstColumn);
        static_cast<void>(lastColumn);
    }
    // The current sheet's columns first to last (from 0) are width characters wide, as an .xlsx
    // stores it (characters of the default font's digit, the cell's padding counted in).
    virtual void columns(std::uint32_t first, std::uint32_t last, double width)
    {
        static_cast<void>(first);
        static_cast<void>(last);
        static_cast<void>(width);
    }
    // The workbook may hold sheets that were not told: its list of sheets could not be read whole,
    // or damage ended the part or stream that holds them before its end. For a report.
    virtual void sheetsUnknown() {}
    // The reader stopped at its limit of most cells made by repeats in one workbook (an .ods
    // whose repeated rows and columns would make billions of copies of a value): the cells given
    // before stay, the rest of the workbook is left out. LimitNote says so for a report.
    virtual void limit(std::uint64_t most) { static_cast<void>(most); }
    // The reading stopped at the work a file of its size may take (UnpackBounds): note, from
    // BoundNote, names the sheets and parts not read, or not whole. Told once, at the end.
    virtual void bound(std::string_view note) { static_cast<void>(note); }
};

// The line a report gives a workbook read up to the limit of most cells made by repeats.
std::string LimitNote(std::uint64_t most);

// The line a report gives a workbook whose reading the work bound cut short: the sheets and parts
// it left unread, or read in part.
std::string BoundNote(const std::vector<std::string>& unread);

} // namespace cindervale::unpack
