// Old binary workbooks whose compound file is broken (tests/data/unpack, made by
// tools/make-unpack-fixtures.sh from a LibreOffice workbook): the sector table overwritten with
// junk or zeroed, the directory overwritten, the header and the sector table zeroed, a
// fragmented stream with and without its sector table, and a zeroed sector inside the
// shared-string table.
#include "RecoverWorkbookWords.h"
#include "UnpackTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace cindervale::unpack::testing {
namespace {

const std::string kData = CINDERVALE_UNPACK_DATA;

std::vector<std::string> Unpacked(const std::string& name)
{
    return WordsOf(RecoverWorkbookWords(kData + "/" + name));
}

TEST(XlsSectorsTest, ABrokenSectorTableOrDirectoryLosesNoWord)
{
    const std::vector<std::string> intact = Unpacked("ledger.xls");
    ASSERT_GT(intact.size(), 500u);
    // The stream is put back in order from what its sectors hold: the same words in the same
    // order. In the fragmented copy without its table, the sectors as they lie give nothing; in
    // the swapped one, the table's chain has the right length and the wrong order.
    for (const std::string name :
         {"ledger-fatjunk.xls", "ledger-fatzero.xls", "ledger-dirjunk.xls", "ledger-nofat.xls",
          "ledger-fragmented.xls", "ledger-fragmented-fatjunk.xls", "ledger-swapped.xls"})
        EXPECT_EQ(Unpacked(name), intact) << name;
}

TEST(XlsSectorsTest, AZeroedSectorLosesItsOwnStringsOnly)
{
    // A sector in the middle of the string table is zeroed, and the sector table overwritten, so
    // the stream is put together from its sectors around the hole.
    const std::vector<std::string> intact = Unpacked("ledger.xls");
    const std::vector<std::string> damaged = Unpacked("ledger-sstzero.xls");
    // Nothing that the intact copy lacks, and the words in the intact copy's order.
    std::map<std::string, int> left;
    for (const std::string& word : intact)
        ++left[word];
    for (const std::string& word : damaged)
        EXPECT_GT(left[word]--, 0) << "not in the intact copy: " << word;
    std::size_t at = 0;
    for (const std::string& word : damaged) {
        while (at < intact.size() && intact[at] != word)
            ++at;
        ASSERT_LT(at, intact.size()) << "out of order: " << word;
        ++at;
    }
    // 512 bytes hold fewer than a hundred words, with the strings cut at the sector's edges.
    const std::size_t lost = intact.size() - damaged.size();
    EXPECT_GT(lost, 0u);
    EXPECT_LE(lost, 120u);
}

} // namespace
} // namespace cindervale::unpack::testing
