// The cells and words of Excel 2.x, 3.0 and 4.0 worksheets (BIFF2, BIFF3, BIFF4: one bare record
// stream), from records made here, each cell held against what was put in; damaged copies, every
// cell given held against the intact file's; and the files of those versions that are not read.
#include "UnpackTestSupport.h"
#include "WorkMeter.h"
#include "WorkbookCells.h"
#include "XlsCellCheck.h"
#include "cells/CellValues.h"
#include "xls/BiffWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale::unpack::testing {
namespace {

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

Bytes Chars(std::string_view bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// A worksheet of one BIFF version, made record by record: the records differ between versions in
// their ids, in how a cell names its format (BIFF2: attribute bytes, later an XF record's index)
// and in their counts' widths; these builders hide that, so that one list of cells makes the
// same sheet in every version.
class Sheet
{
public:
    explicit Sheet(int version) : m_version(version) {}

    // The formats, by their place in the list (FORMAT records carry no id before BIFF5).
    static constexpr unsigned kGeneral = 0;
    static constexpr unsigned kDate = 2;     // m/d/yy
    static constexpr unsigned kTime = 3;     // h:mm:ss
    static constexpr unsigned kElapsed = 4;  // [h]:mm
    static constexpr unsigned kDateTime = 5; // yyyy-mm-dd hh:mm

    // BOF, code page (none where 0), the 1904 record, the formats, one XF a format.
    Bytes head(unsigned codePage = 1252, unsigned dateMode = 0) const
    {
        const std::uint16_t bof = m_version == 2 ? 0x0009 : m_version == 3 ? 0x0209 : 0x0409;
        Bytes out =
            Record(bof, U16(m_version == 2 ? 2 : 0) + U16(0x0010) + (m_version == 2 ? Bytes{} : U16(0)));
        if (codePage != 0)
            out = out + Record(0x0042, U16(codePage));
        out = out + Record(0x0022, U16(dateMode));
        for (const char* code : {"General", "0.00", "m/d/yy", "h:mm:ss", "[h]:mm", "yyyy-mm-dd hh:mm"})
            out = out + format(code);
        for (unsigned f = 0; f < 6; ++f)
            out = out + xf(f);
        return out;
    }
    Bytes format(std::string_view code) const
    {
        const Bytes counted = Bytes{static_cast<unsigned char>(code.size())} + Chars(code);
        return m_version == 4 ? Record(0x041E, U16(0) + counted) : Record(0x001E, counted);
    }
    // BIFF2's XF holds its format in its third byte; BIFF3's and BIFF4's in their second.
    Bytes xf(unsigned format) const
    {
        if (m_version == 2)
            return Record(0x0043, Bytes{0, 0, static_cast<unsigned char>(format), 0});
        return Record(m_version == 3 ? 0x0243 : 0x0443,
                      Bytes{0, static_cast<unsigned char>(format), 0x01, 0} + Bytes(8));
    }
    // A cell's place and format: BIFF2's attributes name the XF and the format both.
    Bytes place(unsigned row, unsigned column, unsigned format) const
    {
        const Bytes at = U16(row) + U16(column);
        if (m_version == 2)
            return at + Bytes{static_cast<unsigned char>(format), static_cast<unsigned char>(format), 0};
        return at + U16(format);
    }
    Bytes number(unsigned row, unsigned column, double value, unsigned format = kGeneral) const
    {
        return Record(m_version == 2 ? 0x0003 : 0x0203, place(row, column, format) + Double(value));
    }
    Bytes label(unsigned row, unsigned column, std::string_view bytes) const
    {
        return Record(m_version == 2 ? 0x0004 : 0x0204,
                      place(row, column, kGeneral) + count(bytes.size()) + Chars(bytes));
    }
    Bytes boolErr(unsigned row, unsigned column, unsigned value, bool error) const
    {
        return Record(m_version == 2 ? 0x0005 : 0x0205,
                      place(row, column, kGeneral) + Bytes{static_cast<unsigned char>(value),
                                                           static_cast<unsigned char>(error ? 1 : 0)});
    }
    // A formula with its 8-byte result and its expression.
    Bytes formula(unsigned row, unsigned column, const Bytes& result, const Bytes& rgce = {},
                  unsigned format = kGeneral) const
    {
        const std::uint16_t id = m_version == 2 ? 0x0006 : m_version == 3 ? 0x0206 : 0x0406;
        return Record(id, place(row, column, format) + result + count(0) + count(rgce.size()) + rgce);
    }
    Bytes string(std::string_view bytes) const
    {
        return Record(m_version == 2 ? 0x0007 : 0x0207, count(bytes.size()) + Chars(bytes));
    }
    Bytes eof() const { return Record(0x000A, {}); }

private:
    // A count: 8 bits in BIFF2, 16 later.
    Bytes count(std::size_t value) const
    {
        return m_version == 2 ? Bytes{static_cast<unsigned char>(value)} : U16(static_cast<unsigned>(value));
    }

    int m_version;
};

Bytes Result(unsigned kind, unsigned value)
{
    return Bytes{static_cast<unsigned char>(kind), 0, static_cast<unsigned char>(value), 0, 0, 0, 0xFF, 0xFF};
}

std::vector<std::string> Lines(const CellReading& reading)
{
    std::vector<std::string> lines;
    for (const GivenCell& c : reading.cells)
        lines.push_back(c.sheetName + "|" + CellName(c.row, c.column) + "|" +
                        std::string(CellTypeName(c.type)) + "|" + c.value);
    return lines;
}

// Every cell record of each version, with its value and, by its format, its type.
TEST(EarlySheetsTest, EveryCellComesBackAsItWasPutInTheSheet)
{
    for (const int version : {2, 3, 4}) {
        SCOPED_TRACE(version);
        const Sheet s(version);
        Bytes cells = s.number(0, 0, -3.25) + s.number(0, 1, 45000, Sheet::kDate) +
                      s.number(0, 2, 0.75, Sheet::kTime) + s.number(0, 3, 1.5, Sheet::kElapsed) +
                      s.number(0, 4, 45000.5, Sheet::kDateTime) + s.label(1, 0, "Lumi\xE8re") +
                      s.label(1, 1, "") + s.boolErr(2, 0, 1, false) + s.boolErr(2, 1, 0, false) +
                      s.boolErr(2, 2, 0x07, true) + s.boolErr(2, 3, 0x2A, true) +
                      s.formula(3, 0, Double(2.5)) + s.formula(3, 1, Result(0, 0)) + s.string("M\xFCller") +
                      s.formula(3, 2, Result(1, 1)) + s.formula(3, 3, Result(2, 0x17)) +
                      s.formula(3, 4, Double(40000), Bytes{0x1E, 0x40, 0x9C}, Sheet::kDate) +
                      // ="ab" with the number 0 stored as its result: the text is not in the file.
                      s.formula(3, 5, Double(0), Bytes{0x17, 2, 'a', 'b'});
        std::vector<std::string> want = {
            "Sheet1|A1|number|-3.25",
            "Sheet1|B1|date|2023-03-15",
            "Sheet1|C1|time|18:00:00",
            "Sheet1|D1|time|36:00:00",
            "Sheet1|E1|datetime|2023-03-15T12:00:00",
            // B2's empty label: an empty text shows as an empty cell, and is none.
            "Sheet1|A2|text|Lumière",
            "Sheet1|A3|boolean|TRUE",
            "Sheet1|B3|boolean|FALSE",
            "Sheet1|C3|error|#DIV/0!",
            "Sheet1|D3|error|#N/A",
            "Sheet1|A4|number|2.5",
            "Sheet1|B4|text|Müller",
            "Sheet1|C4|boolean|TRUE",
            "Sheet1|D4|error|#REF!",
            "Sheet1|E4|date|2009-07-06",
            "Sheet1|F4|lost|",
        };
        if (version == 2) {
            // BIFF2's INTEGER: an unsigned 16-bit number.
            cells = cells + Record(0x0002, s.place(4, 0, Sheet::kGeneral) + U16(65535));
            want.push_back("Sheet1|A5|number|65535");
        } else {
            // BIFF3's and BIFF4's RK.
            Bytes rk = s.place(4, 0, Sheet::kDate);
            Put32(rk, (45000u << 2) | 2u);
            cells = cells + Record(0x027E, rk);
            want.push_back("Sheet1|A5|date|2023-03-15");
        }
        const CellReading reading = ReadXlsCells(s.head() + cells + s.eof());
        ASSERT_TRUE(reading.workbook);
        EXPECT_EQ(Lines(reading), want);

        // The 1904 system; another code page.
        const CellReading other = ReadXlsCells(s.head(1251, 1) + s.number(0, 0, 0, Sheet::kDate) +
                                               s.label(0, 1, "\xCF\xF0\xE8") + s.eof());
        EXPECT_EQ(Lines(other),
                  (std::vector<std::string>{"Sheet1|A1|date|1904-01-01", "Sheet1|B1|text|При"}));
        // Without a code page record: Windows-1252, or for BIFF2-BIFF3 its name 0x8001.
        EXPECT_EQ(Lines(ReadXlsCells(s.head(0) + s.label(0, 0, "\x80") + s.eof())),
                  std::vector<std::string>{"Sheet1|A1|text|€"});
        EXPECT_EQ(Lines(ReadXlsCells(s.head(0x8001) + s.label(0, 0, "\x80") + s.eof())),
                  std::vector<std::string>{"Sheet1|A1|text|€"});
    }
}

// A BIFF2 cell names its format twice: in its attributes, and through the XF its attributes
// name. Where the two disagree, which one the writer meant is not known: the number is given
// without a date. Without XF records the attributes alone tell.
TEST(EarlySheetsTest, ABiff2CellIsADateWhereItsAttributesAndItsXfAgree)
{
    const Sheet s(2);
    const auto cell = [&](unsigned xf, unsigned format) {
        return Record(0x0003,
                      U16(0) + U16(0) +
                          Bytes{static_cast<unsigned char>(xf), static_cast<unsigned char>(format), 0} +
                          Double(45000));
    };
    EXPECT_EQ(Lines(ReadXlsCells(s.head() + cell(Sheet::kDate, Sheet::kDate) + s.eof())),
              std::vector<std::string>{"Sheet1|A1|date|2023-03-15"});
    EXPECT_EQ(Lines(ReadXlsCells(s.head() + cell(Sheet::kGeneral, Sheet::kDate) + s.eof())),
              std::vector<std::string>{"Sheet1|A1|number|45000"});
    EXPECT_EQ(Lines(ReadXlsCells(s.head() + cell(Sheet::kDate, Sheet::kGeneral) + s.eof())),
              std::vector<std::string>{"Sheet1|A1|number|45000"});
    // No XF records: the attributes' format.
    const Bytes noXfs = Record(0x0009, U16(2) + U16(0x0010)) + s.format("General") + s.format("0.00") +
                        s.format("m/d/yy") + cell(0, Sheet::kDate) + s.eof();
    EXPECT_EQ(Lines(ReadXlsCells(noXfs)), std::vector<std::string>{"Sheet1|A1|date|2023-03-15"});
    // A format whose place no FORMAT record holds: a number.
    EXPECT_EQ(Lines(ReadXlsCells(Record(0x0009, U16(2) + U16(0x0010)) + cell(0, Sheet::kDate) + s.eof())),
              std::vector<std::string>{"Sheet1|A1|number|45000"});
}

// Junk written over any stretch that reaches past a record's end, or the file cut short
// anywhere, gives only the intact sheet's cells, each at its place with its value, or lost; the
// formats counted by their place are never counted past a hole.
TEST(EarlySheetsTest, JunkAndACutGiveOnlyTheIntactCells)
{
    for (const int version : {2, 3, 4}) {
        SCOPED_TRACE(version);
        const Sheet s(version);
        Bytes cells;
        for (unsigned row = 0; row < 30; ++row) {
            const std::string text = "r\xE9sum\xE9 " + std::to_string(row * 7919);
            cells = cells + s.label(row, 0, text) + s.number(row, 1, row * 1.25) +
                    s.number(row, 2, 40000 + row, Sheet::kDate) + s.boolErr(row, 3, row % 2, false) +
                    s.formula(row, 4, Result(0, 0)) + s.string(text.substr(0, 5));
        }
        const Bytes file = s.head() + cells + s.eof();
        const CellReading intact = ReadXlsCells(file);
        ASSERT_EQ(intact.cells.size(), 150u);
        std::mt19937 random(5);
        std::size_t right = 0;
        for (std::size_t from = 8; from < file.size(); from += 3) {
            for (const std::size_t size : {std::size_t{30}, std::size_t{120}}) {
                Bytes copy = file;
                for (std::size_t i = from; i < std::min(copy.size(), from + size); ++i)
                    copy[i] = static_cast<unsigned char>(random());
                const CellReading damaged = ReadXlsCells(copy);
                ASSERT_TRUE(damaged.workbook);
                const CellTally tally = CompareCells(intact.cells, damaged.cells);
                ASSERT_EQ(tally.wrong, 0u)
                    << size << " junk bytes at " << from << ": " << tally.wrongCells.front();
                right += tally.right;
            }
            const CellTally cut = CompareCells(
                intact.cells,
                ReadXlsCells(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(from))).cells);
            ASSERT_EQ(cut.wrong, 0u) << "cut at " << from << ": " << cut.wrongCells.front();
        }
        // Past the damage, the cells come back.
        EXPECT_GT(right, 2 * (file.size() / 3) * 100);
    }
}

// Excel 2.x-4.0 charts, macro sheets and Excel 4.0's workbooks hold no cells that are read: they
// are no workbook, and are called what they are; a file whose first bytes only resemble a BOF is
// none of them.
TEST(EarlySheetsTest, FilesOfThoseVersionsThatAreNotReadAreCalledWhatTheyAre)
{
    struct Case
    {
        Bytes head;
        const char* message;
    };
    const Case cases[] = {
        {Bytes{0x09, 0x04, 6, 0, 0, 0, 0x00, 0x01, 0, 0}, "an Excel 4.0 workbook, which is not read"},
        {Bytes{0x09, 0x02, 6, 0, 0, 0, 0x20, 0x00, 0, 0}, "an Excel 3.0 chart, which is not read"},
        {Bytes{0x09, 0x00, 4, 0, 2, 0, 0x40, 0x00}, "an Excel 2.x macro sheet, which is not read"},
        {Bytes{0x09, 0x02, 6, 0, 0, 0, 0x00, 0x01, 0, 0}, "no workbook found"}, // a workbook before BIFF4
        {Bytes{0x09, 0x00, 2, 0, 0x10, 0x00, 0, 0}, "no workbook found"},       // too short a BOF
        {Bytes{0x09, 0x04, 6, 0, 0, 0, 0x11, 0x00, 0, 0}, "no workbook found"}, // no such type
    };
    for (const Case& c : cases) {
        const Bytes file = c.head + Record(0x0004, Bytes(7) + Bytes{1, 'x'}) + Record(0x000A, {});
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(ReadXlsCells(file).workbook);
        EXPECT_EQ(NoWorkbookFound(file), c.message);
        WordWriter words;
        EXPECT_FALSE(ReadBiffWords(file, words));
    }
    // A worksheet is read.
    const Sheet s(4);
    EXPECT_TRUE(ReadXlsCells(s.head() + s.eof()).workbook);
    EXPECT_EQ(NoWorkbookFound(Bytes{'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'}), "no workbook found");
}

// The words of a worksheet's labels, in its code page: a word with letters beyond ASCII is one
// word.
TEST(EarlySheetsTest, LabelsGiveTheirWords)
{
    for (const int version : {2, 3, 4}) {
        SCOPED_TRACE(version);
        const Sheet s(version);
        const Bytes file = s.head() +
                           s.label(0, 0,
                                   "Lumi\xE8re and Stra\xDF"
                                   "e") +
                           s.number(0, 1, 42) + s.label(1, 0, "caf\xE9") + s.eof();
        WordWriter words;
        ASSERT_TRUE(ReadBiffWords(file, words));
        EXPECT_EQ(WordsOf(words.take()), (std::vector<std::string>{"Lumière", "and", "Straße", "café"}));
        WordWriter cyrillic;
        ASSERT_TRUE(
            ReadBiffWords(s.head(1251) + s.label(0, 0, "\xCF\xF0\xE8\xE2\xE5\xF2") + s.eof(), cyrillic));
        EXPECT_EQ(WordsOf(cyrillic.take()), std::vector<std::string>{"Привет"});
    }
}

} // namespace
} // namespace cindervale::unpack::testing
