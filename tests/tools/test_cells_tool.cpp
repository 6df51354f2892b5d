// cindervale-cells, the real built program, on workbooks LibreOffice wrote from a sheet of our
// own (tests/data/cells, tools/make-cells-fixtures.sh) and on damaged copies of them: every cell
// of the intact files exactly as put in, and no cell of a damaged copy that differs from the
// intact file's cell at its place; the CSV's form, the grid CSVs, the reports and exit statuses.
#include "CsvCells.h"
#include "CsvRecords.h"
#include "TestZip.h"
#include "ToolRun.h"
#include "ods/OdsReader.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

#ifndef CINDERVALE_CELLS_BINARY
#error "CINDERVALE_CELLS_BINARY must name the built cindervale-cells"
#endif
#ifndef CINDERVALE_CELLS_DATA
#error "CINDERVALE_CELLS_DATA must name the cell fixtures' folder"
#endif

namespace cindervale::testing {
namespace {

namespace fs = std::filesystem;

const std::string kData = CINDERVALE_CELLS_DATA;

class CellsTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("cindervale-cells-test-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    RunResult run(const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null")
    {
        std::vector<std::string> copies = args;
        std::vector<char*> argv{const_cast<char*>(CINDERVALE_CELLS_BINARY)};
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const fs::path outFile = m_dir / "stdout";
        const fs::path errFile = m_dir / "stderr";
        const pid_t child = ::fork();
        if (child == 0) {
            const int in = ::open(stdinFile.c_str(), O_RDONLY);
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
                ::dup2(err, 2) < 0 || ::chdir(m_dir.c_str()) != 0)
                ::_exit(127);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "the program must end by itself, not by a signal";
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(outFile), Slurp(errFile)};
    }

    fs::path m_dir;
};

struct CellRow
{
    std::string type;
    std::string value;
    std::string formula;
    bool checked = false;
};
using Cells = std::map<std::pair<std::string, std::string>, CellRow>; // (sheet, cell)

// The cells of the long CSV, each place once.
Cells CellsOf(const std::string& csv)
{
    const auto records = ParseCsv(csv);
    Cells cells;
    EXPECT_FALSE(records.empty());
    if (records.empty())
        return cells;
    EXPECT_EQ(records.front(),
              (std::vector<std::string>{"file", "sheet", "cell", "type", "value", "formula", "checked"}));
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& r = records[i];
        EXPECT_EQ(r.size(), 7u) << "line " << i + 1;
        if (r.size() != 7)
            continue;
        EXPECT_TRUE(r[6] == "yes" || r[6] == "no") << "line " << i + 1;
        const bool fresh =
            cells.emplace(std::pair{r[1], r[2]}, CellRow{r[3], r[4], r[5], r[6] == "yes"}).second;
        EXPECT_TRUE(fresh) << r[1] << "!" << r[2] << " given twice";
    }
    return cells;
}

// What the fixture's sheet holds (sheet,cell,type,value), as the given format holds it: the .xls
// keeps a formula's number as the double computed and no text result of a formula
// (xls_type,xls_value).
Cells Truth(const std::string& name, const std::string& ext)
{
    Cells cells;
    const auto records = ParseCsv(Slurp(kData + "/" + name));
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& r = records[i];
        const bool other = ext == "xls" && !r[4].empty();
        cells[{r[0], r[1]}] = CellRow{other ? r[4] : r[2], other ? r[5] : r[3], {}};
    }
    return cells;
}

// The sheets in the order the long CSV first names them.
std::vector<std::string> SheetOrder(const std::string& csv)
{
    std::vector<std::string> order;
    const auto records = ParseCsv(csv);
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (records[i].size() > 1 && std::find(order.begin(), order.end(), records[i][1]) == order.end())
            order.push_back(records[i][1]);
    }
    return order;
}

