// The recovered workbook, read back with our own .xlsx reader: every cell the source gives is in
// it at its place with its type and value, the lost ones are listed in its report, its sheet names
// are valid, and a workbook that cannot be written leaves nothing behind.
#include "RecoveredWorkbook.h"
#include "SheetNames.h"
#include "WorkbookCells.h"
#include "cells/CellValues.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cindervale::recovered {
namespace {

namespace fs = std::filesystem;
using unpack::Cell;
using unpack::CellType;

const std::string kData = CINDERVALE_CELLS_DATA;

std::vector<unsigned char> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Sheet
{
    std::string name;
    std::vector<Cell> cells;
};

// The sheets in the order they were told, a sheet told again gathering its cells in one.
std::vector<Sheet> SheetsOf(const std::vector<unsigned char>& bytes, bool* found = nullptr)
{
    struct Collect : unpack::CellSink
    {
        void sheet(std::uint32_t index, std::string_view name) override
        {
            if (!positions.count(index)) {
                positions[index] = sheets.size();
                sheets.push_back({std::string(name), {}});
            }
            current = positions[index];
        }
        void cell(const Cell& cell) override { sheets[current].cells.push_back(cell); }
        std::map<std::uint32_t, std::size_t> positions;
        std::vector<Sheet> sheets;
        std::size_t current = 0;
    } collect;
    unpack::WorkMeter meter(bytes.size(), {});
    const bool read = unpack::ReadWorkbookCells({bytes.data(), bytes.size()}, collect, meter);
    if (found)
        *found = read;
    return collect.sheets;
}

// A number as the workbook holds it (dates and times are held to the second, as their values
// show them): libxlsxwriter writes 16 significant digits, so a value that
// needs the 17th (154207.19999999998, a product's rounding) comes back as its 16-digit neighbour.
double Written(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.16G", value);
    return std::strtod(text, nullptr);
}

class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "recovered-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TemporaryFolder() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

RecoverySummary Write(const std::vector<unsigned char>& bytes, const fs::path& target)
{
    unpack::WorkMeter meter(bytes.size(), {});
    return WriteRecoveredWorkbook({bytes.data(), bytes.size()}, {"source.xlsx", "test 1", "2026-12-13"},
                                  target.string(), meter);
}

// Every workbook of the fixtures, intact and damaged, written and read back: each cell the source
// gives is at its place with its type (an error as its text) and its value, each formula of an
// .xlsx with it; nothing else is in the sheets; the report counts and lists every lost cell.
TEST(RecoveredWorkbookTest, EveryCellComesBackAtItsPlaceAndEveryLostOneIsListed)
{
    TemporaryFolder folder;
    std::size_t files = 0;
    std::size_t uncheckedFiles = 0;
    for (const auto& entry : fs::directory_iterator(kData)) {
        const fs::path source = entry.path();
        const std::string extension = source.extension().string();
        if (extension != ".xlsx" && extension != ".ods" && extension != ".xls")
            continue;
        SCOPED_TRACE(source.filename().string());
        ++files;
        const std::vector<unsigned char> bytes = ReadBytes(source);
        const std::vector<Sheet> original = SheetsOf(bytes);
        const fs::path target = folder.path() / (source.filename().string() + ".recovered.xlsx");
        const RecoverySummary summary = Write(bytes, target);
        ASSERT_TRUE(summary.found);

        bool found = false;
        const std::vector<Sheet> written = SheetsOf(ReadBytes(target), &found);
        ASSERT_TRUE(found);
        ASSERT_EQ(written.size(), original.size() + 1);
        EXPECT_EQ(written.back().name, "Recovery report");
        std::uint64_t cells = 0;
        std::uint64_t unchecked = 0; // shaded, and counted in the report
        std::uint64_t lost = 0;
        std::uint64_t days = 0;
        std::uint64_t owned = 0; // days and times in a format of the source's own
        std::string lostList;
        for (std::size_t s = 0; s < original.size(); ++s) {
            std::map<std::pair<std::uint32_t, std::uint32_t>, Cell> back;
            for (const Cell& cell : written[s].cells)
                back.emplace(std::make_pair(cell.row, cell.column), cell);
            std::set<std::pair<std::uint32_t, std::uint32_t>> placed;
            for (const Cell& cell : original[s].cells) {
                const std::string place = original[s].name + "!" + unpack::CellName(cell.row, cell.column);
                if (cell.type == CellType::Lost) {
                    ++lost;
                    EXPECT_EQ(back.count({cell.row, cell.column}), 0u) << place;
                    continue;
                }
                if (!placed.insert({cell.row, cell.column}).second)
                    continue; // a place given twice keeps its first value
                ++cells;
                unchecked += cell.checked ? 0 : 1;
                const auto found = back.find({cell.row, cell.column});
                ASSERT_NE(found, back.end()) << place << " is missing";
                const Cell& got = found->second;
                EXPECT_EQ(got.type, cell.type == CellType::Error ? CellType::Text : cell.type) << place;
                if (cell.type == CellType::Number)
                    EXPECT_EQ(got.number, Written(cell.number)) << place << " " << cell.value;
                else
                    EXPECT_EQ(got.value, cell.value) << place;
                EXPECT_EQ(got.formula, cell.formula.starts_with("=") ? cell.formula : std::string()) << place;
                // A day or time keeps the source's own format, or takes ours.
                if (unpack::IsDayOrTime(cell.type)) {
                    const std::string ours = cell.type == CellType::Date       ? "yyyy-mm-dd"
                                             : cell.type == CellType::DateTime ? "yyyy-mm-dd hh:mm:ss"
                                                                               : "[h]:mm:ss";
                    EXPECT_EQ(got.format, cell.format.empty() ? ours : cell.format) << place;
                    ++days;
                    owned += cell.format.empty() ? 0 : 1;
                }
            }
            EXPECT_EQ(placed.size(), back.size())
                << "cells the source does not give, in " << original[s].name;
        }
        EXPECT_EQ(summary.cells, cells);
        EXPECT_EQ(summary.unchecked, unchecked);
        uncheckedFiles += unchecked > 0 ? 1 : 0;
        if (days > 0 && extension != ".ods") {
            EXPECT_GT(owned, 0u) << "no format of the source's own was read";
        }
        EXPECT_EQ(summary.lost, lost);
        // The report lists the lost cells by sheet, as cells or ranges of one column.
        for (const Cell& cell : written.back().cells)
            lostList += cell.value + ", ";
        for (std::size_t s = 0; s < original.size(); ++s) {
            for (const Cell& cell : original[s].cells) {
                if (cell.type != CellType::Lost)
                    continue;
                const std::string name = unpack::CellName(cell.row, cell.column);
                bool listed = lostList.find(" " + name + ",") != std::string::npos ||
                              lostList.find(" " + name + ":") != std::string::npos ||
                              lostList.find("\n" + name) != std::string::npos;
                for (std::size_t at = lostList.find(':'); !listed && at != std::string::npos;
                     at = lostList.find(':', at + 1)) {
                    // a range B2:B40 of the same column holds B7
                    const std::size_t begin = lostList.rfind(' ', at) + 1;
                    const std::size_t end = lostList.find(',', at);
                    const auto from = unpack::ParseCellName(lostList.substr(begin, at - begin));
                    const auto to = unpack::ParseCellName(lostList.substr(at + 1, end - at - 1));
                    listed = from && to && from->column == cell.column && to->column == cell.column &&
                             from->row <= cell.row && cell.row <= to->row;
                }
                EXPECT_TRUE(listed) << name << " is not in the report";
            }
        }
    }
    EXPECT_GE(files, 20u);
    EXPECT_GE(uncheckedFiles, 5u) << "the damaged fixtures give unchecked cells";
}

// The report says what was not read in the sheets' terms, the part and byte beside it; a file read
// whole is said to be whole, and a damaged one never is.
TEST(RecoveredWorkbookTest, TheReportSaysWhatWasNotReadByRows)
{
    struct Case
    {
        const char* file;
        std::vector<std::string> said; // in the report, cell after cell
        std::vector<std::string> losses;
    };
    const std::vector<Case> cases = {
        {"book.xlsx", {"None: every part read was whole."}, {}},
        {"book-cut.xls",
         {"Ledger|Ledger|209|1|0|209|A1:I41|rows 24-41 not read|G24:I24, A25:I41|F24",
          "Sheet or part|What was not read|Part or stream|From byte",
          "Ledger|rows 24-41 not read|Workbook stream|7168",
          "Summary|nothing could be read|not found in the file",
          "Sheets of which nothing could be read|Summary"},
         {"Ledger: rows 24-41 not read", "Summary: nothing could be read"}},
        {"book-junk.ods",
         {"Ledger|rows 3 onward not read|content.xml|8276", "other sheets may be lost"},
         {"Ledger: rows 3 onward not read", "other sheets may be lost"}},
        {"book-strings.xlsx",
         {"xl/sharedStrings.xml|the cells that rest on it are counted lost, or shaded as not "
          "checked|xl/sharedStrings.xml|1582"},
         {"xl/sharedStrings.xml from byte 1582"}},
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path target = folder.path() / "out.xlsx";
        const RecoverySummary summary = Write(ReadBytes(fs::path(kData) / c.file), target);
        EXPECT_EQ(summary.losses, c.losses);
        const std::vector<Sheet> written = SheetsOf(ReadBytes(target));
        ASSERT_FALSE(written.empty());
        std::string report;
        for (const Cell& cell : written.back().cells)
            report += (report.empty() ? "" : "|") + cell.value;
        for (const std::string& said : c.said)
            EXPECT_NE(report.find(said), std::string::npos) << said << "\nin: " << report;
        EXPECT_EQ(report.find("None: every part read was whole."),
                  c.losses.empty() ? report.find("None") : std::string::npos);
    }
}

// The widths each column of each sheet has: as the source stores them, and as the recovered
// workbook does, read by the same reader.
std::map<std::pair<std::uint32_t, std::uint32_t>, double> WidthsOf(const std::vector<unsigned char>& bytes)
{
    class Widths final : public unpack::CellSink
    {
    public:
        void sheet(std::uint32_t index, std::string_view) override { m_sheet = index; }
        void cell(const Cell&) override {}
        void columns(std::uint32_t first, std::uint32_t last, double width) override
        {
            for (std::uint32_t column = first; column <= last && column < 300; ++column)
                widths[{m_sheet, column}] = width;
        }
        std::map<std::pair<std::uint32_t, std::uint32_t>, double> widths;

    private:
        std::uint32_t m_sheet = 0;
    } widths;
    unpack::WorkMeter meter(bytes.size(), {});
    unpack::ReadWorkbookCells({bytes.data(), bytes.size()}, widths, meter);
    return widths.widths;
}

// The source's column widths come back (to the pixel a width is stored in); where the source
// gives none, a column of dates is made wide enough to show them, not ###.
TEST(RecoveredWorkbookTest, ColumnsKeepTheirWidthsAndDatesShowWhole)
{
    TemporaryFolder folder;
    for (const char* file :
         {"book.ods", "book.xls", "../corpus/gnumeric/book.xlsx", "../corpus/gnumeric/book.xls"}) {
        SCOPED_TRACE(file);
        const std::vector<unsigned char> bytes = ReadBytes(fs::path(kData) / file);
        const auto source = WidthsOf(bytes);
        ASSERT_FALSE(source.empty());
        const fs::path target = folder.path() / "widths.xlsx";
        Write(bytes, target);
        const auto back = WidthsOf(ReadBytes(target));
        for (const auto& [column, width] : source) {
            const auto found = back.find(column);
            ASSERT_NE(found, back.end()) << "sheet " << column.first << " column " << column.second;
            EXPECT_NEAR(found->second, width, 0.5 / 7)
                << "sheet " << column.first << " column " << column.second;
        }
    }
    // openpyxl stores no widths: the date column (A), the time (H) and the date-time (I) are
    // widened, the text and number columns left at the default.
    const fs::path target = folder.path() / "dates.xlsx";
    Write(ReadBytes(fs::path(kData) / "book.xlsx"), target);
    const auto back = WidthsOf(ReadBytes(target));
    EXPECT_GE(back.at({0, 0}), 11.0);
    EXPECT_GE(back.at({0, 8}), 20.0);
    EXPECT_EQ(back.count({0, 1}), 0u);
    EXPECT_EQ(back.count({0, 3}), 0u);
}

TEST(RecoveredWorkbookTest, SheetNamesAreMadeValidAndUnique)
{
    struct Case
    {
        const char* stored;
        const char* valid;
    };
    const Case cases[] = {
        {"Ledger", "Ledger"},
        {"ledger", "ledger (2)"}, // unique ignoring case
        {"Q1/Q2: [draft]*?\\", "Q1_Q2_ _draft____"},
        {"'quoted'", "_quoted_"},
        {"", "Sheet5"}, // told as the fifth sheet
        {"A name far longer than thirty-one characters", "A name far longer than thirty-o"},
        {"A name far longer than thirty-one characters, too", "A name far longer than thir (2)"},
        {"Recovery report", "Recovery report (2)"},
        {"History", "History_"},
        {"tab\there", "tab_here"},
        {"\xFF\xFEjunk", "__junk"},
        {"Straße 東京", "Straße 東京"},
    };
    SheetNames names;
    names.reserve("Recovery report");
    for (const Case& c : cases)
        EXPECT_EQ(names.take(c.stored, 4), c.valid) << c.stored;
    // 31 UTF-16 units: a character beyond the basic plane counts twice.
    const std::string emoji = "\xF0\x9F\x93\x8A"; // one character, two units
    std::string sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += emoji;
    EXPECT_EQ(names.take(sixteen, 0).size(), 15 * emoji.size());
}

TEST(RecoveredWorkbookTest, NothingIsLeftWhereNoWorkbookIsWrittenAndATargetIsReplacedWhole)
{
    TemporaryFolder folder;
    const std::vector<unsigned char> book = ReadBytes(fs::path(kData) / "book.xlsx");

    // A file without a workbook: nothing written, the file there kept.
    const fs::path kept = folder.path() / "kept.xlsx";
    std::ofstream(kept) << "mine";
    const std::vector<unsigned char> text = {'n', 'o', ' ', 'b', 'o', 'o', 'k'};
    EXPECT_FALSE(Write(text, kept).found);
    EXPECT_EQ(fs::file_size(kept), 4u);

    // A folder that is not there: the system's reason, and nothing made.
    try {
        Write(book, folder.path() / "gone" / "book.xlsx");
        ADD_FAILURE() << "written into a folder that is not there";
    } catch (const WorkbookWriteError& failure) {
        EXPECT_EQ(failure.error, ENOENT);
    }

    // Written: the file there is replaced, and no temporary file stays beside it.
    EXPECT_TRUE(Write(book, kept).found);
    EXPECT_GT(fs::file_size(kept), 4u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

// LibreOffice opens what we write and reads the same cells: run where it is installed.
TEST(RecoveredWorkbookTest, LibreOfficeOpensTheWorkbook)
{
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice is not installed";
    TemporaryFolder folder;
    const fs::path target = folder.path() / "book.xlsx";
    ASSERT_TRUE(Write(ReadBytes(fs::path(kData) / "book.xls"), target).found);
    const std::string command =
        "cd '" + folder.path().string() + "' && timeout 180 soffice -env:UserInstallation=file://" +
        folder.path().string() +
        "/profile --headless --norestore --convert-to "
        "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1' "
        "book.xlsx >soffice.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream report(folder.path() / "book-Recovery report.csv");
    std::string first;
    std::getline(report, first);
    EXPECT_EQ(first, "Recovery report,,,,,,,,,");
    std::ifstream ledger(folder.path() / "book-Ledger.csv");
    std::getline(ledger, first);
    EXPECT_EQ(first, "Date,Item,Qty,Price,Total,Paid,Note,Time,Stamp");
}

} // namespace
} // namespace cindervale::recovered
