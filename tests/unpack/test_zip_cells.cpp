// The cells of .xlsx and .ods workbooks: LibreOffice's own files cell for cell against the sheets
// they were written from, small hand-written parts for what LibreOffice never writes, and damaged
// copies, where every cell given must be the intact file's cell at that place.
#include "UnpackTestSupport.h"
#include "cells/CellValues.h"
#include "zip/ZipCells.h"
#include "zip/ZipText.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

namespace cindervale::unpack::testing {
namespace {

// The directory of the fixtures: each workbook name has an .xlsx, an .ods and a .cells file with
// the cells it was written from, and every path below is built as kData + "/" + name + extension.
const std::string kData = CINDERVALE_CELLS_DATA;

struct Row
{
    std::uint32_t sheet = 0;
    std::string sheetName;
    std::string cell;
    std::string type;
    std::string value;
    std::string formula;
    // Filled only for cells that were read; Expected leaves it 0, so it serves only the
    // damaged-copy test, which compares the serials of dates.
    double number = 0;

    auto key() const { return std::tie(sheet, cell); }
    bool operator==(const Row& other) const
    {
        // Equality leaves number out: expected rows never carry one, so counting it would make
        // every numeric cell differ.
        return std::tie(sheet, sheetName, cell, type, value, formula) ==
               std::tie(other.sheet, other.sheetName, other.cell, other.type, other.value, other.formula);
    }
};

// Used by gtest's failure messages, printing a row as index, name!place, type, the value in
// brackets, then the formula.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.sheet << ' ' << row.sheetName << '!' << row.cell << ' ' << row.type << " [" << row.value
               << "] " << row.formula;
}

// A CellSink that keeps every cell it is given; each cell is stamped with the sheet last
// announced, so sheet() must come before that sheet's cells, or they get index 0 and an empty
// name.
class Collect : public CellSink
{
public:
    void sheet(std::uint32_t index, std::string_view name) override
    {
        m_index = index;
        m_name = name;
    }
    void cell(const Cell& cell) override
    {
        // The place is kept as CellName's text, the same form as the .cells files and the form
        // ParseCellName turns back into row and column in Sorted.
        rows.push_back({m_index, m_name, CellName(cell.row, cell.column),
                        std::string(CellTypeName(cell.type)), cell.value, cell.formula, cell.number});
    }
    std::vector<Row> rows;

private:
    std::uint32_t m_index = 0;
    std::string m_name;
};

// nullopt when ReadZipCells reports failure, and then any cells collected before it are dropped;
// otherwise the cells in the order the reader gave them.
std::optional<std::vector<Row>> ReadCells(const Bytes& file)
{
    Collect collect;
    if (!ReadZipCells(file, collect))
        return std::nullopt;
    return collect.rows;
}

// Reads a whole file as bytes; a file that cannot be opened gives empty Bytes rather than an
// error.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Turns the two characters \n and \t into a newline and a tab, as .cells files write them; any
// other backslash stays, so "a\tb" gives a, tab, b while "a\x" is kept whole.
std::string Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 't')) {
            out.push_back(text[++i] == 'n' ? '\n' : '\t');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The cells a fixture was written with, with the formula as the given format stores it.
std::vector<Row> Expected(const std::string& name, bool xlsx)
{
    // Each line holds tab-separated fields: 0 sheet index, 1 sheet name, 2 place, 3 type, 4 value
    // as .ods gives it, 5 formula as .xlsx stores it, 6 formula as .ods stores it, 7 value as
    // .xlsx gives it.
    std::ifstream in(kData + "/" + name + ".cells");
    std::vector<Row> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        // Pads short lines to eight fields, so a line with no trailing formulas or values reads
        // them as empty.
        fields.resize(8);
        rows.push_back({static_cast<std::uint32_t>(std::stoul(fields[0])), fields[1], fields[2], fields[3],
                        Unescape(fields[xlsx ? 7 : 4]), xlsx ? fields[5] : fields[6]});
    }
    return rows;
}

std::vector<Row> Sorted(std::vector<Row> rows)
{
    // Orders by sheet, row and column so the read cells line up position by position with the
    // expected ones; a place ParseCellName rejects sorts as row 0, column 0, and stable_sort keeps
    // ties in their given order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const auto place = [](const Row& r) {
            const auto p = ParseCellName(r.cell);
            return std::make_tuple(r.sheet, p ? p->row : 0, p ? p->column : 0);
        };
        return place(a) < place(b);
    });
    return rows;
}