TEST_F(CellsTool, IntactWorkbooksGiveEveryCellAsPutIn)
{
    for (const std::string book : {"book", "book1904"}) {
        for (const std::string ext : {"xlsx", "ods", "xls"}) {
            const Cells truth = Truth(book + "-truth.csv", ext);
            const std::string file = kData + "/" + book + "." + ext;
            const RunResult result = run({file});
            EXPECT_EQ(result.exitCode, 0) << file << "\n" << result.err;
            EXPECT_EQ(result.err, "") << file;
            const Cells cells = CellsOf(result.out);
            for (const auto& [place, want] : truth) {
                const auto got = cells.find(place);
                if (got == cells.end()) {
                    ADD_FAILURE() << file << ": " << place.first << "!" << place.second << " missing";
                    continue;
                }
                EXPECT_EQ(got->second.type, want.type) << file << ": " << place.first << "!" << place.second;
                EXPECT_EQ(got->second.value, want.value)
                    << file << ": " << place.first << "!" << place.second;
            }
            for (const auto& [place, got] : cells) {
                EXPECT_TRUE(truth.count(place)) << file << ": " << place.first << "!" << place.second
                                                << " is no cell of the sheet (" << got.value << ")";
            }
            // Every line names the file as given.
            EXPECT_EQ(result.out.find("\n" + file + ","), result.out.find('\n')) << file;
        }
    }
}

TEST_F(CellsTool, FormulasAsEachFormatStoresThem)
{
    const std::pair<std::string, std::string> formulas[] = {
        {"xlsx", "=C2*D2"},
        {"ods", "of:=[.C2]*[.D2]"},
        {"xls", ""}, // the old binary format stores parsed tokens, not the text
    };
    for (const auto& [ext, formula] : formulas) {
        const Cells cells = CellsOf(run({kData + "/book." + ext}).out);
        const auto total = cells.find({"Ledger", "E2"});
        ASSERT_NE(total, cells.end()) << ext;
        EXPECT_EQ(total->second.formula, formula) << ext;
        EXPECT_EQ(cells.at({"Ledger", "A2"}).formula, "") << ext;
    }
}

// Damage costs cells, never a wrong one: each cell a damaged copy gives is the intact file's
// cell at that place, or that cell given as lost; a sheet whose name is lost ("Sheet2") is the
// intact file's sheet in that place. A lost zip directory or compound-file header costs nothing.
TEST_F(CellsTool, DamagedCopiesGiveNoWrongCell)
{
    const std::pair<std::string, std::vector<std::string>> copies[] = {
        {"xlsx", {"cut", "junk", "strings", "zero4k", "nodirectory"}},
        {"ods", {"cut", "junk", "strings", "zero4k", "nodirectory"}},
        {"xls", {"cut", "junk", "strings", "zero4k", "noheader"}},
    };
    for (const auto& [ext, damages] : copies) {
        const std::string intactCsv = run({kData + "/book." + ext}).out;
        const Cells intact = CellsOf(intactCsv);
        const std::vector<std::string> sheets = SheetOrder(intactCsv);
        ASSERT_FALSE(intact.empty()) << ext;
        for (const std::string& damage : damages) {
            const std::string file = kData + "/book-" + damage + "." + ext;
            const RunResult result = run({file});
            const Cells cells = CellsOf(result.out);
            for (const auto& [given, got] : cells) {
                std::pair<std::string, std::string> place = given;
                if (std::find(sheets.begin(), sheets.end(), place.first) == sheets.end() &&
                    place.first.starts_with("Sheet")) {
                    const std::size_t n = std::stoul(place.first.substr(5));
                    if (n >= 1 && n <= sheets.size())
                        place.first = sheets[n - 1];
                }
                const auto want = intact.find(place);
                if (want == intact.end()) {
                    ADD_FAILURE() << file << ": " << place.first << "!" << place.second << " (" << got.value
                                  << ") is no cell of the intact file";
                    continue;
                }
                if (got.type == "lost") {
                    EXPECT_EQ(got.value, "") << file << ": a lost cell has no value";
                    continue;
                }
                EXPECT_EQ(got.type, want->second.type) << file << ": " << place.first << "!" << place.second;
                EXPECT_EQ(got.value, want->second.value)
                    << file << ": " << place.first << "!" << place.second;
                EXPECT_EQ(got.formula, want->second.formula)
                    << file << ": " << place.first << "!" << place.second;
            }
            if (damage == "nodirectory" || damage == "noheader") {
                EXPECT_EQ(cells.size(), intact.size()) << file;
            }
            // Which cells come back, whether each is lost and whether it is checked, exactly: one
            // cell fewer fails as one wrong does. CINDERVALE_WRITE_EXPECTED=1 writes the lists
            // anew, after the checks above have held every value against the intact file.
            std::string given;
            for (const auto& r : ParseCsv(result.out)) {
                if (r.size() == 7 && r[0] != "file")
                    given += r[1] + "," + r[2] + "," + r[3] + "," + r[6] + "\n";
            }
            // And what standard error says of it: a damaged file is said to be damaged, exit 1.
            std::string said = result.err;
            if (const std::size_t at = said.find(file); at != std::string::npos)
                said.replace(at, file.size(), "FILE");
            given += "exit " + std::to_string(result.exitCode) + ": " + said;
            EXPECT_EQ(result.exitCode, result.err.empty() ? 0 : 1) << file;
            const std::string expectedPath = kData + "/expected/book-" + damage + "." + ext + ".csv";
            if (std::getenv("CINDERVALE_WRITE_EXPECTED")) {
                std::ofstream(expectedPath, std::ios::binary) << given;
                continue;
            }
            ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath;
            const std::string expected = Slurp(expectedPath);
            if (given != expected) {
                std::size_t at = 0;
                while (at < given.size() && at < expected.size() && given[at] == expected[at])
                    ++at;
                const std::size_t line = expected.rfind('\n', at == 0 ? 0 : at - 1);
                const std::size_t from = line == std::string::npos ? 0 : line + 1;
                ADD_FAILURE() << file << ": the cells given differ from " << expectedPath
                              << " from\n  given:    " << given.substr(from, given.find('\n', from) - from)
                              << "\n  expected: " << expected.substr(from, expected.find('\n', from) - from);
            }
        }
    }
}

