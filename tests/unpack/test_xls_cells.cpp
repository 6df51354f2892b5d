// The cells of old binary workbooks: workbooks written by LibreOffice from sheets of our own, each
// cell held against what was put in the sheet; damaged copies of them, every cell given held
// against the intact file's; and records made here for the encodings one workbook seldom shows.
#include "UnpackTestSupport.h"
#include "XlsCellCheck.h"
#include "cells/CellValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace cindervale::unpack::testing {
namespace {

const std::string kData = CINDERVALE_CELLS_DATA;
// The workbook of tools/make-cells-fixtures.sh and its damaged copies.
const std::string kBooks = kData + "/..";

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}

// The rows of an RFC 4180 file.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path)
{
    const Bytes bytes = ReadFile(path);
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    rows.back().clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (quoted) {
            if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
        } else {
            field.push_back(c);
        }
    }
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

std::vector<std::string> Lines(const std::vector<GivenCell>& cells)
{
    std::vector<std::string> lines;
    for (const GivenCell& c : cells)
        lines.push_back(c.sheetName + "|" + CellName(c.row, c.column) + "|" +
                        std::string(CellTypeName(c.type)) + "|" + c.value);
    return lines;
}

TEST(XlsCellsTest, EveryCellComesBackAsItWasPutInTheSheet)
{
    for (const char* name : {"every-type", "dates1904", "ledger"}) {
        SCOPED_TRACE(name);
        const CellReading reading = ReadXlsCells(ReadFile(kData + "/" + name + ".xls"));
        ASSERT_TRUE(reading.workbook);
        std::vector<std::string> want;
        const auto rows = ReadCsv(kData + "/" + name + ".cells.csv");
        for (std::size_t i = 1; i < rows.size(); ++i)
            want.push_back(rows[i][0] + "|" + rows[i][1] + "|" + rows[i][2] + "|" + rows[i][3]);
        EXPECT_EQ(Lines(reading.cells), want);
    }
}

// Every cell a damaged copy gives that is not lost is the intact file's cell at that sheet, row
// and column, with its type and value; a lost cell stands where the intact file has one.
TEST(XlsCellsTest, DamagedCopiesGiveOnlyTheIntactFilesCells)
{
    const CellReading intact = ReadXlsCells(ReadFile(kBooks + "/book.xls"));
    ASSERT_TRUE(intact.workbook);
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, const GivenCell*> byPlace;
    for (const GivenCell& cell : intact.cells)
        byPlace[{cell.sheet, cell.row, cell.column}] = &cell;
    for (const char* damage : {"cut", "junk", "strings", "zero4k", "noheader"}) {
        SCOPED_TRACE(damage);
        const CellReading damaged = ReadXlsCells(ReadFile(kBooks + "/book-" + damage + ".xls"));
        ASSERT_TRUE(damaged.workbook);
        std::size_t right = 0;
        for (const GivenCell& cell : damaged.cells) {
            const std::string place = cell.sheetName + "!" + CellName(cell.row, cell.column);
            const auto found = byPlace.find({cell.sheet, cell.row, cell.column});
            ASSERT_NE(found, byPlace.end()) << place << " is no cell of the intact file";
            const GivenCell& want = *found->second;
            EXPECT_TRUE(cell.sheetName == want.sheetName ||
                        cell.sheetName == "Sheet" + std::to_string(cell.sheet + 1))
                << place << " (intact: " << want.sheetName << ")";
            if (cell.type == CellType::Lost) {
                EXPECT_EQ(cell.value, "") << place;
                continue;
            }
            EXPECT_EQ(CellTypeName(cell.type), CellTypeName(want.type)) << place;
            EXPECT_EQ(cell.value, want.value) << place;
            ++right;
        }
        // A copy that gave nothing would pass the checks above without showing anything.
        EXPECT_GT(right, 0u);
    }
}

// A BIFF8 workbook stream made here, record by record: the reader takes a file that is the stream
// itself, as it takes one whose compound-file sectors are lost.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes U16(unsigned value)
{
    Bytes out;
    Put16(out, value);
    return out;
}

