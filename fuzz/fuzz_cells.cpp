// The cell readers on any bytes, taken as a file's content. No reader may crash, hang or grow
// without bound, and every cell it gives must be one the CSV can write as it is: a known type, a
// place within the format's grid, a value in valid UTF-8 that parses for its type (a number reads
// back as itself, dates and times are well-formed, booleans and errors are among their words, a
// lost cell carries nothing), a sheet told before its cells, with a name in valid UTF-8. A reader
// that declines a file must have given nothing.
//
// Every input runs within small bounds of work, as in fuzz_unpack, so that the fuzzer runs
// hundreds of inputs a second.
//
// The seeds (fuzz/make-cells-seeds.py) are the .xls cell fixtures of tests/data/cells (an intact
// workbook, its damaged copies, a 1904 one, two small ones of its xls/ folder and two Excel 95
// ones), bare workbook streams made there, each holding one kind of cell record, one BIFF5 stream
// and three Excel 2.x-4.0 worksheets holding every kind, and three small LibreOffice-written .xlsx
// and .ods workbooks of the zip cell tests.
#include "SheetNames.h"
#include "Utf8Text.h"
#include "WorkMeter.h"
#include "cells/Cell.h"
#include "cells/CellValues.h"
#include "xls/XlsCells.h"
#include "zip/ZipCells.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using namespace cindervale::unpack;

// The places a workbook may hold: 1,048,576 rows of 16,384 columns at most; an .xls sheet has
// 256 columns.
constexpr std::uint32_t kRows = 1048576;
constexpr std::uint32_t kXlsColumns = 256;
constexpr std::uint32_t kColumns = 16384;

[[noreturn]] void Fail(const char* reader, const char* what, std::string_view text)
{
    std::fprintf(stderr, "%s: %s: '", reader, what);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F)
            std::fputc(byte, stderr);
        else
            std::fprintf(stderr, "\\x%02x", byte);
    }
    std::fputs("'\n", stderr);
    std::abort();
}

// A run of digits at `at`, at least `least` and at most `most` of them, within [low, high].
bool Digits(std::string_view text, std::size_t& at, std::size_t least, std::size_t most, unsigned low,
            unsigned long long high)
{
    unsigned long long value = 0;
    std::size_t count = 0;
    while (at < text.size() && count < most && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        ++at;
        ++count;
    }
    return count >= least && value >= low && value <= high;
}

bool Char(std::string_view text, std::size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

// YYYY-MM-DD of a day of the calendar.
bool Day(std::string_view text, std::size_t& at)
{
    const std::size_t start = at;
    if (!Digits(text, at, 4, 4, 0, 9999) || !Char(text, at, '-') || !Digits(text, at, 2, 2, 1, 12) ||
        !Char(text, at, '-') || !Digits(text, at, 2, 2, 1, 31))
        return false;
    const auto number = [&](std::size_t from, std::size_t count) {
        unsigned value = 0;
        for (std::size_t i = from; i < from + count; ++i)
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        return value;
    };
    const unsigned year = number(start, 4);
    const unsigned month = number(start + 5, 2);
    const unsigned day = number(start + 8, 2);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// HH:MM:SS of a time of day; with `hours` left open, any count of two or more digits.
bool Clock(std::string_view text, std::size_t& at, bool elapsed)
{
    return Digits(text, at, 2, elapsed ? 20 : 2, 0, elapsed ? ~0ull : 23) && Char(text, at, ':') &&
           Digits(text, at, 2, 2, 0, 59) && Char(text, at, ':') && Digits(text, at, 2, 2, 0, 59);
}

bool ParsesAs(CellType type, std::string_view value, double number)
{
    std::size_t at = 0;
    switch (type) {
    case CellType::Text:
        return true;
    case CellType::Number: {
        double read = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), read);
        if (error != std::errc() || end != value.data() + value.size() || read != number)
            return false;
        char back[64];
        const auto [backEnd, backError] = std::to_chars(back, back + sizeof back, read);
        return backError == std::errc() &&
               std::string_view(back, static_cast<std::size_t>(backEnd - back)) == value;
    }
    case CellType::Date:
        return Day(value, at) && at == value.size();
    case CellType::DateTime:
        return Day(value, at) && Char(value, at, 'T') && Clock(value, at, false) && at == value.size();
    case CellType::Time:
        if (!value.empty() && value[0] == '-')
            ++at;
        return Clock(value, at, true) && at == value.size();
    case CellType::Boolean:
        return (value == "TRUE" && number == 1) || (value == "FALSE" && number == 0);
    case CellType::Error:
        return IsErrorText(value);
    case CellType::Lost:
        return value.empty();
    }
    return false; // a type that is none of the known ones
}