TEST(ZipCellsTest, LibreOfficeWorkbooksGiveEveryCellAsItWasWritten)
{
    for (const std::string name : {"ledger", "date1904", "repeats"}) {
        for (const bool xlsx : {true, false}) {
            SCOPED_TRACE(name + (xlsx ? ".xlsx" : ".ods"));
            const auto rows = ReadCells(ReadFile(kData + "/" + name + (xlsx ? ".xlsx" : ".ods")));
            ASSERT_TRUE(rows);
            const std::vector<Row> expected = Expected(name, xlsx);
            const std::vector<Row> got = Sorted(*rows);
            // Runs to the longer list so each extra or missing cell is reported once instead of
            // being cut off.
            for (std::size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
                if (i < expected.size() && i < got.size())
                    EXPECT_EQ(got[i], expected[i]);
                else if (i < got.size())
                    ADD_FAILURE() << "more: " << got[i];
                else
                    ADD_FAILURE() << "missing: " << expected[i];
            }
        }
    }
}

// A member's data, found by its local header.
struct Span
{
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Scans for a local header signature PK\3\4 and reads the name and extra lengths as little-endian
// 16-bit values at offsets 26 and 28 of the 30-byte header; for "content.xml" with no extra field
// at offset 0, the data begins at 41.
std::optional<Span> MemberData(const Bytes& file, std::string_view name)
{
    for (std::size_t at = 0; at + 30 <= file.size(); ++at) {
        if (file[at] != 'P' || file[at + 1] != 'K' || file[at + 2] != 3 || file[at + 3] != 4)
            continue;
        const std::size_t nameSize = file[at + 26] | (file[at + 27] << 8);
        const std::size_t extra = file[at + 28] | (file[at + 29] << 8);
        // A header whose name would run past the end of the file is skipped and the scan goes on.
        if (at + 30 + nameSize > file.size())
            continue;
        if (std::string_view(reinterpret_cast<const char*>(file.data() + at + 30), nameSize) != name)
            continue;
        // Its data ends where the next zip structure begins (LibreOffice gives sizes after the data).
        const std::size_t begin = at + 30 + nameSize + extra;
        std::size_t end = begin;
        // Stops at PK followed by two bytes below 9, which covers a data descriptor, the next
        // local header, the central directory and the end record.
        while (end + 4 <= file.size() &&
               !(file[end] == 'P' && file[end + 1] == 'K' && file[end + 2] < 9 && file[end + 3] < 9))
            ++end;
        return Span{begin, std::min(end, file.size())};
    }
    return std::nullopt;
}

// The offset of the first central directory header PK\1\2, or the file's size when there is none,
// in which case DirectoryZeroed zeroes nothing.
std::size_t DirectoryStart(const Bytes& file)
{
    for (std::size_t at = 0; at + 4 <= file.size(); ++at) {
        if (file[at] == 'P' && file[at + 1] == 'K' && file[at + 2] == 1 && file[at + 3] == 2)
            return at;
    }
    return file.size();
}

enum class Damage
{
    Cut,
    JunkInSheet,
    JunkInStrings,
    Zeroed4K,
    DirectoryZeroed,
    HeaderZeroed,
};

// A copy of file with damage of the given kind, placed and filled by seed.
Bytes Damaged(const Bytes& file, Damage damage, unsigned seed, bool xlsx)
{
    // Seeded, so a given seed always places and fills the same damage and a failure can be run
    // again.
    std::mt19937 random(seed);
    Bytes copy = file;
    // A uniform offset in the half-open range [begin, end).
    const auto within = [&](std::size_t begin, std::size_t end) {
        return begin + std::uniform_int_distribution<std::size_t>(0, end - begin - 1)(random);
    };
    // Overwrites size random bytes lying wholly inside span; an empty span, as value_or gives for
    // a member that is not found, leaves the copy intact.
    const auto junk = [&](Span span, std::size_t size) {
        if (span.end <= span.begin)
            return;
        size = std::min(size, span.end - span.begin);
        // The start is drawn from begin to end - size, so the last byte written is at most
        // span.end - 1.
        const std::size_t at = within(span.begin, span.end - size + 1);
        for (std::size_t i = 0; i < size; ++i)
            copy[at + i] = static_cast<unsigned char>(random());
    };
    switch (damage) {
    case Damage::Cut:
        // The new length lies from 1 to size - 1: at least one byte stays and at least one is
        // lost.
        copy.resize(within(1, file.size()));
        break;
    case Damage::JunkInSheet:
        // An .ods keeps both its sheets and their text in content.xml, so both kinds of junk land
        // there.
        junk(MemberData(file, xlsx ? "xl/worksheets/sheet1.xml" : "content.xml").value_or(Span{}),
             std::uniform_int_distribution<std::size_t>(1, 512)(random));
        break;
    case Damage::JunkInStrings:
        junk(MemberData(file, xlsx ? "xl/sharedStrings.xml" : "content.xml").value_or(Span{}),
             std::uniform_int_distribution<std::size_t>(1, 64)(random));
        break;
    case Damage::Zeroed4K: {
        // Rounds down to a multiple of 4096: a draw of 10000 zeroes 8192 to 12287, or up to the
        // end of a shorter file.
        const std::size_t at = within(0, file.size()) & ~std::size_t{4095};
        std::fill(copy.begin() + static_cast<std::ptrdiff_t>(at),
                  copy.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + 4096)), 0);
        break;
    }
    case Damage::DirectoryZeroed:
        // Zeroes from the central directory to the end, end record included, leaving only the
        // local headers and data.
        std::fill(copy.begin() + static_cast<std::ptrdiff_t>(DirectoryStart(file)), copy.end(), 0);
        break;
    case Damage::HeaderZeroed:
        std::fill(copy.begin(), copy.begin() + 64, 0);
        break;
    }
    return copy;
}

