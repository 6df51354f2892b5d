// A small fixed sweep of damaged copies: workbooks of three containers from several writers, each
// damaged in six ways (zeros, junk, missing bytes, repeated bytes, a cut, flipped bits) with fixed
// seeds and held against the intact file cell for cell. No wrong cell may be marked checked (an
// .xls with flipped bits aside: its format holds no checksum, so a flip inside a value is beyond
// any check), and zeros, junk and cuts give no wrong cell at all. scripts/measure-damage.sh runs
// the same sweep over thousands of copies of workbooks the tests never saw.
#include "FileDamage.h"
#include "XlsCellCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cindervale::unpack::testing {
namespace {

const std::string kCells = CINDERVALE_CELLS_DATA;
const std::string kCorpus = CINDERVALE_CORPUS_DATA;

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DamageSweep, NoWrongCellIsMarkedChecked)
{
    constexpr unsigned kCopies = 8;
    for (const std::string& path :
         std::vector<std::string>{kCells + "/book.xlsx", kCells + "/book.ods", kCells + "/book.xls",
                                  kCorpus + "/gnumeric/book.xlsx", kCorpus + "/xlsxwriter/book.xlsx",
                                  kCorpus + "/gnumeric/book.ods", kCorpus + "/gnumeric/book.xls"}) {
        const std::vector<unsigned char> file = ReadFile(path);
        const CellReading intact = ReadAnyCells(file);
        ASSERT_FALSE(intact.cells.empty()) << path;
        for (const GivenCell& cell : intact.cells)
            EXPECT_EQ(cell.checked, cell.type != CellType::Lost) << path << " intact";
        const bool xls = path.ends_with(".xls");
        for (const FileDamage damage : kFileDamages) {
            CellTally total;
            for (unsigned seed = 1; seed <= kCopies; ++seed) {
                const CellTally tally =
                    CompareCells(intact.cells, ReadAnyCells(DamagedCopy(file, damage, seed)).cells);
                const std::string copy = path + " " + std::string(FileDamageName(damage)) + " seed " +
                                         std::to_string(seed) +
                                         (tally.wrongCells.empty() ? "" : ": " + tally.wrongCells.front());
                if (!(xls && damage == FileDamage::Flipped)) {
                    EXPECT_EQ(tally.wrongChecked, 0u) << copy;
                }
                if (damage == FileDamage::Zeroed || damage == FileDamage::Junk || damage == FileDamage::Cut) {
                    EXPECT_EQ(tally.wrong, 0u) << copy;
                }
                total += tally;
            }
            std::printf("%-40s %-9s given %6zu  wrong %4zu  checked wrong %3zu  recall %.3f\n",
                        path.substr(path.rfind('/', path.rfind('/') - 1) + 1).c_str(),
                        std::string(FileDamageName(damage)).c_str(), total.given, total.wrong,
                        total.wrongChecked, total.intact ? double(total.right) / double(total.intact) : 0.0);
        }
    }
}

} // namespace
} // namespace cindervale::unpack::testing
