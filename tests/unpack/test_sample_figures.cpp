// The figures docs/samples.md gives for each sample are what the samples give: the raw scan's
// words, unpacking's words and how many of the intact copy's distinct words unpacking finds; and
// unpacking a damaged copy gives no word that the intact copy does not give.
#include "RecoverFileWords.h"
#include "RecoverWorkbookWords.h"
#include "UnpackTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cindervale::unpack::testing {
namespace {

const std::filesystem::path kSamples = std::filesystem::path(CINDERVALE_RESOURCES_DIR) / "Samples";
const std::filesystem::path kDoc = std::filesystem::path(CINDERVALE_DOCS_DIR) / "samples.md";
const std::string kHeader = "| File | Raw scan: words | Unpacking: words | Of the intact copy's words |";

std::vector<std::string> Cells(const std::string& row)
{
    std::vector<std::string> cells;
    std::istringstream in(row);
    for (std::string cell; std::getline(in, cell, '|');) {
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? std::string() : cell.substr(first, last - first + 1));
    }
    return cells; // the first is the empty text before the row's first bar
}

std::set<std::string> Distinct(const std::vector<std::string>& words)
{
    return {words.begin(), words.end()};
}

// The intact sample a copy was made from: "stock-strings.xlsx" comes from "stock.xlsx".
std::string IntactOf(const std::string& name)
{
    const std::size_t dash = name.find('-');
    return dash == std::string::npos ? name : name.substr(0, dash) + name.substr(name.rfind('.'));
}

TEST(SampleFigures, TheDocumentedFiguresAreWhatTheSamplesGive)
{
    std::ifstream doc(kDoc);
    ASSERT_TRUE(doc) << kDoc;
    std::set<std::string> documented;
    bool inTable = false;
    for (std::string line; std::getline(doc, line);) {
        if (line.starts_with(kHeader)) {
            inTable = true;
            continue;
        }
        if (!inTable || line.starts_with("|---"))
            continue;
        if (!line.starts_with("|"))
            break;
        const std::vector<std::string> cells = Cells(line);
        ASSERT_GE(cells.size(), 5u) << line;
        ASSERT_TRUE(cells[1].size() > 2 && cells[1].front() == '`' && cells[1].back() == '`') << line;
        const std::string name = cells[1].substr(1, cells[1].size() - 2);
        documented.insert(name);
        const std::string path = (kSamples / name).string();
        const std::string intactPath = (kSamples / IntactOf(name)).string();

        EXPECT_EQ(std::to_string(RecoverFileWords(path).wordCount()), cells[2]) << name << ": raw scan";
        const std::vector<std::string> unpacked = WordsOf(RecoverWorkbookWords(path));
        const std::string unpackedText = cells[3] == "the same" ? cells[2] : cells[3];
        EXPECT_EQ(std::to_string(unpacked.size()), unpackedText) << name << ": unpacking";
        if (cells[4] == "-")
            continue; // no container: unpacking is the raw scan
        const std::set<std::string> intact = Distinct(WordsOf(RecoverWorkbookWords(intactPath)));
        std::size_t found = 0;
        for (const std::string& word : Distinct(unpacked)) {
            EXPECT_TRUE(intact.count(word))
                << name << " gives " << word << ", which " << IntactOf(name) << " does not";
            found += intact.count(word);
        }
        std::ostringstream figure;
        figure << found;
        if (name == IntactOf(name))
            figure << " of " << intact.size();
        EXPECT_EQ(figure.str(), cells[4]) << name << ": the intact copy's words found";
    }
    EXPECT_TRUE(inTable) << "no table headed " << kHeader << " in " << kDoc;
    for (const auto& entry : std::filesystem::directory_iterator(kSamples))
        EXPECT_TRUE(documented.count(entry.path().filename().string())) << entry.path() << " has no figures";
}

} // namespace
} // namespace cindervale::unpack::testing