TEST_F(CellsTool, FileWithoutAWorkbookIsReported)
{
    std::ofstream(m_dir / "notes.txt") << "just some words, no workbook\n";
    // An Excel 4.0 workbook (BOF type 0x0100), which is not read, and an Excel 4.0 worksheet with
    // one label, which is: the file holds no sheet name.
    std::ofstream(m_dir / "book.xlw", std::ios::binary)
        << std::string("\x09\x04\x06\x00\x00\x00\x00\x01\x00\x00\x0A\x00\x00\x00", 14);
    std::ofstream(m_dir / "sheet.xls", std::ios::binary)
        << std::string("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00"
                       "\x04\x02\x0A\x00\x00\x00\x01\x00\x00\x00\x02\x00"
                       "ab"
                       "\x0A\x00\x00\x00",
                       28);
    const RunResult result = run({"notes.txt", kData + "/book.xlsx", "book.xlw", "sheet.xls",
                                  kData + "/xls/biff5-every-type.xls", "missing.xlsx"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "cindervale-cells: notes.txt: no workbook found\n"
                          "cindervale-cells: book.xlw: an Excel 4.0 workbook, which is not read\n"
                          "cindervale-cells: missing.xlsx: File not found (error 53)\n");
    // The workbooks between them are read all the same, an Excel 95 one too.
    EXPECT_NE(result.out.find("\n" + kData + "/book.xlsx,Ledger,A1,text,Date,,yes\n"), std::string::npos);
    EXPECT_NE(result.out.find("\nsheet.xls,Sheet1,B1,text,ab,,no\n"), std::string::npos);
    EXPECT_NE(
        result.out.find("\n" + kData + "/xls/biff5-every-type.xls,Ledger,A7,text,Lumière naïve café,,yes\n"),
        std::string::npos);

    EXPECT_EQ(run({"--output=x.csv", "--sheet-csv=d", "notes.txt"}).exitCode, 2);
    EXPECT_EQ(run({}).exitCode, 2);
}

TEST_F(CellsTool, StandardInputAndOutputFile)
{
    const RunResult piped = run({"-o", "cells.csv", "-"}, kData + "/book.ods");
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, "");
    const std::string written = Slurp(m_dir / "cells.csv");
    EXPECT_NE(written.find("\n-,Summary,A2,text,Ratio,,yes\n"), std::string::npos) << written.substr(0, 400);
    // The output may not be one of the inputs.
    fs::copy_file(kData + "/book.xls", m_dir / "book.xls");
    const RunResult refused = run({"-o", "book.xls", "book.xls"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(Slurp(m_dir / "book.xls"), Slurp(kData + "/book.xls"));
}

TEST_F(CellsTool, SheetCsvWritesEachSheetAsAGrid)
{
    const RunResult result = run({"--sheet-csv=grids", kData + "/book.xlsx", kData + "/book1904.xlsx"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string summary = Slurp(m_dir / "grids/book.xlsx/Summary.csv");
    EXPECT_EQ(summary, "Big,1.5e+20,Small,-0.000123\n"
                       "Ratio,#DIV/0!\n"
                       "Joined,abcd\n"
                       "Share,0.125\n"
                       "Truth,TRUE\n"
                       ",,after a gap\n");
    const auto ledger = ParseCsv(Slurp(m_dir / "grids/book.xlsx/Ledger.csv"));
    ASSERT_GT(ledger.size(), 2u);
    EXPECT_EQ(ledger[0].size(), 9u);
    EXPECT_EQ(ledger[0][8], "Stamp");
    EXPECT_TRUE(fs::exists(m_dir / "grids/book1904.xlsx/Ledger.csv"));
    // Beside the sheets, what the file lost: nothing.
    const std::string header = "sheet,declared extent,cells recovered,cells lost,places not read,not read,"
                               "not read ranges,lost cells,damage\n";
    EXPECT_EQ(Slurp(m_dir / "grids/book.xlsx/Recovery report.csv"),
              header + "Ledger,A1:I41,362,0,,,,,\nSummary,A1:D6,13,0,,,,,\n");
}

// A damaged file's grids have the report of what was lost beside them, in the sheets' terms, and
// standard error says the same in a line; an empty field in a grid is told apart from a lost cell
// only there.
TEST_F(CellsTool, SheetCsvWritesWhatWasLostBesideTheSheets)
{
    const RunResult result = run({"--sheet-csv=grids", kData + "/book-cut.xls", kData + "/book-junk.ods",
                                  kData + "/book-strings.xlsx"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "cindervale-cells: " + kData +
                  "/book-cut.xls: damaged: Ledger: rows 24-41 not read; Summary: nothing could be "
                  "read; 1 cell lost\n"
                  "cindervale-cells: " +
                  kData +
                  "/book-junk.ods: damaged: Ledger: rows 3 onward not read; other sheets may be "
                  "lost; 0 cells lost\n"
                  "cindervale-cells: " +
                  kData +
                  "/book-strings.xlsx: damaged: xl/sharedStrings.xml from byte 1582; 47 cells lost\n");
    const std::string header = "sheet,declared extent,cells recovered,cells lost,places not read,not read,"
                               "not read ranges,lost cells,damage\n";
    // 209 recovered + 1 lost + 156 not read, of the 41 rows of 9 the sheet declares: the other
    // three places were read, and empty.
    EXPECT_EQ(
        Slurp(m_dir / "grids/book-cut.xls/Recovery report.csv"),
        header +
            "Ledger,A1:I41,209,1,156,rows 24-41 not read,G24:I24 A25:I41,F24,Workbook stream from byte 7168\n"
            "Summary,,0,0,,nothing could be read,,,not found in the file\n");
    EXPECT_EQ(Slurp(m_dir / "grids/book-junk.ods/Recovery report.csv"),
              header +
                  "Ledger,,18,0,,rows 3 onward not read,B3:XFD3 rows 4 onward,,content.xml from byte 8276\n"
                  ",,,,,,,,other sheets may be lost\n");
    const auto strings = ParseCsv(Slurp(m_dir / "grids/book-strings.xlsx/Recovery report.csv"));
    ASSERT_EQ(strings.size(), 4u);
    EXPECT_EQ(strings[1][7], "B11:B41 G13 G16 G20 G23:G24 G29 G31 G34 G41");
    EXPECT_EQ(strings[3][8], "xl/sharedStrings.xml from byte 1582");
}

// One recovered workbook per file, named after the whole file name so that book.xls and book.xlsx
// never meet; a file without a workbook gets none; nothing on standard output.
TEST_F(CellsTool, XlsxWritesARecoveredWorkbookPerFile)
{
    std::ofstream(m_dir / "notes.txt") << "just some words, no workbook\n";
    fs::create_directories(m_dir / "other");
    fs::copy_file(kData + "/book.xls", m_dir / "other" / "book.xlsx"); // same name, another folder
    const RunResult result =
        run({"--xlsx=out/books", kData + "/book.xls", kData + "/book.xlsx", "notes.txt", "other/book.xlsx"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "cindervale-cells: notes.txt: no workbook found\n");
    for (const char* name :
         {"book.xls.recovered.xlsx", "book.xlsx.recovered.xlsx", "book.xlsx (2).recovered.xlsx"}) {
        // Each is a workbook whose cells cindervale-cells reads back.
        const RunResult back = run({"out/books/" + std::string(name)});
        EXPECT_EQ(back.exitCode, 0) << name << ": " << back.err;
        EXPECT_NE(back.out.find(",Ledger,A1,text,Date,,yes\n"), std::string::npos) << name;
        EXPECT_NE(back.out.find(",Recovery report,A1,text,Recovery report,,yes\n"), std::string::npos)
            << name;
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir / "out/books"))
        ++entries;
    EXPECT_EQ(entries, 3u);

    EXPECT_EQ(run({"--xlsx=d", "--sheet-csv=e", "notes.txt"}).exitCode, 2);
    EXPECT_EQ(run({"-o", "x.csv", "--xlsx=d", "notes.txt"}).exitCode, 2);
}

// Writes a workbook made of members into the test's folder.
void WriteZip(const fs::path& path, const std::vector<unpack::testing::Member>& members)
{
    const unpack::testing::Bytes zip = unpack::testing::MakeZip(members);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
}

std::vector<unpack::testing::Member> SheetWorkbook(const std::string& strings, const std::string& row)
{
    const std::string main = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    return {
        {"xl/workbook.xml",
         "<workbook " + main +
             R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
             R"(<sheet name="Book" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/sharedStrings.xml", "<sst " + main + ">" + strings + "</sst>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet " + main + R"(><sheetData><row r="1">)" + row + "</row></sheetData></worksheet>"},
    };
}

// An empty string is no cell in each output alike: not in the long CSV, an empty field of the grid,
// no cell of the recovered workbook; a formula whose result is empty text is a cell in each.
TEST_F(CellsTool, EmptyStringsAreNoCellInEveryOutput)
{
    WriteZip(m_dir / "empty.xlsx",
             SheetWorkbook(R"(<si><t/></si><si><t>x</t></si><si/>)",
                           R"(<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                           R"(<c r="C1" t="inlineStr"><is><t/></is></c><c r="D1"><v/></c>)"
                           R"(<c r="E1" t="str"><f>""</f><v></v></c><c r="F1" t="s"><v>2</v></c>)"
                           R"(<c r="G1" t="inlineStr"><is><t>y</t></is></c>)"));
    const RunResult csv = run({"empty.xlsx"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out, "file,sheet,cell,type,value,formula,checked\n"
                       "empty.xlsx,Book,B1,text,x,,yes\n"
                       "empty.xlsx,Book,E1,text,,\"=\"\"\"\"\",yes\n"
                       "empty.xlsx,Book,G1,text,y,,yes\n");
    const RunResult grid = run({"--sheet-csv=grids", "empty.xlsx"});
    EXPECT_EQ(grid.exitCode, 0) << grid.err;
    EXPECT_EQ(Slurp(m_dir / "grids/empty.xlsx/Book.csv"), ",x,,,,,y\n");
    const RunResult recovered = run({"--xlsx=out", "empty.xlsx"});
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    const RunResult back = run({"out/empty.xlsx.recovered.xlsx"});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    std::string book;
    for (const auto& [place, cell] : CellsOf(back.out)) {
        if (place.first == "Book")
            book += place.second + " " + cell.type + " " + cell.value + " " + cell.formula + "\n";
    }
    EXPECT_EQ(book, "B1 text x \nE1 text  =\"\"\nG1 text y \n");
}

// Texts with characters XML cannot hold and with literal escapes come back from the recovered
// workbook as they were: a writer that escapes the first must escape the second too.
TEST_F(CellsTool, EscapedTextsComeBackFromTheRecoveredWorkbook)
{
    WriteZip(m_dir / "escapes.xlsx",
             SheetWorkbook(R"(<si><t>a_x000D_b</t></si><si><t>_x005F_x000D_ and _x005F_x00e9_</t></si>)",
                           R"(<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                           R"(<c r="C1" t="inlineStr"><is><t>tab_x0009_x_x0041__x</t></is></c>)"
                           R"(<c r="D1" t="str"><f>"_x"</f><v>_x005F_x0041_</v></c>)"));
    const RunResult csv = run({"escapes.xlsx"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out, "file,sheet,cell,type,value,formula,checked\n"
                       "escapes.xlsx,Book,A1,text,\"a\rb\",,yes\n"
                       "escapes.xlsx,Book,B1,text,_x000D_ and _x00e9_,,yes\n"
                       "escapes.xlsx,Book,C1,text,tab\txA_x,,yes\n"
                       "escapes.xlsx,Book,D1,text,_x0041_,\"=\"\"_x\"\"\",yes\n");
    const RunResult recovered = run({"--xlsx=out", "escapes.xlsx"});
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    const RunResult back = run({"out/escapes.xlsx.recovered.xlsx"});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    const Cells original = CellsOf(csv.out);
    Cells book;
    for (const auto& [place, cell] : CellsOf(back.out)) {
        if (place.first == "Book")
            book.emplace(place, cell);
    }
    ASSERT_EQ(book.size(), original.size());
    for (const auto& [place, cell] : original) {
        EXPECT_EQ(book[place].value, cell.value) << place.second;
        EXPECT_EQ(book[place].formula, cell.formula) << place.second;
    }
}

// An .ods whose repeats would make more cells than the limit: the cells up to it are written, and
// the file is reported (exit 1) with what stopped it, in the long CSV's run and in the recovered
// workbook's, whose report sheet says it too.
TEST_F(CellsTool, AWorkbookOfEndlessRepeatsIsReadUpToTheLimitAndReported)
{
    const std::string cell = R"(<table:table-cell office:value-type="float" office:value="7")";
    WriteZip(
        m_dir / "repeats.ods",
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false, false},
         {"content.xml",
          R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
          R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><office:body><office:spreadsheet>)"
          R"(<table:table table:name="Big"><table:table-row table:number-rows-repeated="1000000">)" +
              cell +
              R"( table:number-columns-repeated="1000"/></table:table-row></table:table>)"
              R"(</office:spreadsheet></office:body></office:document-content>)"}});
    const std::string limit = std::to_string(unpack::OdsReader::kMostCopies);
    const std::string line = "cindervale-cells: repeats.ods: stopped at the limit of " + limit +
                             " cells made by repeated rows and columns per workbook; the rest of the "
                             "workbook is left out\n";
    const RunResult csv = run({"-o", "cells.csv", "repeats.ods"});
    EXPECT_EQ(csv.exitCode, 1);
    EXPECT_EQ(csv.err, line);
    const std::string written = Slurp(m_dir / "cells.csv");
    // The header, the repeated cell and its copies up to the limit: the last 4194304 = 4194 * 1000 + 304.
    EXPECT_EQ(static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n')),
              unpack::OdsReader::kMostCopies + 2);
    EXPECT_TRUE(written.ends_with("\nrepeats.ods,Big,KS4195,number,7,,yes\n"))
        << written.substr(written.size() - 200);

    const RunResult recovered = run({"--xlsx=out", "repeats.ods"});
    EXPECT_EQ(recovered.exitCode, 1);
    EXPECT_EQ(recovered.err, line);
    const RunResult back = run({"-o", "back.csv", "out/repeats.ods.recovered.xlsx"});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    const std::string report = Slurp(m_dir / "back.csv");
    EXPECT_NE(report.find(",Recovery report,B8,text,stopped at the limit of " + limit), std::string::npos);
}

TEST(CsvCells, FieldsAndNames)
{
    const std::pair<const char*, const char*> fields[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"", ""},
        {" spaced ", " spaced "},
    };
    for (const auto& [field, written] : fields) {
        std::string out;
        tools::AppendCsvField(out, field);
        EXPECT_EQ(out, written) << field;
    }
    const std::pair<std::string, std::string> names[] = {
        {"Ledger", "Ledger"},       {"a/b", "a_b"}, {"..", "_.."}, {".", "_."}, {"", "_"}, {"x\ny", "x_y"},
        {"Übersicht", "Übersicht"},
    };
    for (const auto& [name, plain] : names)
        EXPECT_EQ(tools::PlainFileName(name), plain) << name;
    // A long name is cut at a character's start, never inside one.
    const std::string longName = tools::PlainFileName(std::string(300, 'a') + std::string(100, '\xC3'));
    EXPECT_LE(longName.size(), 240u);
    const std::string umlauts = tools::PlainFileName(std::string(239, 'a') + "ü");
    EXPECT_EQ(umlauts, std::string(239, 'a'));
}

} // namespace
} // namespace cindervale::testing
