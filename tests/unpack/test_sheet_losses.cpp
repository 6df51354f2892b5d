// What a reading says it lost, in the sheets' terms: the places of a sheet not read, as ranges and
// rows, computed from where the reading met damage; and, over damaged copies of workbooks of
// several writers, that every cell of the intact file is either given again or lies in what the
// reading says it could not read, while a file read whole is said to have lost nothing.
#include "FileDamage.h"
#include "XlsCellCheck.h"
#include "cells/CellValues.h"
#include "cells/SheetLosses.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cindervale::unpack {
namespace {

const std::string kCells = CINDERVALE_CELLS_DATA;
const std::string kCorpus = CINDERVALE_CORPUS_DATA;

std::uint64_t At(std::uint32_t row, std::uint32_t column)
{
    return (std::uint64_t{row} << 32) | column;
}

TEST(SheetLosses, GapsBecomeRangesAndRowsWithinTheExtent)
{
    struct Case
    {
        const char* what;
        std::optional<Extent> declared;
        std::optional<Extent> seen;
        std::vector<SheetGap> gaps;
        std::vector<std::string> ranges;
        std::uint64_t places;
        const char* text;
    };
    const Extent a1i401{0, 0, 400, 8};
    const std::vector<Case> cases = {
        {"cut after C204: the rest of its row, then every row to the extent's end",
         a1i401,
         Extent{0, 0, 203, 8},
         {{At(203, 2), std::nullopt, "p", 9}},
         {"D204:I204", "A205:I401"},
         6 + 197 * 9,
         "rows 204-401 not read"},
        {"cut after a row's last cell: whole rows",
         a1i401,
         Extent{0, 0, 203, 8},
         {{At(203, 8), std::nullopt, "p", 9}},
         {"A205:I401"},
         197 * 9,
         "rows 205-401 not read"},
        {"read again past the damage from C210",
         a1i401,
         Extent{0, 0, 400, 8},
         {{At(203, 8), At(209, 2), "p", 9}},
         {"A205:I209", "A210:B210"},
         5 * 9 + 2,
         "rows 205-210 not read"},
        {"two cells apart on one row",
         a1i401,
         Extent{0, 0, 400, 8},
         {{At(4, 1), At(4, 5), "p", 9}},
         {"C5:E5"},
         3,
         "row 5 not read"},
        {"next to each other: damage, and no place missed",
         a1i401,
         Extent{0, 0, 400, 8},
         {{At(4, 1), At(4, 2), "p", 9}},
         {},
         0,
         "damaged after its last cell, every place before read"},
        {"two gaps",
         a1i401,
         Extent{0, 0, 300, 8},
         {{At(9, 8), At(12, 0), "p", 9}, {At(300, 8), std::nullopt, "p", 20}},
         {"A11:I12", "A302:I401"},
         2 * 9 + 100 * 9,
         "rows 11-12 and rows 302-401 not read"},
        {"declared extent from B3: places before it are none",
         Extent{2, 1, 10, 3},
         Extent{2, 1, 4, 3},
         {{At(4, 3), std::nullopt, "p", 9}},
         {"B6:D11"},
         6 * 3,
         "rows 6-11 not read"},
        {"no extent declared: rows without end",
         std::nullopt,
         Extent{0, 0, 6, 3},
         {{At(6, 1), std::nullopt, "p", 9}},
         {"C7:XFD7", "rows 8 onward"},
         0,
         "rows 7 onward not read"},
        {"nothing read and nothing declared",
         std::nullopt,
         std::nullopt,
         {{std::nullopt, std::nullopt, "", 0}},
         {},
         0,
         "nothing could be read"},
        {"nothing read within a declared extent",
         Extent{0, 0, 17, 5},
         std::nullopt,
         {{std::nullopt, std::nullopt, "Workbook stream", 4000}},
         {"A1:F18"},
         18 * 6,
         "rows 1-18 not read"},
        {"no gap: nothing to say", a1i401, Extent{0, 0, 400, 8}, {}, {}, 0, ""},
    };
    for (const Case& c : cases) {
        SheetAccount sheet;
        sheet.declared = c.declared;
        sheet.seen = c.seen;
        sheet.gaps = c.gaps;
        const Unread unread = UnreadOf(sheet);
        EXPECT_EQ(unread.ranges, c.ranges) << c.what;
        if (!unread.open) {
            EXPECT_EQ(unread.places, c.places) << c.what;
        }
        EXPECT_EQ(UnreadText(unread), c.text) << c.what;
    }
}

TEST(SheetLosses, TheTallyPlacesGapsBetweenTheCellsAroundThemAndNamesDamageOutsideSheets)
{
    LossTally tally;
    Cell cell;
    tally.sheet(0, "Ledger");
    tally.extent({0, 0, 9, 2});
    cell.row = 0;
    cell.column = 2;
    tally.cell(cell);
    tally.gap("xl/worksheets/sheet1.xml", 300);
    tally.gap("xl/worksheets/sheet1.xml", 300); // one stretch, told twice
    cell.row = 4;
    cell.column = 0;
    cell.type = CellType::Lost;
    tally.cell(cell);
    tally.damage("xl/worksheets/sheet1.xml", 300);
    tally.sheet(1, "Summary");
    tally.gap({}, 0);
    tally.damage("xl/sharedStrings.xml", 812);

    ASSERT_EQ(tally.sheets().size(), 2u);
    EXPECT_EQ(UnreadOf(tally.sheets()[0]).ranges, (std::vector<std::string>{"A2:C4"}));
    EXPECT_EQ(tally.lost(), 1u);
    EXPECT_EQ(LossLine(tally), "damaged: Ledger: rows 2-4 not read; Summary: nothing could be read; "
                               "xl/sharedStrings.xml from byte 812; 1 cell lost");
    tally.clear();
    EXPECT_EQ(LossLine(tally), "");
}

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SheetLosses, EveryIntactCellIsGivenOrInWhatTheReadingSaysItCouldNotRead)
{
    constexpr unsigned kCopies = 12;
    for (const std::string& path :
         std::vector<std::string>{kCells + "/book.xlsx", kCells + "/book.ods", kCells + "/book.xls",
                                  kCorpus + "/gnumeric/book.xlsx", kCorpus + "/xlsxwriter/book.xlsx",
                                  kCorpus + "/gnumeric/book.ods", kCorpus + "/gnumeric/book.xls"}) {
        const std::vector<unsigned char> file = ReadFile(path);
        const testing::CellReading intact = testing::ReadAnyCells(file);
        ASSERT_FALSE(intact.cells.empty()) << path;
        // Read whole, nothing is said lost.
        EXPECT_EQ(intact.lossLine, "") << path;
        for (const testing::FileDamage damage :
             {testing::FileDamage::Zeroed, testing::FileDamage::Junk, testing::FileDamage::Missing,
              testing::FileDamage::Repeated, testing::FileDamage::Cut}) {
            for (unsigned seed = 1; seed <= kCopies; ++seed) {
                const testing::CellReading damaged =
                    testing::ReadAnyCells(testing::DamagedCopy(file, damage, seed));
                const std::vector<std::string> missed = testing::Unaccounted(intact.cells, damaged);
                EXPECT_TRUE(missed.empty())
                    << path << " " << testing::FileDamageName(damage) << " seed " << seed << ": "
                    << missed.size() << " cells unaccounted, the first "
                    << (missed.empty() ? "" : missed.front()) << "; told " << damaged.lossLine;
            }
        }
    }
}

} // namespace
} // namespace cindervale::unpack
