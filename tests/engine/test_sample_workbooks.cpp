// Our sample workbooks yield the words documented for them, damaged copies included.
#include "RecoverFileWords.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Every entry directly in this folder must have a line in kExpected; the loop at the end of the
// test checks that.
const std::filesystem::path kSamples = std::filesystem::path(CINDERVALE_RESOURCES_DIR) / "Samples";
const std::filesystem::path kExpected =
    std::filesystem::path(CINDERVALE_TESTS_DATA_DIR) / "samples-expected.txt";

// A set, so a repeated word counts once and order is lost; the test only asks whether each listed
// word occurs.
std::set<std::string> WordsOf(const std::filesystem::path& file)
{
    std::set<std::string> words;
    cindervale::RecoverFileWords(file.string()).forEachWord([&](std::string_view word) {
        words.emplace(word);
    });
    return words;
}

TEST(SampleWorkbooks, EverySampleYieldsItsListedWords)
{
    std::ifstream expected(kExpected);
    ASSERT_TRUE(expected) << kExpected;
    std::set<std::string> listed;
    std::string line;
    // Each data line is a file name, a tab, then the wanted words split on whitespace; for example
    // a name, a tab and "alpha beta" passes when both words occur, whatever else the file yields.
    while (std::getline(expected, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string name = line.substr(0, tab);
        listed.insert(name);
        const std::set<std::string> words = WordsOf(kSamples / name);
        std::istringstream wanted(line.substr(tab + 1));
        std::string word;
        int count = 0;
        while (wanted >> word) {
            EXPECT_TRUE(words.count(word)) << name << " should yield " << word;
            ++count;
        }
        // An entry with nothing after its tab fails, so no line can pass without checking at least
        // one word.
        EXPECT_GT(count, 0) << name;
    }
    for (const auto& entry : std::filesystem::directory_iterator(kSamples))
        EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path() << " has no listed words";
}

} // namespace