// The types whose cell may come back as a plain number when its date style is lost.
bool IsDay(const std::string& type)
{
    return type == "date" || type == "datetime" || type == "time";
}

// Every damaged copy gives only cells that are the intact file's at their place: a lost cell
// where the intact one has a value, a number where a date's style was lost, or the cell itself.
// Seeds from CINDERVALE_CELL_SEEDS (default 3) per kind of damage; the recall is printed.
TEST(ZipCellsTest, DamagedCopiesGiveNoCellThatDiffersFromTheIntactFile)
{
    const char* seedsSet = std::getenv("CINDERVALE_CELL_SEEDS");
    const unsigned seeds = seedsSet ? static_cast<unsigned>(std::stoul(seedsSet)) : 3;
    for (const std::string name : {"ledger", "date1904", "repeats"}) {
        for (const bool xlsx : {true, false}) {
            const std::string file = name + (xlsx ? ".xlsx" : ".ods");
            const Bytes intact = ReadFile(kData + "/" + file);
            // The intact file's cells by sheet and place: the only cells a damaged copy may give.
            std::map<std::tuple<std::uint32_t, std::string>, Row> cells;
            const auto intactRows = ReadCells(intact);
            ASSERT_TRUE(intactRows);
            for (const Row& row : *intactRows)
                cells[{row.sheet, row.cell}] = row;
            for (const Damage damage : {Damage::Cut, Damage::JunkInSheet, Damage::JunkInStrings,
                                        Damage::Zeroed4K, Damage::DirectoryZeroed, Damage::HeaderZeroed}) {
                std::size_t given = 0, exact = 0, lost = 0, days = 0;
                for (unsigned seed = 0; seed < seeds; ++seed) {
                    const auto rows = ReadCells(Damaged(intact, damage, seed, xlsx));
                    // A copy that reads as nothing gives no cell and so nothing to check; only
                    // cells that differ fail.
                    if (!rows)
                        continue;
                    std::set<std::tuple<std::uint32_t, std::string>> seen;
                    for (const Row& row : *rows) {
                        SCOPED_TRACE(file + " damage " + std::to_string(static_cast<int>(damage)) + " seed " +
                                     std::to_string(seed));
                        // An empty string is no cell, but a copy that lost it cannot tell it from
                        // any other string: that place may be given as lost.
                        if (row.type == "lost" && name == "ledger" && row.sheet == 0 && row.cell == "C6") {
                            ++lost;
                            continue;
                        }
                        const auto found = cells.find({row.sheet, row.cell});
                        ASSERT_NE(found, cells.end()) << "a cell the intact file does not hold: " << row;
                        // Each place may come at most once from one copy.
                        EXPECT_TRUE(seen.insert({row.sheet, row.cell}).second) << "given twice: " << row;
                        const Row& was = found->second;
                        ++given;
                        if (row.type == "lost") {
                            ++lost;
                        } else if (row.type == "number" && IsDay(was.type)) {
                            // The date's number counts whole seconds; the serial as stored may hold less
                            // than half a second more.
                            EXPECT_NE(was.number, 0.0) << was;
                            // 0.5 / 86400 is half a second in days: an intact serial of 45000.5
                            // and a read one of 45000.500005, 0.43 s apart, pass.
                            EXPECT_NEAR(row.number, was.number, 0.5 / 86400) << row << " for " << was;
                            ++days;
                        } else {
                            EXPECT_EQ(std::tie(row.type, row.value, row.formula),
                                      std::tie(was.type, was.value, was.formula))
                                << row << " for " << was;
                            ++exact;
                        }
                    }
                }
                // The share of exact cells is over every intact cell times every seed, copies that
                // read as nothing included; lost also counts the C6 case, which given does not.
                std::printf("%-14s damage %d: %5.1f%% of cells exact, %zu lost, %zu dates as numbers\n",
                            file.c_str(), static_cast<int>(damage),
                            100.0 * static_cast<double>(exact) / static_cast<double>(cells.size() * seeds),
                            lost, days);
            }
        }
    }
}

