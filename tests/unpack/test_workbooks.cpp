// RecoverWorkbookWords on workbooks that LibreOffice made (tests/data/unpack, made by
// tools/make-unpack-fixtures.sh) and on their damaged copies, and on files that hold no
// container, which give exactly the raw scan's words.
#include "EngineTestSupport.h"
#include "RecoverFileWords.h"
#include "RecoverWorkbookWords.h"
#include "UnpackTestSupport.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace cindervale::unpack::testing {
namespace {

using cindervale::testing::Bytes;
using cindervale::testing::TempDirTest;

const std::string kData = CINDERVALE_UNPACK_DATA;

std::vector<std::string> ListFile(const std::string& name)
{
    std::ifstream in(kData + "/" + name);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    EXPECT_FALSE(words.empty()) << name;
    return words;
}

std::vector<std::string> Unpacked(const std::string& name)
{
    const RecoveredWords words = RecoverWorkbookWords(kData + "/" + name);
    std::vector<std::string> list = WordsOf(words);
    EXPECT_EQ(words.wordCount(), list.size()) << name;
    return list;
}

class WorkbooksTest : public TempDirTest
{
protected:
    const std::vector<std::string> m_cellWords = ListFile("cell-words.txt");
    const std::vector<std::string> m_numberWords = ListFile("number-words.txt");

    // The words that may come out of a copy of the workbook: its cells' words, and for an .ods
    // the numbers as the cells show them.
    bool isDocumentWord(const std::string& word, const std::string& name) const
    {
        if (std::find(m_cellWords.begin(), m_cellWords.end(), word) != m_cellWords.end())
            return true;
        return name.ends_with(".ods") &&
               std::find(m_numberWords.begin(), m_numberWords.end(), word) != m_numberWords.end();
    }
};

TEST_F(WorkbooksTest, IntactWorkbooksAndLostDirectoriesGiveEveryCellWord)
{
    for (const std::string name : {"ledger.xlsx", "ledger.ods", "ledger.xls", "ledger-nodirectory.xlsx",
                                   "ledger-nodirectory.ods", "ledger-noheader.xls"}) {
        const std::vector<std::string> words = Unpacked(name);
        const std::set<std::string> found(words.begin(), words.end());
        for (const std::string& word : m_cellWords)
            EXPECT_TRUE(found.count(word)) << name << " lacks " << word;
        for (const std::string& word : words)
            EXPECT_TRUE(isDocumentWord(word, name)) << name << " gives " << word;
    }
    // The strings in the order they are stored: the sheet names, then the first cells.
    const std::vector<std::string> start = {"Ledger", "Übersicht", "Code", "Description", "Town",
                                            "Note",   "Quantity",  "LX",   "4101"};
    for (const std::string name : {"ledger.xlsx", "ledger.xls"}) {
        const std::vector<std::string> words = Unpacked(name);
        ASSERT_GE(words.size(), start.size());
        EXPECT_TRUE(std::equal(start.begin(), start.end(), words.begin())) << name;
    }
    // A lost directory or header changes nothing at all.
    EXPECT_EQ(Unpacked("ledger-nodirectory.xlsx"), Unpacked("ledger.xlsx"));
    EXPECT_EQ(Unpacked("ledger-nodirectory.ods"), Unpacked("ledger.ods"));
    EXPECT_EQ(Unpacked("ledger-noheader.xls"), Unpacked("ledger.xls"));
}

TEST_F(WorkbooksTest, DamagedWorkbooksGiveTheTextBeforeTheDamageAndNoGarbage)
{
    const struct
    {
        std::string name;
        std::string intact;
        double minimumShare; // of the intact copy's words that must come out in its order
    } cases[] = {
        {"ledger-cut.xlsx", "ledger.xlsx", 0.25},       {"ledger-cut.ods", "ledger.ods", 0.25},
        {"ledger-cut.xls", "ledger.xls", 0.3},          {"ledger-overwritten.xlsx", "ledger.xlsx", 0.15},
        {"ledger-overwritten.ods", "ledger.ods", 0.15}, {"ledger-overwritten.xls", "ledger.xls", 0.25},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> words = Unpacked(c.name);
        const std::vector<std::string> intact = Unpacked(c.intact);
        for (const std::string& word : words)
            EXPECT_TRUE(isDocumentWord(word, c.name)) << c.name << " gives " << word;
        // The words before the damage, as the intact copy has them.
        const auto [ours, theirs] = std::mismatch(words.begin(), words.end(), intact.begin(), intact.end());
        const auto prefix = static_cast<std::size_t>(ours - words.begin());
        EXPECT_GE(static_cast<double>(prefix), c.minimumShare * static_cast<double>(intact.size())) << c.name;
        EXPECT_LT(prefix, intact.size()) << c.name;
        if (c.name.ends_with("-overwritten.xlsx") || c.name.ends_with("-overwritten.ods")) {
            // Decoding starts again after the damaged bytes: words from past them come too.
            EXPECT_GT(words.size(), prefix + 50) << c.name;
        }
    }
    // An .xls goes on after the damage, from the next record that parses cleanly: the last
    // strings of the table and the sheets' labels are there.
    const std::vector<std::string> after = Unpacked("ledger-overwritten.xls");
    const std::vector<std::string> intact = Unpacked("ledger.xls");
    const auto [ours, theirs] = std::mismatch(after.begin(), after.end(), intact.begin(), intact.end());
    const std::vector<std::string> tail(ours, after.end());
    ASSERT_GE(tail.size(), 30u);
    EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), intact.rbegin()))
        << "the words after the damage end as the intact ones";
    // Only the strings right at the damage are lost.
    const std::set<std::string> found(after.begin(), after.end());
    const auto kept = std::count_if(m_cellWords.begin(), m_cellWords.end(),
                                    [&](const std::string& word) { return found.count(word) > 0; });
    EXPECT_GE(static_cast<double>(kept), 0.95 * static_cast<double>(m_cellWords.size()));
}