Bytes U32(std::uint32_t value)
{
    Bytes out;
    Put32(out, value);
    return out;
}

Bytes Double(double value)
{
    Bytes out(8);
    std::memcpy(out.data(), &value, 8);
    return out;
}

Bytes Record(std::uint16_t id, const Bytes& body)
{
    return U16(id) + U16(static_cast<unsigned>(body.size())) + body;
}

// An XLUnicodeString: its count, then 8-bit characters (Latin-1 here), or UTF-16.
Bytes Narrow(std::string_view latin1)
{
    return U16(static_cast<unsigned>(latin1.size())) + Bytes{0} + Bytes(latin1.begin(), latin1.end());
}

Bytes WideChars(std::u16string_view text)
{
    Bytes out;
    for (const char16_t c : text)
        Put16(out, c);
    return out;
}

Bytes Wide(std::u16string_view text)
{
    return U16(static_cast<unsigned>(text.size())) + Bytes{1} + WideChars(text);
}

// The XF records of every workbook made here, by the format each shows its cells in.
enum Xf : unsigned
{
    kGeneral,
    kOwnDate,  // the workbook's own format 164, DD/MM/YYYY
    kDate,     // built-in 14
    kDateTime, // built-in 22
    kElapsed,  // built-in 46, [h]:mm:ss
};
constexpr unsigned kXfFormats[] = {0, 164, 14, 22, 46};

Bytes CellRecord(std::uint16_t id, unsigned row, unsigned column, unsigned xf, const Bytes& rest)
{
    return Record(id, U16(row) + U16(column) + U16(xf) + rest);
}

// An RK number: a signed 30-bit integer, or the top 30 bits of a double; either divided by 100.
std::uint32_t RkInteger(std::int32_t value, bool hundredths = false)
{
    return (static_cast<std::uint32_t>(value) << 2) | 2u | (hundredths ? 1u : 0u);
}

std::uint32_t RkDouble(double value, bool hundredths = false)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    return (static_cast<std::uint32_t>(bits >> 32) & ~3u) | (hundredths ? 1u : 0u);
}

Bytes Rk(unsigned row, unsigned column, unsigned xf, std::uint32_t rk)
{
    return CellRecord(0x027E, row, column, xf, U32(rk));
}

Bytes Number(unsigned row, unsigned column, unsigned xf, double value)
{
    return CellRecord(0x0203, row, column, xf, Double(value));
}

// A FORMULA record with the 8 bytes of its result, no parsed formula.
Bytes Formula(unsigned row, unsigned column, unsigned xf, const Bytes& result)
{
    return CellRecord(0x0006, row, column, xf, result + U16(0) + U32(0) + U16(0));
}

// A FORMULA record whose parsed formula is rgce, with the 8 bytes of its result.
Bytes FormulaOf(unsigned row, unsigned column, const Bytes& result, const Bytes& rgce)
{
    return CellRecord(0x0006, row, column, kGeneral,
                      result + U16(0) + U32(0) + U16(static_cast<unsigned>(rgce.size())) + rgce);
}

Bytes FormulaResult(unsigned kind, unsigned value)
{
    return Bytes{static_cast<unsigned char>(kind), 0, static_cast<unsigned char>(value), 0, 0, 0, 0xFF, 0xFF};
}

