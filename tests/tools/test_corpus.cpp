// The workbook corpus (tests/data/corpus, made by tools/make-corpus.py): sheets of our own written
// by every writer that runs here (LibreOffice, Gnumeric, XlsxWriter, openpyxl, and files made byte
// by byte for what only Excel writes), each beside the cells it holds as put in. The real
// cindervale-cells must give every cell of each file as put in, none missing and none more; every
// word of the file's text cells must come out of cindervale-words --unpack.
#include "CsvRecords.h"
#include "ToolRun.h"

#include "WordCharacters.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifndef CINDERVALE_CELLS_BINARY
#error "CINDERVALE_CELLS_BINARY must name the built cindervale-cells"
#endif
#ifndef CINDERVALE_WORDS_BINARY
#error "CINDERVALE_WORDS_BINARY must name the built cindervale-words"
#endif
#ifndef CINDERVALE_CORPUS_DATA
#error "CINDERVALE_CORPUS_DATA must name the corpus folder"
#endif

namespace cindervale::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = CINDERVALE_CORPUS_DATA;
constexpr const char* kTruthSuffix = ".cells.csv";

// What the readers do not read right yet, each with what it waits for: the cells ("Sheet!A1",
// "Sheet!*" for a whole sheet's, "*" for the whole file's) or the words ("*" for all) of one file
// that are let through. An entry under which every cell or word comes out right fails the test,
// so that each is taken off as its fix comes in.
struct KnownFailure
{
    std::string file;
    std::vector<std::string> let;
    std::string reason;
};

// None now: each fix took its entries off. A reader's gap found later goes here, with its
// reason, until it is mended.
const std::vector<KnownFailure> kKnownCells = {};
const std::vector<KnownFailure> kKnownWords = {};

// The known failures of one file, and for each whether it let anything through.
class LetThrough
{
public:
    LetThrough(const std::vector<KnownFailure>& known, const std::string& file)
    {
        for (const KnownFailure& entry : known) {
            if (entry.file == file)
                m_entries.push_back({&entry, false});
        }
    }

    // Whether a known failure lets this cell ("Sheet!A1") or word through, noting that it did.
    bool lets(const std::string& sheet, const std::string& item)
    {
        bool any = false;
        for (Entry& entry : m_entries) {
            for (const std::string& let : entry.known->let) {
                if (let == "*" || let == sheet + "!*" || let == (sheet.empty() ? item : sheet + "!" + item)) {
                    entry.used = true;
                    any = true;
                }
            }
        }
        return any;
    }
    bool wholeFile() const
    {
        return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) {
            return std::find(e.known->let.begin(), e.known->let.end(), "*") != e.known->let.end();
        });
    }
    // Every entry must still be needed.
    void expectEachUsed(const std::string& file) const
    {
        for (const Entry& entry : m_entries) {
            EXPECT_TRUE(entry.used) << file << ": everything let through for \"" << entry.known->reason
                                    << "\" comes out right now: take it off the known failures";
        }
    }

private:
    struct Entry
    {
        const KnownFailure* known;
        bool used;
    };
    std::vector<Entry> m_entries;
};

