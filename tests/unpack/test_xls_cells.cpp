// The cells of old binary workbooks: workbooks written by LibreOffice from sheets of our own, each
// cell held against what was put in the sheet; damaged copies of them, every cell given held
// against the intact file's; and records made here for the encodings one workbook seldom shows.
#include "UnpackTestSupport.h"
#include "WorkMeter.h"
#include "WorkbookCells.h"
#include "XlsCellCheck.h"
#include "cells/CellValues.h"
#include "xls/XlsCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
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

// The cells, and the sheets' names, of workbooks LibreOffice wrote (BIFF8) and of workbooks
// Gnumeric wrote as Excel 5.0/95 (BIFF7, tools/make-biff5-cells-fixtures.py).
TEST(XlsCellsTest, EveryCellComesBackAsItWasPutInTheSheet)
{
    for (const char* name :
         {"every-type", "dates1904", "ledger", "biff5-every-type", "biff5-dates1904", "biff5-ledger"}) {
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
Bytes Workbook(const Bytes& cells, unsigned dateMode = 0, const Bytes& moreGlobals = {})
{
    const auto bof = [](unsigned type) { return Record(0x0809, U16(0x0600) + U16(type) + Bytes(12)); };
    Bytes globals = bof(0x0005) + Record(0x0042, U16(1252)) + Record(0x0022, U16(dateMode)) +
                    Record(0x041E, U16(164) + Narrow("DD/MM/YYYY"));
    for (const unsigned format : kXfFormats)
        globals = globals + Record(0x00E0, U16(0) + U16(format) + Bytes(16));
    globals = globals + moreGlobals;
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

// Records that only Excel writes (OBPROJ for a macro project, USERBVIEW, OLESIZE, OBNOMACROS) and
// records of ids no list holds, in the globals and in a sheet, are stepped over by their length:
// every cell comes back and no damage is told.
TEST(XlsCellsTest, RecordsNoCellNeedsAreSteppedOver)
{
    const Bytes cells = Number(0, 0, kGeneral, 1.5) + CellRecord(0x00FD, 0, 1, kGeneral, U32(1)) +
                        Rk(1, 0, kDate, RkInteger(45000));
    const std::vector<std::string> want{"Ledger|A1|number|1.5", "Ledger|B1|text|Lumière",
                                        "Ledger|A2|date|2023-03-15"};
    struct Case
    {
        const char* what;
        Bytes globals;
        Bytes sheet;
    };
    const Case cases[] = {
        {"OBPROJ", Record(0x00D3, {}), {}},
        {"USERBVIEW", Record(0x01A9, Bytes(56, 0x20)), {}},
        {"OLESIZE", Record(0x00DE, U16(0) + U16(0) + U16(4) + Bytes{0, 3}), {}},
        {"OBNOMACROS", Record(0x01BD, {}), {}},
        {"ids no list holds", Record(0x07FE, Bytes(9, 0xAB)) + Record(0x01C5, {}),
         Record(0x0333, Bytes(3, 0x11))},
        {"unlisted records in a row before a sheet's cells",
         {},
         Record(0x0444, U32(7)) + Record(0x0445, {}) + Record(0x0446, Bytes(30, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CellReading reading = ReadXlsCells(Workbook(c.sheet + cells, 0, c.globals));
        ASSERT_TRUE(reading.workbook);
        EXPECT_EQ(Lines(reading.cells), want);
        EXPECT_TRUE(reading.damage.empty());
    }
    // Junk whose first bytes read as a header of an unlisted id is still damage: what it lands on
    // is no run of records.
    Bytes junk = Workbook(cells);
    const Bytes tail = Number(5, 5, kGeneral, 2.5) + Record(0x000A, {});
    junk.resize(junk.size() - Record(0x000A, {}).size());
    junk = junk + Record(0x0555, Bytes(7, 0x5A)) + Bytes{0x33, 0x77, 0x10, 0x02, 0x99} + tail;
    const CellReading damaged = ReadXlsCells(junk);
    ASSERT_TRUE(damaged.workbook);
    EXPECT_FALSE(damaged.damage.empty());
}

// A compound file of 512-byte sectors whose one stream, shorter than 4,096 bytes, lies in the mini
// stream: the sector table in sector 0, the directory in sector 1, the mini sector table in sector
// 2, the root entry's stream from sector 3, its 64-byte mini sectors stored with each pair swapped
// so that only the mini sector table's chain gives their order.
Bytes MiniStreamFile(const Bytes& stream, std::u16string_view streamName)
{
    const std::size_t minis = (stream.size() + 63) / 64;
    const std::size_t containerSectors = (minis * 64 + 511) / 512;
    const auto physical = [&](std::size_t k) {
        return static_cast<std::uint32_t>((k ^ 1) < minis ? k ^ 1 : k);
    };
    Bytes file(512 * (4 + containerSectors), 0);
    const auto set32 = [&](std::size_t at, std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            file[at + static_cast<std::size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
    };
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, file.begin());
    file[0x18] = 0x3E;
    file[0x1A] = 3;
    file[0x1C] = 0xFE;
    file[0x1D] = 0xFF;
    file[0x1E] = 9;
    file[0x20] = 6;
    set32(0x2C, 1);
    set32(0x30, 1);
    set32(0x38, 4096);
    set32(0x3C, 2);
    set32(0x40, 1);
    set32(0x44, 0xFFFFFFFE);
    for (std::size_t i = 0; i < 109; ++i)
        set32(0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    const std::size_t fat = 512;
    for (std::size_t i = 0; i < 128; ++i)
        set32(fat + 4 * i, 0xFFFFFFFF);
    set32(fat, 0xFFFFFFFD);
    set32(fat + 4, 0xFFFFFFFE);
    set32(fat + 8, 0xFFFFFFFE);
    for (std::size_t k = 0; k < containerSectors; ++k)
        set32(fat + 4 * (3 + k), k + 1 < containerSectors ? static_cast<std::uint32_t>(4 + k) : 0xFFFFFFFE);
    const std::size_t miniFat = 512 * 3;
    for (std::size_t i = 0; i < 128; ++i)
        set32(miniFat + 4 * i, 0xFFFFFFFF);
    for (std::size_t k = 0; k < minis; ++k)
        set32(miniFat + 4 * physical(k), k + 1 < minis ? physical(k + 1) : 0xFFFFFFFE);
    const auto entry = [&](std::size_t index, std::u16string_view name, unsigned char type,
                           std::uint32_t start, std::uint32_t size) {
        const std::size_t e = 1024 + 128 * index;
        for (std::size_t i = 0; i < name.size(); ++i) {
            file[e + 2 * i] = static_cast<unsigned char>(name[i]);
            file[e + 2 * i + 1] = static_cast<unsigned char>(name[i] >> 8);
        }
        file[e + 0x40] = static_cast<unsigned char>(2 * (name.size() + 1));
        file[e + 0x42] = type;
        set32(e + 0x74, start);
        set32(e + 0x78, size);
    };
    entry(0, u"Root Entry", 5, 3, static_cast<std::uint32_t>(minis * 64));
    entry(1, streamName, 2, physical(0), static_cast<std::uint32_t>(stream.size()));
    for (std::size_t k = 0; k < minis; ++k)
        std::copy(stream.begin() + static_cast<std::ptrdiff_t>(64 * k),
                  stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), 64 * (k + 1))),
                  file.begin() + static_cast<std::ptrdiff_t>(512 * 4 + 64 * physical(k)));
    return file;
}

// A small workbook's stream lies in the mini stream: read by its chain, whatever its name's case.
// Where that chain is broken, the cells given are still the workbook's own.
TEST(XlsCellsTest, AWorkbookInTheMiniStreamIsReadByItsChain)
{
    const Bytes cells = Number(0, 0, kGeneral, 1.5) + CellRecord(0x00FD, 0, 1, kGeneral, U32(1)) +
                        Rk(1, 0, kDate, RkInteger(45000)) + CellRecord(0x00FD, 3, 2, kGeneral, U32(3));
    const Bytes stream = Workbook(cells);
    ASSERT_LT(stream.size(), 4096u);
    const std::vector<std::string> want{"Ledger|A1|number|1.5", "Ledger|B1|text|Lumière",
                                        "Ledger|A2|date|2023-03-15", "Ledger|C4|text|東京"};
    for (const std::u16string_view name : {u"Workbook", u"WORKBOOK", u"BOOK", u"book"}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        const CellReading reading = ReadXlsCells(MiniStreamFile(stream, name));
        ASSERT_TRUE(reading.workbook);
        EXPECT_EQ(Lines(reading.cells), want);
        EXPECT_TRUE(reading.damage.empty());
    }
    // The mini sector table zeroed: every mini sector chains to the first, the chain is refused.
    Bytes broken = MiniStreamFile(stream, u"Workbook");
    std::fill(broken.begin() + 512 * 3, broken.begin() + 512 * 4, 0);
    const CellReading reading = ReadXlsCells(broken);
    ASSERT_TRUE(reading.workbook);
    for (const std::string& line : Lines(reading.cells))
        EXPECT_NE(std::find(want.begin(), want.end(), line), want.end()) << line;
}

// A zip inside a compound file is an object embedded in it (an .xlsx pasted into the .xls): the
// file's own cells are its workbook stream's, never the embedded workbook's.
TEST(XlsCellsTest, AWorkbookEmbeddedInAnXlsIsNotItsWorkbook)
{
    class Lines final : public CellSink
    {
    public:
        void sheet(std::uint32_t, std::string_view name) override { m_sheet = name; }
        void cell(const Cell& cell) override
        {
            lines.push_back(m_sheet + "|" + CellName(cell.row, cell.column));
        }
        std::vector<std::string> lines;

    private:
        std::string m_sheet;
    };
    Bytes file =
        MiniStreamFile(Workbook(Number(0, 0, kGeneral, 1.5) + Rk(1, 0, kGeneral, RkInteger(7))), u"Workbook");
    const Bytes embedded = ReadFile(kData + "/../zip/ledger.xlsx");
    ASSERT_FALSE(embedded.empty());
    file.insert(file.end(), embedded.begin(), embedded.end());
    Lines got;
    WorkMeter meter(file.size(), {});
    ASSERT_TRUE(ReadWorkbookCells(file, got, meter));
    EXPECT_EQ(got.lines, (std::vector<std::string>{"Ledger|A1", "Ledger|A2"}));
}

// A workbook whose shared-string table holds `strings` in an SST record and CONTINUE records of
// at most `limit` bytes (a string whose characters run on into the next record gets its option
// byte again there), with an EXTSST of buckets of `bucket` strings; the sheet's cell A<i+1>
// shows string i. Where each string and table record starts, and the EXTSST, are kept for the
// damage the tests do.
struct TableBook
{
    Bytes file;
    std::vector<std::size_t> strings; // where each string starts
    std::vector<std::size_t> records; // where each table record's header is
    std::size_t index = 0;            // where the EXTSST record's header is
};

TableBook MakeTableBook(const std::vector<std::u16string>& strings, unsigned bucket, std::size_t limit = 200)
{
    // The table's bodies, and each string's record and offset in its body.
    std::vector<Bytes> bodies{U32(static_cast<std::uint32_t>(strings.size())) +
                              U32(static_cast<std::uint32_t>(strings.size()))};
    std::vector<std::pair<std::size_t, std::size_t>> at;
    for (const std::u16string& text : strings) {
        const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
        const std::size_t width = wide ? 2 : 1;
        const unsigned char option = wide ? 1 : 0;
        if (bodies.back().size() + 3 + width > limit)
            bodies.emplace_back();
        at.emplace_back(bodies.size() - 1, bodies.back().size());
        bodies.back() = bodies.back() + U16(static_cast<unsigned>(text.size())) + Bytes{option};
        for (const char16_t c : text) {
            if (bodies.back().size() + width > limit)
                bodies.push_back(Bytes{option});
            if (wide)
                Put16(bodies.back(), c);
            else
                bodies.back().push_back(static_cast<unsigned char>(c));
        }
    }
    const auto bof = [](unsigned type) { return Record(0x0809, U16(0x0600) + U16(type) + Bytes(12)); };
    const Bytes name = Bytes{5, 0} + Bytes{'T', 'a', 'b', 'l', 'e'};
    TableBook book;
    Bytes globals = bof(0x0005) + Record(0x0042, U16(1200));
    const std::size_t boundSheet = globals.size();
    globals = globals + Record(0x0085, U32(0) + Bytes{0, 0} + name);
    for (std::size_t r = 0; r < bodies.size(); ++r) {
        book.records.push_back(globals.size());
        globals = globals + Record(r == 0 ? 0x00FC : 0x003C, bodies[r]);
    }
    Bytes index = U16(bucket);
    for (std::size_t i = 0; i < strings.size(); ++i) {
        book.strings.push_back(book.records[at[i].first] + 4 + at[i].second);
        if (i % bucket == 0)
            index = index + U32(static_cast<std::uint32_t>(book.strings[i])) +
                    U16(static_cast<unsigned>(4 + at[i].second)) + U16(0);
    }
    book.index = globals.size();
    globals = globals + Record(0x00FF, index) + Record(0x000A, {});
    const auto sheetAt = static_cast<std::uint32_t>(globals.size());
    std::copy_n(U32(sheetAt).begin(), 4, globals.begin() + static_cast<std::ptrdiff_t>(boundSheet + 4));
    Bytes cells;
    for (std::size_t i = 0; i < strings.size(); ++i)
        cells = cells +
                CellRecord(0x00FD, static_cast<unsigned>(i), 0, kGeneral, U32(static_cast<std::uint32_t>(i)));
    book.file = globals + bof(0x0010) + cells + Record(0x000A, {});
    return book;
}

// A table may hold one empty string (a cell whose text is empty, shown as an empty cell: no cell
// is given); a second one is no table's: zeros written over the table read as a row of them.
TEST(XlsCellsTest, ATablesOneEmptyStringIsAnEmptyCell)
{
    const CellReading one = ReadXlsCells(MakeTableBook({u"alpha", u"", u"omega"}, 8).file);
    ASSERT_TRUE(one.workbook);
    EXPECT_EQ(Lines(one.cells), (std::vector<std::string>{"Table|A1|text|alpha", "Table|A3|text|omega"}));
    EXPECT_TRUE(one.damage.empty());
    const CellReading two = ReadXlsCells(MakeTableBook({u"alpha", u"", u"beta", u"", u"omega"}, 8).file);
    ASSERT_TRUE(two.workbook);
    for (const GivenCell& cell : two.cells)
        EXPECT_TRUE(cell.type == CellType::Lost || cell.row == 0) << CellName(cell.row, cell.column);
}

// 120 strings of 8-bit and 16-bit characters, of a few lengths, all different.
std::vector<std::u16string> TableStrings()
{
    std::vector<std::u16string> strings;
    for (int i = 0; i < 120; ++i) {
        std::u16string text = i % 3 == 2 ? u"東京 Łódź " : u"item ";
        for (const char c : std::to_string(i * 7919))
            text.push_back(static_cast<char16_t>(c));
        text.append(static_cast<std::size_t>(i % 5), u'x');
        strings.push_back(std::move(text));
    }
    return strings;
}

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

enum class Fill
{
    Junk,    // random bytes
    Zeros,   //
    Letters, // 'Q': characters of any string, and no string's header
};

void Overwrite(Bytes& file, std::size_t from, std::size_t size, Fill fill, unsigned seed = 7)
{
    std::mt19937 random(seed);
    for (std::size_t i = from; i < std::min(file.size(), from + size); ++i)
        file[i] = fill == Fill::Zeros     ? 0
                  : fill == Fill::Letters ? 'Q'
                                          : static_cast<unsigned char>(random());
}

// Each row's cell: the string, or lost; never another value, and every row is there.
void ExpectStringsOrLost(const CellReading& reading, const std::vector<std::u16string>& strings,
                         std::vector<bool>& back)
{
    back.assign(strings.size(), false);
    ASSERT_TRUE(reading.workbook);
    ASSERT_EQ(reading.cells.size(), strings.size());
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const GivenCell& cell = reading.cells[i];
        ASSERT_EQ(cell.row, i);
        if (cell.type == CellType::Lost)
            continue;
        EXPECT_EQ(CellTypeName(cell.type), "text") << "row " << i;
        EXPECT_EQ(cell.value, Utf8(strings[i])) << "row " << i;
        back[i] = true;
    }
}

// Damage in the table: the strings of the buckets it touches are lost (and those of the bucket
// before, when it comes within 8 strings of that bucket's start: junk that begins in a string's
// characters and runs on over the next start leaves that start met); the buckets after it come
// back by the table's index, each string at its own index.
TEST(XlsCellsTest, StringsAfterDamageInTheTableComeBackByTheirBucket)
{
    const std::vector<std::u16string> strings = TableStrings();
    const TableBook book = MakeTableBook(strings, 16);
    {
        std::vector<bool> back;
        ExpectStringsOrLost(ReadXlsCells(book.file), strings, back);
        ASSERT_EQ(std::count(back.begin(), back.end(), true), 120) << "the intact table";
    }
    ASSERT_GT(book.records.size(), 8u);
    // The layout the cases below count on: 14 records, buckets 3 and 4 starting in records 5 and 7.
    ASSERT_EQ(book.records.size(), 14u);
    ASSERT_LT(book.strings[48], book.records[6]);
    ASSERT_GT(book.strings[64], book.records[7]);
    struct Case
    {
        const char* what;
        std::vector<std::tuple<std::size_t, std::size_t, Fill>> damage; // from, size, fill
        std::size_t firstLost;
        std::size_t firstBack;
    };
    const Case cases[] = {
        {"junk in bucket 2", {{book.strings[42] + 4, 24, Fill::Junk}}, 32, 48},
        {"zeros in bucket 2", {{book.strings[42] + 4, 24, Fill::Zeros}}, 32, 48},
        {"junk over the table's first strings", {{book.strings[0], 30, Fill::Junk}}, 0, 16},
        // The table's count lost: no run can be held against the table's end.
        {"zeros from the table's counts on", {{book.records[0] + 4, 40, Fill::Zeros}}, 0, 120},
        // The record whose header is damaged goes whole (strings 55 to 63, bucket 4 starts in the
        // next one), and the damage begins within 8 strings of bucket 3's start.
        {"junk across a CONTINUE record's header", {{book.records[6] - 6, 16, Fill::Junk}}, 32, 64},
        {"zeros across a CONTINUE record's header", {{book.records[6] - 6, 16, Fill::Zeros}}, 32, 64},
        {"letters from 3 bytes before bucket 3's start over it",
         {{book.strings[48] - 3, 20, Fill::Letters}},
         32,
         64},
        // (Junk wholly within a string's characters that reads as characters cannot be told.)
        {"junk over a string's header in the last bucket", {{book.strings[116], 6, Fill::Junk}}, 96, 120},
        // Strings between two damages are not vouched for: from a start between them a run
        // cannot reach the table's end, which alone fixes which strings a start holds.
        {"junk in buckets 1 and 4",
         {{book.strings[26] + 4, 20, Fill::Junk}, {book.strings[73] + 4, 20, Fill::Junk}},
         16,
         80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes copy = book.file;
        for (const auto& [from, size, fill] : c.damage)
            Overwrite(copy, from, size, fill);
        std::vector<bool> back;
        ExpectStringsOrLost(ReadXlsCells(copy), strings, back);
        for (std::size_t i = 0; i < strings.size(); ++i)
            EXPECT_EQ(back[i], i < c.firstLost || i >= c.firstBack) << "row " << i;
    }
}

// An index that says something else than the table gives no string wrong, wherever it points.
TEST(XlsCellsTest, AnIndexThatLiesGivesNoWrongString)
{
    const std::vector<std::u16string> strings = TableStrings();
    const TableBook book = MakeTableBook(strings, 16);
    const std::size_t entries = (strings.size() + 15) / 16;
    // The index's entry b: its stream position and its offset in the record.
    const auto setEntry = [&](Bytes& file, std::size_t b, std::size_t pos) {
        const std::size_t at = book.index + 6 + 8 * b;
        const std::size_t record = *(std::upper_bound(book.records.begin(), book.records.end(), pos) - 1);
        std::copy_n(U32(static_cast<std::uint32_t>(pos)).begin(), 4,
                    file.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy_n(U16(static_cast<unsigned>(pos - record)).begin(), 2,
                    file.begin() + static_cast<std::ptrdiff_t>(at + 4));
    };
    struct Case
    {
        const char* what;
        std::function<void(Bytes&)> lie;
    };
    const Case cases[] = {
        {"every start past the first one string late",
         [&](Bytes& file) {
             for (std::size_t b = 1; b < entries; ++b)
                 setEntry(file, b, book.strings[b * 16 + 1]);
         }},
        {"every start one string late",
         [&](Bytes& file) {
             for (std::size_t b = 0; b < entries; ++b)
                 setEntry(file, b, book.strings[std::min(b * 16 + 1, strings.size() - 1)]);
         }},
        {"every start past the first one bucket late",
         [&](Bytes& file) {
             for (std::size_t b = 1; b + 1 < entries; ++b)
                 setEntry(file, b, book.strings[(b + 1) * 16]);
         }},
        {"starts inside strings",
         [&](Bytes& file) {
             for (std::size_t b = 1; b < entries; ++b)
                 setEntry(file, b, book.strings[b * 16] + 2);
         }},
        {"buckets of 8 strings, where they are of 16", [&](Bytes& file) { file[book.index + 4] = 8; }},
        {"junk", [&](Bytes& file) { Overwrite(file, book.index + 6, 8 * entries, Fill::Junk); }},
        {"no index", [&](Bytes& file) { file[book.index] = 0x21; }}, // another record
    };
    for (const Case& c : cases) {
        for (const Fill fill : {Fill::Junk, Fill::Zeros}) {
            SCOPED_TRACE(std::string(c.what) + (fill == Fill::Junk ? ", junk" : ", zeros") + " in the table");
            Bytes copy = book.file;
            c.lie(copy);
            Overwrite(copy, book.strings[26], 20, fill);
            std::vector<bool> back;
            ExpectStringsOrLost(ReadXlsCells(copy), strings, back);
        }
    }
}

// A LibreOffice-written workbook (950 shared strings in an SST record and three CONTINUE records,
// an EXTSST of buckets of 237) with junk or zeros in its table: every cell given is the intact
// file's, and the strings past the damage come back (the last sheet's last name, first used
// there, is the table's last string).
TEST(XlsCellsTest, ALibreOfficeTableDamagedGivesBackTheStringsPastTheDamage)
{
    const Bytes file = ReadFile(kData + "/ledger.xls");
    const CellReading intact = ReadXlsCells(file);
    ASSERT_TRUE(intact.workbook);
    const Bytes sstHeader{0xFC, 0x00, 0x20, 0x20};
    const auto sst = static_cast<std::size_t>(
        std::search(file.begin(), file.end(), sstHeader.begin(), sstHeader.end()) - file.begin());
    ASSERT_LT(sst, file.size());
    const GivenCell* last = nullptr;
    for (const GivenCell& cell : intact.cells) {
        if (cell.type == CellType::Text && cell.column == 0)
            last = &cell;
    }
    ASSERT_NE(last, nullptr);
    const std::size_t continuation = sst + 4 + 8224; // the first CONTINUE record's header
    struct Case
    {
        const char* what;
        std::size_t from;
        std::size_t size;
        Fill fill;
    };
    const Case cases[] = {
        {"512 random bytes early in the SST record", sst + 300, 512, Fill::Junk},
        {"512 zeros early in the SST record", sst + 300, 512, Fill::Zeros},
        {"random bytes across the first CONTINUE record's header", continuation - 30, 64, Fill::Junk},
        {"4 KiB of zeros in the first CONTINUE record", continuation + 100, 4096, Fill::Zeros},
        {"random bytes across the second CONTINUE record's header", continuation + 8228 - 100, 300,
         Fill::Junk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes copy = file;
        Overwrite(copy, c.from, c.size, c.fill);
        const CellReading damaged = ReadXlsCells(copy);
        const CellTally tally = CompareCells(intact.cells, damaged.cells);
        EXPECT_EQ(tally.wrong, 0u) << (tally.wrongCells.empty() ? "" : tally.wrongCells.front());
        EXPECT_GT(tally.lost, 0u); // the damage was in the table
        const bool back = std::any_of(damaged.cells.begin(), damaged.cells.end(), [&](const GivenCell& cell) {
            return cell.sheet == last->sheet && cell.row == last->row && cell.column == last->column &&
                   cell.type == CellType::Text && cell.value == last->value;
        });
        EXPECT_TRUE(back) << last->sheetName << "!" << CellName(last->row, last->column);
    }
}

// The cells of the workbook a file holds, with the damage the reader reported.
struct Reading
{
    bool workbook = false;
    std::vector<GivenCell> cells;
    std::size_t damage = 0;
};

Reading ReadWithDamage(const Bytes& file)
{
    class Sink final : public CellSink
    {
    public:
        explicit Sink(Reading& reading) : m_reading(reading) {}
        void sheet(std::uint32_t index, std::string_view name) override
        {
            m_sheet = index;
            m_name = name;
        }
        void cell(const Cell& cell) override
        {
            m_reading.cells.push_back(
                {m_sheet, m_name, cell.row, cell.column, cell.type, cell.value, cell.number});
        }
        void damage(std::string_view, std::uint64_t) override { ++m_reading.damage; }

    private:
        Reading& m_reading;
        std::uint32_t m_sheet = 0;
        std::string m_name;
    };
    Reading reading;
    Sink sink(reading);
    WorkMeter meter(file.size(), {});
    reading.workbook = ReadBiffCells(file, sink, meter);
    return reading;
}

// Every record of an intact workbook, LibreOffice's BIFF8 (with its records of the future range)
// and Gnumeric's BIFF7, is one the reader steps over by its length: a record it took for damage
// would cost the cells next to it.
TEST(XlsCellsTest, AnIntactWorkbookShowsNoDamage)
{
    for (const std::string name : {"every-type", "dates1904", "ledger", "../book", "../book1904",
                                   "biff5-every-type", "biff5-dates1904", "biff5-ledger", "biff5-utf16"}) {
        SCOPED_TRACE(name);
        const Reading reading = ReadWithDamage(ReadFile(kData + "/" + name + ".xls"));
        EXPECT_TRUE(reading.workbook);
        EXPECT_FALSE(reading.cells.empty());
        EXPECT_EQ(reading.damage, 0u);
    }
}

// Gnumeric, taking a BIFF8 workbook to BIFF7, keeps its code page 1200 and writes each string with
// a character beyond ASCII as UTF-16 bytes, the others as 8-bit bytes, with nothing to tell
// which: those cells (and the second sheet's name) are lost, never read as something else; every
// other cell is as put in.
TEST(XlsCellsTest, ByteStringsInACodePageThatCannotBeReadAreLost)
{
    const CellReading reading = ReadXlsCells(ReadFile(kData + "/biff5-utf16.xls"));
    ASSERT_TRUE(reading.workbook);
    const auto rows = ReadCsv(kData + "/biff5-utf16.cells.csv");
    ASSERT_EQ(reading.cells.size(), rows.size() - 1);
    std::size_t lost = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const GivenCell& cell = reading.cells[i - 1];
        const std::vector<std::string>& want = rows[i];
        const bool ascii =
            std::all_of(want[3].begin(), want[3].end(), [](char c) { return (c & 0x80) == 0; });
        const bool asciiName =
            std::all_of(want[0].begin(), want[0].end(), [](char c) { return (c & 0x80) == 0; });
        SCOPED_TRACE(want[0] + "!" + want[1]);
        EXPECT_EQ(cell.sheetName, asciiName ? want[0] : "Sheet" + std::to_string(cell.sheet + 1));
        EXPECT_EQ(CellName(cell.row, cell.column), want[1]);
        if (want[2] == "text" && !ascii) {
            EXPECT_EQ(CellTypeName(cell.type), "lost");
            ++lost;
        } else {
            EXPECT_EQ(CellTypeName(cell.type), want[2]);
            EXPECT_EQ(cell.value, want[3]);
        }
    }
    EXPECT_EQ(lost, 4u);
}

// Damaged copies of a Gnumeric-written BIFF7 workbook, many of each kind: every cell given is the
// intact file's, and past a hole in the records the cells after it come back.
TEST(XlsCellsTest, DamagedBiff5CopiesGiveOnlyTheIntactFilesCells)
{
    const Bytes file = ReadFile(kData + "/biff5-ledger.xls");
    const CellReading intact = ReadXlsCells(file);
    ASSERT_EQ(intact.cells.size(), 1580u);
    for (const XlsDamage damage : {XlsDamage::Junk, XlsDamage::Zeroed4K, XlsDamage::Cut,
                                   XlsDamage::HeaderZeroed, XlsDamage::TableJunk}) {
        SCOPED_TRACE(XlsDamageName(damage));
        CellTally total;
        for (unsigned seed = 1; seed <= 40; ++seed) {
            const CellTally tally =
                CompareCells(intact.cells, ReadXlsCells(Damaged(file, damage, seed)).cells);
            EXPECT_EQ(tally.wrong, 0u) << "seed " << seed << ": " << tally.wrongCells.front();
            total += tally;
        }
        EXPECT_GT(total.right, total.intact / 3);
    }
}

// A BIFF5 workbook stream made here, as Excel 5.0 and 95 write it: BOF version 0x0500, the code
// page's record (none where codePage is 0), byte strings (a count, then bytes in the code page)
// for the formats, the sheet's name and the labels, 16-byte XF records, no shared strings.
Bytes Count8(std::string_view bytes)
{
    return Bytes{static_cast<unsigned char>(bytes.size())} + Bytes(bytes.begin(), bytes.end());
}

Bytes Count16(std::string_view bytes)
{
    return U16(static_cast<unsigned>(bytes.size())) + Bytes(bytes.begin(), bytes.end());
}

// The XF records of the BIFF5 workbooks made here: those of the BIFF8 ones, then a format of the
// workbook's own whose id is below BIFF8's first custom one, as Gnumeric numbers them.
constexpr unsigned kOwnLowDate = 5;
constexpr unsigned kXf5Formats[] = {0, 164, 14, 22, 46, 50};

Bytes Biff5Bof(unsigned type)
{
    return Record(0x0809, U16(0x0500) + U16(type) + U16(0x096C) + U16(0x07C9));
}

Bytes Biff5Workbook(const Bytes& cells, unsigned codePage = 1252, std::string_view sheetName = "Ledger",
                    unsigned dateMode = 0)
{
    Bytes globals = Biff5Bof(0x0005) + (codePage != 0 ? Record(0x0042, U16(codePage)) : Bytes{}) +
                    Record(0x0016, U16(1)) + Record(0x0022, U16(dateMode)) +
                    Record(0x041E, U16(164) + Count8("DD/MM/YYYY")) +
                    Record(0x041E, U16(50) + Count8("yyyy-mm-dd"));
    for (const unsigned format : kXf5Formats)
        globals = globals + Record(0x00E0, U16(0) + U16(format) + Bytes(12));
    const Bytes eof = Record(0x000A, {});
    const Bytes name = Count8(sheetName);
    const std::size_t sheetAt = globals.size() + 4 + 6 + name.size() + eof.size();
    return globals + Record(0x0085, U32(static_cast<std::uint32_t>(sheetAt)) + Bytes{0, 0} + name) + eof +
           Biff5Bof(0x0010) + cells + eof;
}

Bytes Label5(unsigned row, unsigned column, std::string_view bytes)
{
    return CellRecord(0x0204, row, column, kGeneral, Count16(bytes));
}

TEST(XlsCellsTest, Biff5CellRecordsMadeHere)
{
    struct Case
    {
        const char* what;
        Bytes cells;
        std::vector<std::string> want;
        unsigned dateMode = 0;
        unsigned codePage = 1252;
    };
    const Case cases[] = {
        {"LABEL and RSTRING in Windows-1252, its upper half too (an empty LABEL is no cell)",
         Label5(0, 0, "Lumi\xE8re") + Label5(0, 1, "\x8Cuvre \x96 \x93x\x94 \x85") + Label5(0, 2, "") +
             CellRecord(0x00D6, 0, 3, kGeneral, Count16("caf\xE9") + Bytes{1} + Bytes{0, 1}) +
             CellRecord(0x00D6, 0, 4, kGeneral, Count16("runs") + Bytes{2} + Bytes{0, 1, 2, 0}),
         {"A1|text|Lumière", "B1|text|Œuvre – “x” …", "D1|text|café", "E1|text|runs"}},
        {"no CODEPAGE record: Windows-1252",
         Label5(0, 0,
                "Stra\xDF"
                "e \x80"),
         {"A1|text|Straße €"},
         0,
         0},
        {"NUMBER, RK, MULRK, BOOLERR",
         Number(1, 0, kGeneral, -3.25) + Rk(1, 1, kGeneral, RkInteger(-42)) +
             Rk(1, 2, kGeneral, RkDouble(1.5, true)) +
             Record(0x00BD, U16(1) + U16(3) + U16(kGeneral) + U32(RkInteger(7)) + U16(kDate) +
                                U32(RkInteger(45000)) + U16(4)) +
             CellRecord(0x0205, 1, 5, kGeneral, Bytes{1, 0}) +
             CellRecord(0x0205, 1, 6, kGeneral, Bytes{0x2A, 1}),
         {"A2|number|-3.25", "B2|number|-42", "C2|number|0.015", "D2|number|7", "E2|date|2023-03-15",
          "F2|boolean|TRUE", "G2|error|#N/A"}},
        // The text result comes in a STRING record of a byte string; ="ab"&"cd" and ="ab" (BIFF5's
        // string constant: a count, then bytes) with a number stored as their result are lost.
        {"FORMULA results",
         Formula(2, 0, kGeneral, Double(2.5)) + Formula(2, 1, kGeneral, FormulaResult(0, 0)) +
             Record(0x0207, Count16("M\xFCller")) + Formula(2, 2, kGeneral, FormulaResult(1, 0)) +
             Formula(2, 3, kGeneral, FormulaResult(2, 0x07)) + Formula(2, 4, kGeneral, FormulaResult(0, 0)) +
             Record(0x0207, Count16("")) +
             FormulaOf(2, 5, Double(0), Bytes{0x17, 2, 'a', 'b', 0x17, 2, 'c', 'd', 0x08}) +
             FormulaOf(2, 6, Double(0), Bytes{0x17, 2, 'a', 'b'}) +
             FormulaOf(2, 7, Double(5), Bytes{0x1E, 2, 0, 0x1E, 3, 0, 0x03}),
         {"A3|number|2.5", "B3|text|Müller", "C3|boolean|FALSE", "D3|error|#DIV/0!", "E3|text|", "F3|lost|",
          "G3|lost|", "H3|number|5"}},
        // FORMAT records give an id, then the code as a byte string.
        {"dates by XF and FORMAT",
         Number(3, 0, kOwnDate, 45000) + Number(3, 1, kDate, 45000) + Number(3, 2, kDateTime, 45000.75) +
             Number(3, 3, kElapsed, 1.5) + Number(3, 4, kOwnLowDate, 45000),
         {"A4|date|2023-03-15", "B4|date|2023-03-15", "C4|datetime|2023-03-15T18:00:00", "D4|time|36:00:00",
          "E4|date|2023-03-15"}},
        {"dates in the 1904 system",
         Number(3, 0, kOwnDate, 45000) + Rk(3, 1, kDate, RkInteger(0)) + Number(3, 2, kGeneral, 45000),
         {"A4|date|2027-03-16", "B4|date|1904-01-01", "C4|number|45000"},
         1},
        // A LABEL is its string to the end: a count that says otherwise is damage.
        {"LABELs whose count is not their length",
         CellRecord(0x0204, 4, 0, kGeneral, U16(5) + Bytes{'a', 'b', 'c'}) +
             CellRecord(0x0204, 4, 1, kGeneral, U16(2) + Bytes{'a', 'b', 'c'}) + Label5(4, 2, "abc"),
         {"A5|lost|", "B5|lost|", "C5|text|abc"}},
        // BIFF5 has no shared-string table: a LABELSST record is no cell of it.
        {"a LABELSST record",
         CellRecord(0x00FD, 5, 0, kGeneral, U32(0)) + Label5(5, 1, "after"),
         {"B6|text|after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = ReadWithDamage(Biff5Workbook(c.cells, c.codePage, "Ledger", c.dateMode));
        ASSERT_TRUE(reading.workbook);
        EXPECT_EQ(reading.damage, 0u);
        std::vector<std::string> want;
        for (const std::string& line : c.want)
            want.push_back("Ledger|" + line);
        EXPECT_EQ(Lines(reading.cells), want);
    }
}

// Byte strings read in the code page the CODEPAGE record names, where this reader knows its
// characters for certain; otherwise only a string of ASCII bytes reads, and the others are lost:
// a double-byte code page, a byte the code page leaves undefined, a byte Mac Roman changed (the
// currency sign, later the euro), a code page no table here covers. A control character no text
// holds is damage.
TEST(XlsCellsTest, Biff5ByteStringsReadInTheirCodePage)
{
    struct Case
    {
        unsigned codePage;
        std::string bytes;
        const char* want; // nullptr: lost
    };
    const Case cases[] = {
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {1250,
         "\xA3\xF3"
         "d\x9F",
         "Łódź"},
        {1253, "\xC1\xE8\xDE\xED\xE1", "Αθήνα"},
        {874, "\xA1", "ก"},
        {437,
         "\x81"
         "ber",
         "über"},
        {0x8000, "caf\x8E", "café"},
        {10000, "caf\x8E", "café"},
        {0x8001, "caf\xE9", "café"},
        {1252, "caf\xE9", "café"},
        {1252, "\x81", nullptr},
        {1252, "tab\there", "tab\there"},
        {1252, "bell\x07", nullptr},
        {10000, "\xDB", nullptr},
        {932, "\x93\x8C\x8B\x9E", nullptr},
        {932, "Tokyo", "Tokyo"},
        {1200, "caf\xE9", nullptr},
        {1200, "plain", "plain"},
        {367, "caf\xE9", nullptr},
        {65535, "caf\xE9", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.bytes);
        const CellReading reading = ReadXlsCells(Biff5Workbook(Label5(0, 0, c.bytes), c.codePage));
        ASSERT_TRUE(reading.workbook);
        ASSERT_EQ(reading.cells.size(), 1u);
        EXPECT_EQ(CellTypeName(reading.cells[0].type), c.want != nullptr ? "text" : "lost");
        EXPECT_EQ(reading.cells[0].value, c.want != nullptr ? c.want : "");
    }
    // The sheet's name, the same way; one that cannot be read goes by its place.
    EXPECT_EQ(ReadXlsCells(Biff5Workbook(Label5(0, 0, "x"), 1251, "\xCB\xE8\xF1\xF2")).cells.at(0).sheetName,
              "Лист");
    EXPECT_EQ(ReadXlsCells(Biff5Workbook(Label5(0, 0, "x"), 932, "\x93\x8C")).cells.at(0).sheetName,
              "Sheet1");
}

// Records stepped over by a length junk made up, or ended by an EOF damage made, take cells with
// them without a sign: the ROW records before a block of rows, an EOF's empty body and the cells'
// order tell it, and what was not read is said by rows.
TEST(XlsCellsTest, CellsLostWithoutASignAreToldByRows)
{
    Bytes rows = Record(0x0200, U32(0) + U32(6) + U16(0) + U16(2) + U16(0)); // A1:B6
    for (unsigned row = 0; row < 6; ++row)
        rows = rows + Record(0x0208, U16(row) + U16(0) + U16(2) + Bytes(10));
    const auto cellsOf = [](unsigned from, unsigned to) {
        Bytes cells;
        for (unsigned row = from; row <= to; ++row)
            cells = cells + Number(row, 0, kGeneral, row) + Number(row, 1, kGeneral, row + 0.5);
        return cells;
    };
    // A record of an id no list holds, whose length swallows rows 3 and 4 (the walk steps over
    // it: known records follow).
    const Bytes swallowed = cellsOf(2, 3);
    const Bytes made = Record(0x0150, swallowed);
    struct Case
    {
        const char* what;
        Bytes cells;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"whole", rows + cellsOf(0, 5), ""},
        {"a made-up length", rows + cellsOf(0, 1) + made + cellsOf(4, 5),
         "damaged: Ledger: rows 3-4 not read; 0 cells lost"},
        // As after any damage, the records held just before it and read just after it are not
        // trusted.
        {"an EOF with a body", rows + cellsOf(0, 2) + Record(0x000A, U16(0)) + cellsOf(3, 5),
         "damaged: Ledger: rows 2-5 not read; 0 cells lost"},
    };
    const CellReading whole = ReadXlsCells(Workbook(rows + cellsOf(0, 5)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CellReading reading = ReadXlsCells(Workbook(c.cells));
        ASSERT_TRUE(reading.workbook);
        EXPECT_EQ(reading.lossLine, c.line);
        EXPECT_EQ(Unaccounted(whole.cells, reading), std::vector<std::string>{});
    }
}

// A workbook stream holds one BIFF version, the one its first BOF says: a substream of another
// version is damage, and its records give no cell.
TEST(XlsCellsTest, ASubstreamOfAnotherBiffVersionGivesNothing)
{
    const Bytes biff8Sheet =
        Record(0x0809, U16(0x0600) + U16(0x0010) + Bytes(12)) + Label5(9, 0, "foreign") + Record(0x000A, {});
    // After the sheet, and inside it: the sheet's cells before it stay.
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside the sheet" : "after the sheet");
        Bytes stream =
            Biff5Workbook(Label5(0, 0, "before") + (inside ? biff8Sheet + Label5(1, 0, "after") : Bytes{}));
        if (!inside)
            stream = stream + biff8Sheet;
        const Reading reading = ReadWithDamage(stream);
        ASSERT_TRUE(reading.workbook);
        EXPECT_EQ(Lines(reading.cells), std::vector<std::string>{"Ledger|A1|text|before"});
        EXPECT_EQ(reading.damage, 1u);
    }
    // A BIFF8 workbook whose sheet's BOF says BIFF5.
    Bytes biff8 = Workbook(Number(0, 0, kGeneral, 1));
    const Bytes sheetBof{0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x10, 0x00};
    const auto at = std::search(biff8.begin(), biff8.end(), sheetBof.begin(), sheetBof.end());
    ASSERT_NE(at, biff8.end());
    at[5] = 0x05;
    const Reading mixed = ReadWithDamage(biff8);
    ASSERT_TRUE(mixed.workbook);
    EXPECT_TRUE(mixed.cells.empty());
}

// A BIFF5 stream made here, long enough for damage to land anywhere: junk written over any
// stretch that reaches past a record's end (as another file's cluster does; junk wholly inside
// one value's bytes reads as a value, and no reader can tell), or the stream cut short anywhere,
// gives only cells of the intact stream, each at its place with its value, or lost.
TEST(XlsCellsTest, JunkAndACutInABiff5StreamGiveOnlyTheIntactCells)
{
    Bytes cells;
    for (unsigned row = 0; row < 40; ++row) {
        const std::string text = "r\xE9sum\xE9 " + std::to_string(row * 7919);
        cells = cells + Label5(row, 0, text) + Number(row, 1, kGeneral, row * 1.25) +
                Rk(row, 2, kDate, RkInteger(static_cast<std::int32_t>(40000 + row))) +
                CellRecord(0x0205, row, 3, kGeneral, Bytes{static_cast<unsigned char>(row % 2), 0}) +
                Formula(row, 4, kGeneral, FormulaResult(0, 0)) + Record(0x0207, Count16(text.substr(0, 5)));
    }
    const Bytes stream = Biff5Workbook(cells);
    const CellReading intact = ReadXlsCells(stream);
    ASSERT_EQ(intact.cells.size(), 200u);
    std::mt19937 random(11);
    for (std::size_t from = 0; from < stream.size(); from += 5) {
        for (const std::size_t size : {std::size_t{40}, std::size_t{160}}) {
            Bytes copy = stream;
            for (std::size_t i = from; i < std::min(copy.size(), from + size); ++i)
                copy[i] = static_cast<unsigned char>(random());
            const CellTally tally = CompareCells(intact.cells, ReadXlsCells(copy).cells);
            ASSERT_EQ(tally.wrong, 0u)
                << size << " junk bytes at " << from << ": " << tally.wrongCells.front();
        }
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(from));
        const CellTally tally = CompareCells(intact.cells, ReadXlsCells(cut).cells);
        ASSERT_EQ(tally.wrong, 0u) << "cut at " << from << ": " << tally.wrongCells.front();
        // Every cell whose records end a few records before the cut comes back.
        if (from > stream.size() / 2) {
            EXPECT_GT(tally.right, 80u) << "cut at " << from;
        }
    }
}

// A compound file of 512-byte sectors holding the given streams, one after another, each in its
// own sectors: the sector table in sector 0, the directory in sector 1. Streams of 4096 bytes or
// more only (smaller ones would live in the mini stream).
Bytes CompoundFileOf(const std::vector<std::pair<std::u16string, Bytes>>& streams)
{
    std::vector<std::uint32_t> table(128, 0xFFFFFFFF);
    table[0] = 0xFFFFFFFD;
    table[1] = 0xFFFFFFFE;
    Bytes directory(512, 0);
    Bytes data;
    std::uint32_t next = 2;
    const auto entry = [&](std::size_t index, std::u16string_view name, unsigned char type,
                           std::uint32_t start, std::uint32_t size, std::uint32_t right,
                           std::uint32_t child) {
        unsigned char* e = directory.data() + 128 * index;
        for (std::size_t i = 0; i < name.size(); ++i) {
            e[2 * i] = static_cast<unsigned char>(name[i] & 0xFF);
            e[2 * i + 1] = static_cast<unsigned char>(name[i] >> 8);
        }
        const Bytes fields = U16(static_cast<unsigned>(2 * (name.size() + 1))) + Bytes{type, 1} +
                             U32(0xFFFFFFFF) + U32(right) + U32(child);
        std::copy(fields.begin(), fields.end(), e + 0x40);
        std::copy_n(U32(start).begin(), 4, e + 0x74);
        std::copy_n(U32(size).begin(), 4, e + 0x78);
    };
    entry(0, u"Root Entry", 5, 0xFFFFFFFE, 0, 0xFFFFFFFF, 1);
    for (std::size_t s = 0; s < streams.size(); ++s) {
        const Bytes& stream = streams[s].second;
        EXPECT_GE(stream.size(), 4096u);
        const auto sectors = static_cast<std::uint32_t>((stream.size() + 511) / 512);
        for (std::uint32_t k = 0; k < sectors; ++k)
            table[next + k] = k + 1 < sectors ? next + k + 1 : 0xFFFFFFFE;
        const std::uint32_t right = s + 1 < streams.size() ? static_cast<std::uint32_t>(s + 2) : 0xFFFFFFFF;
        entry(s + 1, streams[s].first, 2, next, static_cast<std::uint32_t>(stream.size()), right, 0xFFFFFFFF);
        Bytes padded = stream;
        padded.resize(512 * sectors, 0);
        data = data + padded;
        next += sectors;
    }
    Bytes header(512, 0);
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, header.begin());
    const auto set = [&](std::size_t at, const Bytes& value) {
        std::copy(value.begin(), value.end(), header.begin() + at);
    };
    set(0x18, U16(0x3E) + U16(3) + U16(0xFFFE) + U16(9) + U16(6));
    set(0x2C, U32(1) + U32(1));
    set(0x38, U32(4096) + U32(0xFFFFFFFE) + U32(0) + U32(0xFFFFFFFE) + U32(0));
    for (std::size_t i = 0; i < 109; ++i)
        set(0x4C + 4 * i, U32(i == 0 ? 0 : 0xFFFFFFFF));
    Bytes fat;
    for (const std::uint32_t e : table)
        Put32(fat, e);
    return header + fat + directory + data;
}

// Excel 97 can save a workbook as both: its BIFF8 `Workbook` stream and a BIFF5 `Book` stream.
// The BIFF8 stream is read whichever comes first in the directory, and names compare ignoring
// case.
TEST(XlsCellsTest, AFileWithBothStreamsIsReadByItsBiff8Stream)
{
    Bytes cells8;
    Bytes cells5;
    for (unsigned row = 0; row < 320; ++row) {
        cells8 = cells8 + Rk(row, 0, kGeneral, RkInteger(static_cast<std::int32_t>(row)));
        cells5 = cells5 + Rk(row, 0, kGeneral, RkInteger(static_cast<std::int32_t>(1000 + row)));
    }
    const Bytes biff8 = Workbook(cells8);
    const Bytes biff5 = Biff5Workbook(cells5);
    ASSERT_EQ(ReadXlsCells(biff5).cells.at(0).value, "1000");
    const std::vector<std::pair<std::u16string, std::u16string>> orders = {
        {u"Workbook", u"Book"}, {u"Book", u"Workbook"}, {u"book", u"WORKBOOK"}};
    for (const auto& [first, second] : orders) {
        const bool biff8First = first.size() > 4;
        const Bytes file =
            CompoundFileOf({{first, biff8First ? biff8 : biff5}, {second, biff8First ? biff5 : biff8}});
        const CellReading reading = ReadXlsCells(file);
        ASSERT_TRUE(reading.workbook);
        ASSERT_EQ(reading.cells.size(), 320u);
        EXPECT_EQ(reading.cells.front().value, "0");
        EXPECT_EQ(reading.cells.back().value, "319");
    }
    // Alone, the BIFF5 stream is read, under any case of its name.
    const CellReading alone = ReadXlsCells(CompoundFileOf({{u"BOOK", biff5}}));
    ASSERT_EQ(alone.cells.size(), 320u);
    EXPECT_EQ(alone.cells.front().value, "1000");
}

// Junk can make up a header whose record reaches past the records after it to a record boundary
// far on, so that the walk goes on without a break: over the globals' EOF and the first sheet's
// BOF into that sheet's cells (which then belong to a sheet no record names, and the next sheet's
// BOF is not the first sheet's), or from the first sheet's cells over the second sheet's BOF into
// its cells. No cell is given as another sheet's. Such a record is told by its place (a sheet's
// record in the globals), or, in the ranges where most ids the walk takes lie, by what it is: a
// record of the future range repeats its id first, a chart's record stands in a chart.
TEST(XlsCellsTest, ARecordMadeUpByJunkThatReachesIntoASheetGivesNoCellToAnotherSheet)
{
    const Bytes eof = Record(0x000A, {});
    Bytes globals = Biff5Bof(0x0005) + Record(0x0042, U16(1252));
    for (const unsigned format : kXf5Formats)
        globals = globals + Record(0x00E0, U16(0) + U16(format) + Bytes(12));
    const std::size_t lastXf = globals.size() - 20;
    std::vector<Bytes> sheets(2);
    std::vector<std::vector<std::size_t>> cellsAt(2); // where each sheet's rows start, within it
    for (unsigned row = 0; row < 12; ++row) {
        for (std::size_t s = 0; s < sheets.size(); ++s) {
            cellsAt[s].push_back(4 + 8 + sheets[s].size());
            sheets[s] = sheets[s] +
                        Rk(row, 0, kGeneral, RkInteger(static_cast<std::int32_t>(100 * s + row))) +
                        Label5(row, 1, s == 0 ? "first" : "second");
        }
    }
    const Bytes names[] = {Count8("One"), Count8("Two")};
    const std::size_t boundSheets = 2 * 10 + names[0].size() + names[1].size();
    const std::size_t first = globals.size() + boundSheets + eof.size();
    const std::size_t second = first + 12 + sheets[0].size() + eof.size();
    const Bytes stream = globals +
                         Record(0x0085, U32(static_cast<std::uint32_t>(first)) + Bytes{0, 0} + names[0]) +
                         Record(0x0085, U32(static_cast<std::uint32_t>(second)) + Bytes{0, 0} + names[1]) +
                         eof + Biff5Bof(0x0010) + sheets[0] + eof + Biff5Bof(0x0010) + sheets[1] + eof;
    const CellReading intact = ReadXlsCells(stream);
    ASSERT_EQ(intact.cells.size(), 48u);
    // The made-up header, put over a record's header at `from`, whose length ends it at `to`.
    const auto madeUp = [&](unsigned id, std::size_t from, std::size_t to) {
        Bytes copy = stream;
        const Bytes header = U16(id) + U16(static_cast<unsigned>(to - from - 4));
        std::copy(header.begin(), header.end(), copy.begin() + static_cast<std::ptrdiff_t>(from));
        return CompareCells(intact.cells, ReadXlsCells(copy).cells);
    };
    // Over the last XF, into the first sheet: a record of the future range or a chart's, or
    // one of the globals (PALETTE), which the sheet's records after it tell.
    for (const unsigned id : {0x0862u, 0x1002u, 0x0092u}) {
        for (const std::size_t to : cellsAt[0]) {
            const CellTally tally = madeUp(id, lastXf, first + to);
            EXPECT_EQ(tally.wrong, 0u)
                << std::hex << id << std::dec << " to " << to << ": " << tally.wrongCells.front();
        }
    }
    // Over the first sheet's seventh row, into the second sheet: the first sheet's cells before it
    // come back, but for the three records held back.
    for (const unsigned id : {0x0862u, 0x1002u}) {
        for (const std::size_t to : cellsAt[1]) {
            const CellTally tally = madeUp(id, first + cellsAt[0][6], second + to);
            EXPECT_EQ(tally.wrong, 0u)
                << std::hex << id << std::dec << " to " << to << ": " << tally.wrongCells.front();
            EXPECT_EQ(tally.right, 9u);
        }
    }
}

} // namespace
} // namespace cindervale::unpack::testing