// The globals (code page, date system, a format of the workbook's own, the XFs, one sheet named
// Ledger, and a shared-string table whose strings change from 8-bit to 16-bit characters and
// back where they run on into CONTINUE records), then the sheet with the cell records.
Bytes Workbook(const Bytes& cells, unsigned dateMode = 0)
{
    const auto bof = [](unsigned type) { return Record(0x0809, U16(0x0600) + U16(type) + Bytes(12)); };
    Bytes globals = bof(0x0005) + Record(0x0042, U16(1252)) + Record(0x0022, U16(dateMode)) +
                    Record(0x041E, U16(164) + Narrow("DD/MM/YYYY"));
    for (const unsigned format : kXfFormats)
        globals = globals + Record(0x00E0, U16(0) + U16(format) + Bytes(16));
    // "Lumi" in 8 bits, then "ère" in 16; "Łódź, " in 16 bits, then "Lviv" in 8.
    const Bytes lumiere = U16(7) + Bytes{0} + Bytes{'L', 'u', 'm', 'i'};
    const Bytes lodz = U16(10) + Bytes{1} + WideChars(u"Łódź, ");
    const Bytes strings =
        Record(0x00FC, U32(5) + U32(5) + Narrow("alpha") + lumiere) +
        Record(0x003C, Bytes{1} + WideChars(u"ère") + lodz) +
        Record(0x003C, Bytes{0} + Bytes{'L', 'v', 'i', 'v'} + Wide(u"東京") + Narrow("omega"));
    const Bytes name = Bytes{6, 0} + Bytes{'L', 'e', 'd', 'g', 'e', 'r'};
    const Bytes eof = Record(0x000A, {});
    const std::size_t sheetAt = globals.size() + 4 + 6 + name.size() + strings.size() + eof.size();
    globals = globals + Record(0x0085, U32(static_cast<std::uint32_t>(sheetAt)) + Bytes{0, 0} + name) +
              strings + eof;
    return globals + bof(0x0010) + cells + eof;
}