// A part inflated on a second thread, a few pieces ahead of its reader, gives the same cells and
// words as one inflated as it is read, with the same work: intact and damaged copies, and when
// the unpacking is stopped part way (the stop comes at the same ask in both).
TEST(ZipCellsTest, InflatingAheadChangesNothing)
{
    struct Outcome
    {
        bool found = false;
        std::vector<Row> cells;
        std::vector<std::string> words;
        std::uint64_t spent = 0;
        // Compares all four fields, work spent included, so inflating ahead must cost the same
        // work as well as give the same result.
        bool operator==(const Outcome&) const = default;
    };
    const auto read = [](const Bytes& file, bool ahead, unsigned stopAt) {
        UnpackBounds bounds;
        // 0 inflates every part ahead; the largest value never does.
        bounds.inflateAheadFrom = ahead ? 0 : std::numeric_limits<std::uint64_t>::max();
        bounds.askEvery = 4096;
        unsigned asks = 0;
        // stopAt 0 never stops; otherwise the stopAt-th ask says no: for 2, the first ask counts 1
        // and goes on, the second counts 2 and stops.
        bounds.goOn = [&] { return stopAt == 0 || ++asks < stopAt; };
        Outcome outcome;
        WorkMeter cellsMeter(file.size(), bounds);
        Collect collect;
        outcome.found = ReadZipCells(file, collect, cellsMeter);
        outcome.cells = collect.rows;
        outcome.spent = cellsMeter.spent();
        // The words pass counts its asks afresh, so its stop falls at the same ask in both runs.
        asks = 0;
        WorkMeter wordsMeter(file.size(), bounds);
        WordWriter writer;
        ReadZipWords(file, writer, wordsMeter);
        outcome.words = WordsOf(writer.take());
        outcome.spent += wordsMeter.spent();
        return outcome;
    };
    for (const bool xlsx : {true, false}) {
        const Bytes intact = ReadFile(kData + "/ledger" + (xlsx ? ".xlsx" : ".ods"));
        // The intact file first, then one copy per kind of damage with seed 0.
        std::vector<Bytes> copies = {intact};
        for (const Damage damage : {Damage::Cut, Damage::JunkInSheet, Damage::JunkInStrings, Damage::Zeroed4K,
                                    Damage::DirectoryZeroed})
            copies.push_back(Damaged(intact, damage, 0, xlsx));
        for (std::size_t copy = 0; copy < copies.size(); ++copy) {
            for (const unsigned stopAt : {0u, 2u, 9u}) {
                const Outcome inline_ = read(copies[copy], false, stopAt);
                EXPECT_TRUE(read(copies[copy], true, stopAt) == inline_)
                    << (xlsx ? "xlsx" : "ods") << " copy " << copy << " stopped at ask " << stopAt;
                // The intact, unstopped read must give cells, so two empty outcomes cannot pass as
                // equal.
                if (copy == 0 && stopAt == 0) {
                    EXPECT_FALSE(inline_.cells.empty());
                }
            }
        }
    }
}

} // namespace
} // namespace cindervale::unpack::testing
