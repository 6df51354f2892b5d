// The cells of old binary workbooks: workbooks written by LibreOffice from sheets of our own, each
// cell held against what was put in the sheet; damaged copies of them, every cell given held
// against the intact file's; and records made here for the encodings one workbook seldom shows.
#include "UnpackTestSupport.h"
#include "XlsCellCheck.h"
#include "cells/CellValues.h"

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

} // namespace
} // namespace cindervale::unpack::testing