TEST(XlsCellsTest, CellRecordsMadeHere)
{
    struct Case
    {
        const char* what;
        Bytes cells;
        std::vector<std::string> want;
        unsigned dateMode = 0;
    };
    const Case cases[] = {
        {"RK numbers",
         Rk(0, 0, kGeneral, RkInteger(42)) + Rk(0, 1, kGeneral, RkInteger(-42)) +
             Rk(0, 2, kGeneral, RkInteger(12345, true)) + Rk(0, 3, kGeneral, RkInteger(-12345, true)) +
             Rk(0, 4, kGeneral, RkInteger(536870911)) + Rk(0, 5, kGeneral, RkInteger(-536870912)) +
             Rk(0, 6, kGeneral, RkDouble(1.5)) + Rk(0, 7, kGeneral, RkDouble(-2.5)) +
             Rk(0, 8, kGeneral, RkDouble(1.5, true)) + Rk(0, 9, kGeneral, RkDouble(-0.125, true)),
         {"A1|number|42", "B1|number|-42", "C1|number|123.45", "D1|number|-123.45", "E1|number|536870911",
          "F1|number|-536870912", "G1|number|1.5", "H1|number|-2.5", "I1|number|0.015",
          "J1|number|-0.00125"}},
        {"MULRK",
         Record(0x00BD, U16(1) + U16(1) + U16(kGeneral) + U32(RkInteger(7)) + U16(kDateTime) +
                            U32(RkDouble(45000.75)) + U16(kGeneral) + U32(RkDouble(0.5)) + U16(3)),
         {"B2|number|7", "C2|datetime|2023-03-15T18:00:00", "D2|number|0.5"}},
        {"FORMULA results",
         Formula(2, 0, kGeneral, Double(3.25)) + Formula(2, 1, kGeneral, FormulaResult(0, 0)) +
             Record(0x0207, Narrow("made")) + Formula(2, 2, kGeneral, FormulaResult(0, 0)) +
             Record(0x0207, Wide(u"東京")) + Formula(2, 3, kGeneral, FormulaResult(1, 1)) +
             Formula(2, 4, kGeneral, FormulaResult(1, 0)) + Formula(2, 5, kGeneral, FormulaResult(2, 0x2A)) +
             Formula(2, 6, kGeneral, FormulaResult(3, 0)) + Formula(2, 7, kDate, Double(45000)),
         {"A3|number|3.25", "B3|text|made", "C3|text|東京", "D3|boolean|TRUE", "E3|boolean|FALSE",
          "F3|error|#N/A", "G3|text|", "H3|date|2023-03-15"}},
        // ="ab"&"cd" and ="ab" with the number 0 stored as their result, as LibreOffice writes
        // them: the text is not in the file. =2+3 with its number is.
        {"FORMULA whose text result is not stored",
         FormulaOf(9, 0, Double(0), Bytes{0x17, 2, 0, 'a', 'b', 0x17, 2, 0, 'c', 'd', 0x08}) +
             FormulaOf(9, 1, Double(0), Bytes{0x17, 2, 0, 'a', 'b'}) +
             FormulaOf(9, 2, Double(5), Bytes{0x1E, 2, 0, 0x1E, 3, 0, 0x03}),
         {"A10|lost|", "B10|lost|", "C10|number|5"}},
        {"LABEL and RSTRING",
         CellRecord(0x0204, 3, 0, kGeneral, Narrow("Z\xFCrich")) +
             CellRecord(0x0204, 3, 1, kGeneral, Wide(u"Łódź")) +
             CellRecord(0x00D6, 3, 2, kGeneral, Narrow("caf\xE9") + U16(1) + U16(0) + U16(1)) +
             CellRecord(0x00D6, 3, 3, kGeneral, Wide(u"東京") + U16(2) + U16(0) + U16(1) + U16(1) + U16(2)),
         {"A4|text|Zürich", "B4|text|Łódź", "C4|text|café", "D4|text|東京"}},
        {"SST strings run on into CONTINUE with their characters' width changed",
         CellRecord(0x00FD, 4, 0, kGeneral, U32(0)) + CellRecord(0x00FD, 4, 1, kGeneral, U32(1)) +
             CellRecord(0x00FD, 4, 2, kGeneral, U32(2)) + CellRecord(0x00FD, 4, 3, kGeneral, U32(3)) +
             CellRecord(0x00FD, 4, 4, kGeneral, U32(4)),
         {"A5|text|alpha", "B5|text|Lumière", "C5|text|Łódź, Lviv", "D5|text|東京", "E5|text|omega"}},
        {"BOOLERR",
         CellRecord(0x0205, 5, 0, kGeneral, Bytes{1, 0}) + CellRecord(0x0205, 5, 1, kGeneral, Bytes{0, 0}) +
             CellRecord(0x0205, 5, 2, kGeneral, Bytes{0x00, 1}) +
             CellRecord(0x0205, 5, 3, kGeneral, Bytes{0x07, 1}) +
             CellRecord(0x0205, 5, 4, kGeneral, Bytes{0x0F, 1}) +
             CellRecord(0x0205, 5, 5, kGeneral, Bytes{0x17, 1}) +
             CellRecord(0x0205, 5, 6, kGeneral, Bytes{0x1D, 1}) +
             CellRecord(0x0205, 5, 7, kGeneral, Bytes{0x24, 1}) +
             CellRecord(0x0205, 5, 8, kGeneral, Bytes{0x2A, 1}),
         {"A6|boolean|TRUE", "B6|boolean|FALSE", "C6|error|#NULL!", "D6|error|#DIV/0!", "E6|error|#VALUE!",
          "F6|error|#REF!", "G6|error|#NAME?", "H6|error|#NUM!", "I6|error|#N/A"}},
        {"dates by XF and FORMAT",
         Number(6, 0, kOwnDate, 45000) + Number(6, 1, kDate, 45000) + Rk(6, 2, kDate, RkInteger(45000)) +
             Number(6, 3, kDateTime, 45000.75) + Number(6, 4, kElapsed, 1.5),
         {"A7|date|2023-03-15", "B7|date|2023-03-15", "C7|date|2023-03-15", "D7|datetime|2023-03-15T18:00:00",
          "E7|time|36:00:00"}},
        {"dates in the 1904 system",
         Number(6, 0, kOwnDate, 45000) + Rk(6, 1, kDate, RkInteger(0)) + Number(6, 2, kDateTime, 45000.75) +
             Number(6, 3, kGeneral, 45000),
         {"A7|date|2027-03-16", "B7|date|1904-01-01", "C7|datetime|2027-03-16T18:00:00", "D7|number|45000"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CellReading reading = ReadXlsCells(Workbook(c.cells, c.dateMode));
        ASSERT_TRUE(reading.workbook);
        std::vector<std::string> want;
        for (const std::string& line : c.want)
            want.push_back("Ledger|" + line);
        EXPECT_EQ(Lines(reading.cells), want);
    }
}

} // namespace
} // namespace cindervale::unpack::testing