// The corpus's workbooks, "writer/file", each with its truth beside it.
std::vector<std::string> CorpusFiles()
{
    const std::string suffix = kTruthSuffix;
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(kCorpus, error), end; !error && it != end; it.increment(error)) {
        const std::string relative = fs::relative(it->path(), kCorpus).string();
        if (relative.ends_with(suffix) && it->path().filename() != suffix)
            files.push_back(relative.substr(0, relative.size() - suffix.size()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct CellValue
{
    std::string type;
    std::string value;
    bool operator==(const CellValue&) const = default;
};
using Cells = std::map<std::pair<std::string, std::string>, CellValue>; // (sheet, cell)

// A cell's type and value for a message, its line ends and tabs made visible.
std::string Shown(const CellValue& cell)
{
    std::string value;
    for (const char c : cell.value)
        value += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\t' ? "\\t" : std::string(1, c);
    return cell.type + " \"" + value + "\"";
}

// The words of a text by the unpacking's rule: letters and digits, marks within a word.
std::set<std::string> WordsOf(const std::string& text)
{
    std::set<std::string> words;
    std::string word;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const unpack::WordRole role = unpack::RoleOf(c);
        if (role == unpack::WordRole::Starts || (role == unpack::WordRole::Continues && !word.empty())) {
            word.append(text, i, length);
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
        i += length;
    }
    if (!word.empty())
        words.insert(word);
    return words;
}

class Corpus : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        m_dir = fs::temp_directory_path() / ("cindervale-corpus-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    RunResult run(const char* program, const std::vector<std::string>& args)
    {
        std::vector<std::string> copies = args;
        std::vector<char*> argv{const_cast<char*>(program)};
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const fs::path outFile = m_dir / "stdout";
        const fs::path errFile = m_dir / "stderr";
        const pid_t child = ::fork();
        if (child == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(127);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "the program must end by itself, not by a signal";
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(outFile), Slurp(errFile)};
    }

    // The cells the truth beside the file holds: the sheet as put in, as the writer stored it.
    static Cells truth(const std::string& file)
    {
        Cells cells;
        const auto records = ParseCsv(Slurp(kCorpus / (file + kTruthSuffix)));
        EXPECT_FALSE(records.empty()) << file;
        for (std::size_t i = 1; i < records.size(); ++i) {
            const auto& r = records[i];
            if (r.size() != 4) {
                ADD_FAILURE() << file << kTruthSuffix << ": line " << i + 1 << " has " << r.size()
                              << " fields";
                continue;
            }
            cells[{r[0], r[1]}] = CellValue{r[2], r[3]};
        }
        return cells;
    }

    fs::path m_dir;
};

TEST_P(Corpus, EveryCellAsPutIn)
{
    const std::string file = GetParam();
    const std::string path = (kCorpus / file).string();
    const Cells want = truth(file);
    ASSERT_FALSE(want.empty()) << file;
    LetThrough known(kKnownCells, file);
    const RunResult result = run(CINDERVALE_CELLS_BINARY, {path});
    if (!known.wholeFile()) {
        EXPECT_EQ(result.exitCode, 0) << file << "\n" << result.err;
        EXPECT_EQ(result.err, "") << file;
    }
    Cells given;
    const auto records = ParseCsv(result.out);
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& r = records[i];
        ASSERT_EQ(r.size(), 7u) << file << ": line " << i + 1;
        // An intact file confirms every value it gives.
        EXPECT_EQ(r[6], r[3] == "lost" ? "no" : "yes") << file << ": line " << i + 1;
        EXPECT_EQ(r[0], path) << file << ": line " << i + 1;
        EXPECT_TRUE(given.emplace(std::pair{r[1], r[2]}, CellValue{r[3], r[4]}).second)
            << file << ": " << r[1] << "!" << r[2] << " given twice";
    }
    std::size_t letThrough = 0;
    std::string first;
    const auto differs = [&](const std::pair<std::string, std::string>& place, const std::string& what) {
        if (known.lets(place.first, place.second)) {
            if (letThrough++ == 0)
                first = place.first + "!" + place.second + ": " + what;
            return;
        }
        ADD_FAILURE() << file << ": " << place.first << "!" << place.second << ": " << what;
    };
    for (const auto& [place, cell] : want) {
        const auto got = given.find(place);
        if (got == given.end())
            differs(place, "missing (the sheet holds " + Shown(cell) + ")");
        else if (!(got->second == cell))
            differs(place, "given " + Shown(got->second) + ", the sheet holds " + Shown(cell));
    }
    for (const auto& [place, cell] : given) {
        if (!want.count(place))
            differs(place, "given " + Shown(cell) + " where the sheet holds no cell");
    }
    known.expectEachUsed(file);
    if (letThrough)
        std::cout << file << ": " << letThrough << " cells let through as known failures, the first " << first
                  << "\n";
}

TEST_P(Corpus, EveryWordOfItsTexts)
{
    const std::string file = GetParam();
    std::set<std::string> want;
    for (const auto& [place, cell] : truth(file)) {
        if (cell.type == "text")
            want.merge(WordsOf(cell.value));
    }
    LetThrough known(kKnownWords, file);
    const RunResult result = run(CINDERVALE_WORDS_BINARY, {"--unpack", "--lf", (kCorpus / file).string()});
    EXPECT_EQ(result.exitCode, 0) << file << "\n" << result.err;
    EXPECT_EQ(result.err, "") << file;
    std::set<std::string> given;
    std::size_t start = 0;
    for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
        given.insert(result.out.substr(start, end - start));
    std::vector<std::string> letThrough;
    for (const std::string& word : want) {
        if (given.count(word))
            continue;
        if (known.lets("", word))
            letThrough.push_back(word);
        else
            ADD_FAILURE() << file << ": the word \"" << word << "\" of its text cells does not come";
    }
    known.expectEachUsed(file);
    if (!letThrough.empty())
        std::cout << file << ": " << letThrough.size() << " words let through as known failures, the first \""
                  << letThrough.front() << "\"\n";
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(CorpusFiles()), TestName);

// The corpus holds every writer's files, each workbook with its truth; every known failure names
// one of them.
TEST(CorpusFolder, EveryWriterAndEveryKnownFailureHasItsFiles)
{
    const std::vector<std::string> files = CorpusFiles();
    for (const char* writer : {"libreoffice", "gnumeric", "xlsxwriter", "openpyxl", "crafted"}) {
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) {
            return f.starts_with(std::string(writer) + "/");
        })) << writer;
    }
    for (const std::string& file : files)
        EXPECT_TRUE(fs::is_regular_file(kCorpus / file))
            << file << kTruthSuffix << " has no workbook beside it";
    for (const auto* table : {&kKnownCells, &kKnownWords}) {
        for (const KnownFailure& entry : *table)
            EXPECT_TRUE(std::find(files.begin(), files.end(), entry.file) != files.end()) << entry.file;
    }
}

} // namespace
} // namespace cindervale::testing