std::string Folded(std::string name)
{
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// Holds each sheet and cell a reader gives to what the CSV can write.
class CheckedSink final : public CellSink
{
public:
    // mostSheets: the most sheets the file can name.
    CheckedSink(const char* reader, std::uint32_t columns, bool formulas, std::uint64_t mostSheets)
        : m_reader(reader), m_columns(columns), m_formulas(formulas), m_mostSheets(mostSheets)
    {}

    void sheet(std::uint32_t index, std::string_view name) override
    {
        if (index > m_mostSheets)
            Fail(m_reader, "a sheet index past the sheets the file can hold", std::to_string(index));
        if (name.empty() || !cindervale::filelist::IsValidUtf8(name))
            Fail(m_reader, "a sheet name that is empty or not UTF-8", name);
        // The name the recovered workbook gives the sheet: valid there whatever the file named it.
        const std::string valid = m_names.take(name, index);
        if (valid.empty() || !cindervale::filelist::IsValidUtf8(valid) ||
            cindervale::filelist::Utf16Length(valid) > 31 ||
            valid.find_first_of("[]:*?/\\") != std::string::npos || valid.front() == '\'' ||
            valid.back() == '\'' || !m_validNames.insert(Folded(valid)).second)
            Fail(m_reader, "a recovered workbook's sheet name that a spreadsheet refuses", valid);
        m_sheetTold = true;
        ++m_given;
    }

    void cell(const Cell& cell) override
    {
        if (!m_sheetTold)
            Fail(m_reader, "a cell before any sheet", cell.value);
        if (cell.row >= kRows || cell.column >= m_columns)
            Fail(m_reader, "a cell outside the grid",
                 std::to_string(cell.row) + "," + std::to_string(cell.column));
        if (!cindervale::filelist::IsValidUtf8(cell.value))
            Fail(m_reader, "a value that is not UTF-8", cell.value);
        if (!ParsesAs(cell.type, cell.value, cell.number))
            Fail(m_reader, "a value that does not parse for its type",
                 std::string(CellTypeName(cell.type)) + " " + cell.value);
        if ((!m_formulas && !cell.formula.empty()) || !cindervale::filelist::IsValidUtf8(cell.formula))
            Fail(m_reader, "a formula where none is read, or not UTF-8", cell.formula);
        if ((!IsDayOrTime(cell.type) && !cell.format.empty()) ||
            !cindervale::filelist::IsValidUtf8(cell.format))
            Fail(m_reader, "a format code on a cell that is no day or time, or not UTF-8", cell.format);
        ++m_given;
    }

    std::size_t given() const noexcept { return m_given; }

private:
    const char* m_reader;
    std::uint32_t m_columns;
    bool m_formulas;
    std::uint64_t m_mostSheets;
    bool m_sheetTold = false;
    cindervale::recovered::SheetNames m_names;
    std::set<std::string> m_validNames; // folded
    std::size_t m_given = 0;
};

// Bounds of work that fit a fuzzer, as fuzz_unpack's.
UnpackBounds FuzzBounds()
{
    UnpackBounds bounds;
    bounds.floorWork = std::uint64_t{1} << 15;
    bounds.workPerByte = 2;
    bounds.searchFloorWork = std::uint64_t{1} << 12;
    bounds.askEvery = std::uint64_t{1} << 12;
    // Every deflated member is inflated on the second thread, so that the hand-over is fuzzed
    // too (real parts take it from a MiB on).
    bounds.inflateAheadFrom = 0;
    return bounds;
}

// The old binary workbook reader: cells in 256 columns, no formula text.
void FuzzBiffCells(const std::uint8_t* data, std::size_t size)
{
    const char* const reader = "the .xls cell reader";
    const std::span<const unsigned char> file(data, size);
    // Every sheet takes at least a record of a dozen bytes in the file.
    CheckedSink sink(reader, kXlsColumns, false, size / 12);
    WorkMeter meter(size, FuzzBounds());
    const bool recognised = ReadBiffCells(file, sink, meter);
    if (!recognised && sink.given() != 0)
        Fail(reader, "declined the file but gave sheets or cells", std::to_string(sink.given()));
}

// The .xlsx and .ods readers: cells in 16,384 columns, formulas as stored.
void FuzzZipCells(const std::uint8_t* data, std::size_t size)
{
    const char* const reader = "the zip cell reader";
    const std::span<const unsigned char> file(data, size);
    // A deflated workbook part may name a sheet in a few bits: as many as the file inflates to.
    CheckedSink sink(reader, kColumns, true, std::uint64_t{size} * 1100);
    WorkMeter meter(size, FuzzBounds());
    const bool recognised = ReadZipCells(file, sink, meter);
    if (!recognised && sink.given() != 0)
        Fail(reader, "declined the file but gave sheets or cells", std::to_string(sink.given()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzBiffCells(data, size);
    FuzzZipCells(data, size);
    return 0;
}
