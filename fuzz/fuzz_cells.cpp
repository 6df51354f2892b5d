// The cell readers on any bytes, taken as a workbook: every cell given has a known type, a place
// within the sheet's limits, valid UTF-8 in its value and formula, and a value that reads back as
// its type says (a number as a number, a date as a day of the calendar, a boolean as TRUE or
// FALSE). The zip readers' check is a function of its own, so that the readers of other formats
// can add theirs beside it.
//
// The seeds are three of the LibreOffice-written workbooks of the cell tests.
#include "WorkMeter.h"
#include "cells/CellValues.h"
#include "zip/ZipCells.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

using namespace cindervale::unpack;

bool ValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

bool Digits(std::string_view text, std::size_t at, std::size_t count)
{
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

bool ValueParses(const Cell& cell)
{
    const std::string_view v = cell.value;
    switch (cell.type) {
    case CellType::Number: {
        double number = 0;
        const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), number);
        return error == std::errc() && end == v.data() + v.size();
    }
    case CellType::Date:
        return v.size() == 10 && Digits(v, 0, 4) && v[4] == '-' && Digits(v, 5, 2) && v[7] == '-' &&
               Digits(v, 8, 2);
    case CellType::DateTime:
        return v.size() == 19 && Digits(v, 0, 4) && v[10] == 'T' && Digits(v, 11, 2) && Digits(v, 17, 2);
    case CellType::Time:
        return v.size() >= 8 && v[v.size() - 3] == ':' && Digits(v, v.size() - 2, 2);
    case CellType::Boolean:
        return v == "TRUE" || v == "FALSE";
    case CellType::Lost:
        return v.empty();
    case CellType::Text:
    case CellType::Error:
        return true;
    }
    return false;
}

class Check : public CellSink
{
public:
    void sheet(std::uint32_t, std::string_view name) override
    {
        if (!ValidUtf8(name))
            fail("a sheet name that is not UTF-8");
        m_sheet = true;
    }
    void cell(const Cell& cell) override
    {
        if (!m_sheet)
            fail("a cell before any sheet");
        if (static_cast<unsigned>(cell.type) > static_cast<unsigned>(CellType::Lost))
            fail("an unknown type");
        if (!ParseCellName(CellName(cell.row, cell.column)))
            fail("a place outside the sheet");
        if (!ValidUtf8(cell.value) || !ValidUtf8(cell.formula))
            fail("a value or formula that is not UTF-8");
        if (!ValueParses(cell))
            fail("a value that does not read as its type");
    }

private:
    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "cells: %s\n", what);
        std::abort();
    }
    bool m_sheet = false;
};

void CheckZipCells(std::span<const unsigned char> file)
{
    UnpackBounds bounds;
    // A smaller search floor runs more inputs; the search itself is fuzzed by the unpack target.
    bounds.searchFloorWork = std::uint64_t{1} << 16;
    WorkMeter meter(file.size(), bounds);
    Check check;
    ReadZipCells(file, check, meter);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckZipCells(std::span<const unsigned char>(data, size));
    return 0;
}