TEST_F(WorkbooksTest, FilesWithoutAContainerGiveExactlyTheRawWords)
{
    Bytes noise(70000);
    std::uint32_t state = 12345;
    for (unsigned char& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(state >> 24);
    }
    // Zip and workbook signatures that lead nowhere.
    const std::string fakeZip = std::string("PK\x03\x04", 4) + "garbage after a local header PK\x03\x04\x14";
    const std::string fakeXls =
        std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x') + " Quarterly report";
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"notes.csv", cindervale::testing::BytesOf("Code,Town\nLX-1,Gdańsk\nLX-2,Łódź\n")},
        {"utf16.txt", Bytes{0xFF, 0xFE, 'H', 0, 'i', 0, ' ', 0, 'y', 0, 'o', 0}},
        {"noise.bin", noise},
        {"fake.xlsx", cindervale::testing::BytesOf(fakeZip)},
        {"fake.xls", cindervale::testing::BytesOf(fakeXls)},
        {"empty.xlsx", {}},
    };
    for (const auto& [name, bytes] : files) {
        const std::string file = writeFile(name, bytes);
        const RecoveredWords unpacked = RecoverWorkbookWords(file);
        const RecoveredWords raw = RecoverFileWords(file);
        EXPECT_EQ(unpacked.text(), raw.text()) << name;
        EXPECT_EQ(unpacked.wordCount(), raw.wordCount()) << name;
    }
    // A zip holding no text part (an image) is no workbook either.
    const std::string zipped = writeFile(
        "picture.zip",
        cindervale::testing::BytesOf(std::string("PK\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                                 "\x00\x00\x05\x00\x00\x00\x05\x00\x00\x00"
                                                 "\x09\x00\x00\x00pic01.pngabcde",
                                                 30 + 9 + 5)));
    EXPECT_EQ(RecoverWorkbookWords(zipped).text(), RecoverFileWords(zipped).text());
}

TEST_F(WorkbooksTest, FailsExactlyAsTheRawReaderFails)
{
    const std::string missingFile = path("missing.xlsx");
    const std::string missingFolder = path("nowhere/book.xlsx");
    for (const std::string& file : {missingFile, missingFolder, dir().string()}) {
        const Failure expected = cindervale::testing::FailureOf([&] { RecoverFileWords(file); });
        EXPECT_NE(expected.number, 0) << file;
        cindervale::testing::ExpectSameFailure(
            cindervale::testing::FailureOf([&] { RecoverWorkbookWords(file); }), expected);
    }
}

} // namespace
} // namespace cindervale::unpack::testing
