// Old binary workbooks whose compound file is broken (tests/data/unpack, made by
// tools/make-unpack-fixtures.sh from a LibreOffice workbook): the sector table overwritten with
// junk or zeroed, the directory overwritten, the header and the sector table zeroed, a
// fragmented stream with and without its sector table, and a zeroed sector inside the
// shared-string table. A LibreOffice workbook whose sector table's sectors lie among its
// stream's (tally.xls, tools/make-xls-sector-books.py), with random bytes over that table. Small
// compound files made here, whose header promises more sectors than the file holds.
#include "EngineTestSupport.h"
#include "RecoverWorkbookWords.h"
#include "UnpackTestSupport.h"
#include "XlsCellCheck.h"
#include "xls/BiffRecords.h"
#include "xls/BiffWords.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>

namespace cindervale::unpack::testing {
namespace {

const std::string kData = CINDERVALE_UNPACK_DATA;

std::vector<std::string> Unpacked(const std::string& name)
{
    return WordsOf(RecoverWorkbookWords(kData + "/" + name));
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}

// The damaged copy's cells are the intact file's, cell for cell.
void ExpectSameCells(const Bytes& intact, const Bytes& damaged)
{
    const CellReading want = ReadXlsCells(intact);
    ASSERT_GT(want.cells.size(), 100u);
    const CellTally tally = CompareCells(want.cells, ReadXlsCells(damaged).cells);
    EXPECT_EQ(tally.right, want.cells.size());
    EXPECT_EQ(tally.lost, 0u);
    EXPECT_EQ(tally.wrong, 0u);
    for (const std::string& cell : tally.wrongCells)
        ADD_FAILURE() << "wrong: " << cell;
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
    // Where the stream comes whole out of its sectors, so do its cells (the fragmented copy
    // without its table comes in pieces, whose cells are read otherwise).
    for (const std::string name : {"ledger-fatjunk.xls", "ledger-fatzero.xls", "ledger-dirjunk.xls",
                                   "ledger-nofat.xls", "ledger-fragmented.xls", "ledger-swapped.xls"}) {
        SCOPED_TRACE(name);
        ExpectSameCells(ReadFile(kData + "/ledger.xls"), ReadFile(kData + "/" + name));
    }
}

class XlsSectorTableTest : public cindervale::testing::TempDirTest
{};

TEST_F(XlsSectorTableTest, RandomBytesOverTheSectorTableLoseNoWordNorCell)
{
    // The workbook stream runs past its 126th sector, so the sector table's second sector lies
    // among the shared-string table's sectors, its entries (sector numbers) readable as records
    // and as text. Random bytes go over the table's bytes (its sectors taken in the header's
    // order) from a place; in the last cases over the header's list of them too, so that only
    // their content tells the table's sectors, or over the directory's first sector, so that
    // nothing tells where the stream ends (its last sector's bytes past the end fit nothing).
    const Bytes intact = ReadFile(kData + "/tally.xls");
    ASSERT_GT(intact.size(), 70000u);
    const std::uint32_t tableSectors = xls::Le32(intact.data() + 0x2C);
    ASSERT_GE(tableSectors, 2u);
    const std::vector<std::string> words = WordsOf(RecoverWorkbookWords(kData + "/tally.xls"));
    ASSERT_GT(words.size(), 8000u);
    const std::size_t directory = (xls::Le32(intact.data() + 0x30) + std::size_t{1}) * 512;
    const struct
    {
        const char* name;
        std::size_t from; // in the table's bytes
        std::size_t size;
        std::size_t alsoAt; // in the file
        std::size_t alsoSize;
    } cases[] = {
        {"the first table sector", 0, 512, 0, 0},
        {"the second table sector", 512, 512, 0, 0},
        {"512 bytes across the first two", 300, 512, 0, 0},
        {"every table sector", 0, 512 * std::size_t{tableSectors}, 0, 0},
        {"the first table sector and the header's list", 0, 512, 0x4C, 512 - 0x4C},
        {"the first table sector and the directory", 0, 512, directory, 512},
    };
    std::mt19937 random(20240304);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = intact;
        for (std::size_t at = c.from; at < c.from + c.size; ++at) {
            const std::uint32_t sector = xls::Le32(intact.data() + 0x4C + 4 * (at / 512));
            damaged.at((sector + 1) * std::size_t{512} + at % 512) = static_cast<unsigned char>(random());
        }
        for (std::size_t at = c.alsoAt; at < c.alsoAt + c.alsoSize; ++at)
            damaged.at(at) = static_cast<unsigned char>(random());
        EXPECT_EQ(WordsOf(RecoverWorkbookWords(writeFile("tally.xls", damaged))), words);
        ExpectSameCells(intact, damaged);
    }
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

// A compound file of size bytes whose header declares sectors of 1 << shift bytes, one sector
// table in sector 0 and the directory there too, with a workbook's first record and a label cell
// at byte 512: in the first sector when they are 512 bytes, inside the header's own sector when
// they are 4096.
Bytes SmallCompoundFile(unsigned shift, std::size_t size)
{
    Bytes file = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    file.resize(0x18, 0);
    Put16(file, 0x3E);
    Put16(file, shift == 12 ? 4 : 3);
    Put16(file, 0xFFFE);
    Put16(file, shift);
    Put16(file, 6);
    file.resize(0x2C, 0);
    Put32(file, 1);    // sector table sectors
    Put32(file, 0);    // the directory's first sector
    Put32(file, 0);    //
    Put32(file, 4096); // streams below this size live in the mini stream
    file.resize(0x4C, 0);
    Put32(file, 0); // the sector table's first sector
    file.resize(512, 0);
    Bytes records = {0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x05, 0x00};
    records.resize(records.size() + 12, 0);
    const Bytes label = {0x04, 0x02, 0x0D, 0x00, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 0x00, 'C', 'r', 'a', 'b'};
    records.insert(records.end(), label.begin(), label.end());
    file.insert(file.end(), records.begin(), records.end());
    file.resize(size, 0);
    return file;
}

class SmallCompoundFileTest : public cindervale::testing::TempDirTest
{};

TEST_F(SmallCompoundFileTest, AHeaderPromisingMoreSectorsThanTheFileHoldsIsReadWithinTheFile)
{
    // Sizes around one and two sectors of either size: the count of whole sectors after the
    // header is 0 or less for the small ones, where a count computed from the header alone
    // would wrap and send the reader past the end of the file.
    for (const unsigned shift : {9u, 12u}) {
        for (const std::size_t size :
             {1023u, 1024u, 1025u, 2047u, 2048u, 2049u, 4095u, 4096u, 4097u, 8191u, 8192u, 8193u}) {
            SCOPED_TRACE("sectors of " + std::to_string(1u << shift) + ", " + std::to_string(size) +
                         " bytes");
            const Bytes file = SmallCompoundFile(shift, size);
            WordWriter writer;
            EXPECT_TRUE(ReadBiffWords(file, writer));
            EXPECT_EQ(WordsOf(writer.take()), std::vector<std::string>{"Crab"});
            const std::string path =
                writeFile("small-" + std::to_string(shift) + "-" + std::to_string(size) + ".xls", file);
            EXPECT_EQ(WordsOf(RecoverWorkbookWords(path)), std::vector<std::string>{"Crab"});
        }
    }
}

} // namespace
} // namespace cindervale::unpack::testing
