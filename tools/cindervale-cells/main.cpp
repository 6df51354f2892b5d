// cindervale-cells: the cells of damaged workbooks on the command line. Each FILE is handled as a
// drop onto the file list (a folder stands for the files in and below it); every cell that can
// be known is written as a line of one CSV, or into one grid CSV per sheet.
#include "CellsCommandLine.h"
#include "CsvCells.h"
#include "ExpandArguments.h"
#include "FileNameList.h"
#include "OutputSink.h"
#include "OverwriteGuard.h"
#include "ProgramName.h"
#include "Progress.h"
#include "StandardInput.h"
#include "ToolMain.h"
#include "ToolReporter.h"

#include "Failure.h"
#include "ReadFileText.h"
#include "RecoveredWorkbook.h"
#include "WorkMeter.h"
#include "WorkbookCells.h"
#include "cells/SheetLosses.h"
#include "ods/OdsReader.h"

#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using namespace cindervale;

using tools::kExitReported;
using tools::OutputIsInput;
// A recovered workbook's name is the input's with ".recovered.xlsx": the input's part is cut to
// leave room for it and a number within a file system's 255 bytes.
constexpr std::size_t kLongestWorkbookBase = 225;

// Where no cells go: with --xlsx each file's cells go to its own workbook.
class NoCells final : public unpack::CellSink
{
public:
    // Both callbacks drop what they get; NoCells only gives writer something to bind to when
    // neither CSV writer is made (the --xlsx case).
    void sheet(std::uint32_t, std::string_view) override {}
    void cell(const unpack::Cell&) override {}
};

// The three format arguments fill in the usage line, the pipe limit in MiB (the byte count shifted
// right 20 bits, rounded down) and the .ods cell limit.
void PrintHelp()
{
    std::printf("%s\n\n"
                "Reads the workbook each FILE holds (.xlsx, .ods, .xls), damaged or not, and writes\n"
                "every cell that can be known as one line of a CSV (RFC 4180, UTF-8, LF):\n"
                "  file,sheet,cell,type,value,formula,checked\n"
                "file as given, the sheet's name (Sheet<N> where it is lost), the cell in A1 form,\n"
                "its type (text, number, date, datetime, time, boolean, error, or lost: a cell known\n"
                "to exist whose value could not be read), its value (numbers as the shortest decimal\n"
                "that reads back the same, dates YYYY-MM-DD, date-times YYYY-MM-DDTHH:MM:SS, times\n"
                "HH:MM:SS, booleans TRUE/FALSE, errors as the spreadsheet shows them) and its formula\n"
                "as the file stores it; checked is yes where every byte the cell rests on was\n"
                "confirmed by a checksum or a whole .xls stream, no where its value may be wrong.\n"
                "No value is ever guessed: past damage, a cell is given only where its place and\n"
                "whole value are known. A FILE that is a folder stands for every\n"
                "file in and below it; FILE - is standard input (a pipe may bring at most %llu MiB).\n\n"
                "  -o, --output=FILE    write to FILE, replaced only when complete (default: standard\n"
                "                       output); FILE may not be one of the inputs\n"
                "      --sheet-csv=DIR  write instead one CSV per sheet, DIR/<file name>/<sheet>.csv,\n"
                "                       its rows and columns as in the sheet, empty cells empty, and\n"
                "                       beside them \"Recovery report.csv\": per sheet the cells lost\n"
                "                       and the rows and ranges not read\n"
                "      --xlsx=DIR       write instead one recovered workbook per file,\n"
                "                       DIR/<file name>.recovered.xlsx: every cell at its place with\n"
                "                       its type, and a sheet \"Recovery report\" of what was lost\n"
                "                       (DIR, like --sheet-csv's, is made when missing)\n"
                "  -q, --quiet          no progress line on standard error during a long run\n"
                "      --files0-from=F  read the files named in F, separated by NUL bytes, instead\n"
                "                       of FILE arguments (F - is standard input)\n"
                "  -h, --help           show this text and exit\n"
                "  -V, --version        show the version and exit\n\n"
                "Each workbook is held whole while it is read, with its shared strings; the lines\n"
                "are written as the cells come. With --sheet-csv a sheet's cells are held until the\n"
                "sheet ends; with --xlsx the rows are written as they come. Every file written\n"
                "replaces an earlier one only when complete.\n\n"
                "A file that cannot be read, or holds no workbook, is reported on standard error, one\n"
                "line each (\"cindervale-cells: PATH: DESCRIPTION\"), and the run goes on; so is a\n"
                "file read with losses (\"damaged: Ledger: rows 205-401 not read; 4 cells lost\"),\n"
                "and an .ods\n"
                "whose repeated rows and columns would make more than %llu cells: their cells are\n"
                "written up to there.\n"
                "Exit status: 0 all files read, 1 a file or folder was reported, 2 usage or output error.\n",
                tools::CellsUsageLine(), static_cast<unsigned long long>(tools::kMaxUnpackedPipe >> 20),
                static_cast<unsigned long long>(unpack::OdsReader::kMostCopies));
}

// The cells go on to the writer, through an account of what each file lost; the progress line
// hears of them every so often.
class CountingSink final : public unpack::CellSink
{
public:
    // The tally is built on the writer, so each call below reaches the writer through the tally
    // while the tally keeps the file's account.
    CountingSink(unpack::CellSink& to, tools::Progress& progress) : m_tally(&to), m_progress(progress) {}

    void sheet(std::uint32_t index, std::string_view name) override { m_tally.sheet(index, name); }
    void cell(const unpack::Cell& cell) override
    {
        m_tally.cell(cell);
        // The count is tested after each increment, so the progress line is told at every 65536th
        // cell (65536, 131072, ...); read(0, ...) adds no bytes, only the cell count.
        if ((++m_cells & 0xFFFF) == 0)
            m_progress.read(0, m_cells);
    }
    void damage(std::string_view where, std::uint64_t offset) override { m_tally.damage(where, offset); }
    void extent(const unpack::Extent& declared) override { m_tally.extent(declared); }
    void gap(std::string_view where, std::uint64_t offset) override { m_tally.gap(where, offset); }
    void sheetsUnknown() override { m_tally.sheetsUnknown(); }
    void columns(std::uint32_t first, std::uint32_t last, double width) override
    {
        m_tally.columns(first, last, width);
    }
    void notRead(std::uint32_t row, std::uint32_t first, std::uint32_t last) override
    {
        m_tally.notRead(row, first, last);
    }
    void limit(std::uint64_t most) override
    {
        m_tally.limit(most);
        // Kept beside the tally so that Run can report the limit once the file is done.
        m_limit = most;
    }
    void bound(std::string_view note) override
    {
        m_tally.bound(note);
        // Copied into a string, because the view need not outlive this call.
        m_bound = note;
    }
    std::uint64_t cells() const noexcept { return m_cells; }
    // What the file being read lost, so far.
    const unpack::LossTally& tally() const noexcept { return m_tally; }
    // The limit the file's reading stopped at, 0 when none; forgotten when taken.
    std::uint64_t takeLimit() noexcept { return std::exchange(m_limit, 0); }
    // What the work bound left unread, empty when it left nothing; forgotten when taken.
    std::string takeBound() { return std::exchange(m_bound, {}); }
    // The line that says the file's damage, empty for a file read whole; the file's account is
    // forgotten then.
    std::string takeDamage()
    {
        // The line is made before the tally is cleared; clearing it afterwards lets the next file
        // start with an empty account.
        const std::string line = unpack::LossLine(m_tally);
        m_tally.clear();
        return line;
    }

private:
    unpack::LossTally m_tally;
    tools::Progress& m_progress;
    std::uint64_t m_cells = 0;
    std::uint64_t m_limit = 0;
    std::string m_bound;
};

// One expected size per row, in order, for the progress line; 0 stands wherever the size is
// unknown: standard input of no known size, a path that stat fails on, or anything that is not a
// regular file.
std::vector<std::uint64_t> ExpectedBytes(const std::vector<std::string>& rows)
{
    std::vector<std::uint64_t> expected;
    expected.reserve(rows.size());
    for (const std::string& row : rows) {
        struct stat info = {};
        std::uint64_t size = 0;
        if (row == "-")
            size = tools::StandardInputSize().value_or(0);
        else if (::stat(row.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            size = static_cast<std::uint64_t>(info.st_size);
        expected.push_back(size);
    }
    return expected;
}

int Run(const tools::CellsCommandLine& line)
{
    tools::ToolReporter reporter;
    tools::ArgumentExpander expander(reporter);
    if (line.files0From) {
        tools::ReadFileNameList(*line.files0From, reporter,
                                [&](const std::string& name) { expander.add(name); });
    }
    for (const std::string& file : line.files)
        expander.add(file);
    // Names from --files0-from are added before the FILE arguments, so their files come first in
    // rows.
    const tools::ExpandedArguments expanded = expander.take();
    if (line.output) {
        if (auto input = tools::InputThatIsTarget(expanded.rows, *line.output))
            throw OutputIsInput{std::move(*input)};
    }
    // Made after the walks, so that its temporary file is never one of the files they list.
    std::unique_ptr<tools::OutputSink> sink;
    std::unique_ptr<tools::LongCsvWriter> longCsv;
    std::unique_ptr<tools::SheetCsvWriter> sheetCsv;
    // Exactly one output path is set up: --sheet-csv takes the first branch; without --sheet-csv
    // or --xlsx, the long CSV goes to -o's file or to standard output; with --xlsx alone, sink,
    // longCsv and sheetCsv all stay null.
    if (line.sheetCsv) {
        sheetCsv = std::make_unique<tools::SheetCsvWriter>(*line.sheetCsv);
    } else if (!line.xlsx) {
        sink = line.output ? std::make_unique<tools::OutputSink>(*line.output)
                           : std::make_unique<tools::OutputSink>();
        longCsv = std::make_unique<tools::LongCsvWriter>(*sink);
    }
    NoCells none;
    unpack::CellSink& writer = sheetCsv  ? static_cast<unpack::CellSink&>(*sheetCsv)
                               : longCsv ? static_cast<unpack::CellSink&>(*longCsv)
                                         : none;

    const bool showProgress = tools::Progress::Wanted(stderr, line.quiet, !line.output && !line.sheetCsv);
    // Input sizes are only stat'd when the progress line will be shown.
    tools::Progress progress(stderr, showProgress, expanded.rows.size(),
                             showProgress ? ExpectedBytes(expanded.rows) : std::vector<std::uint64_t>{});
    progress.setNoun("cells");
    // The progress line is wiped before each reported line, so the two never share a line on
    // standard error.
    reporter.setBeforeLine([&] { progress.clear(); });
    CountingSink counting(writer, progress);

    // Shared by every file of the run, so that two inputs of one base name get distinct targets:
    // "a/Book.xlsx" and "b/Book.xlsx" give "Book.xlsx.recovered.xlsx" and "Book.xlsx
    // (2).recovered.xlsx".
    std::set<std::string> workbookNames;
    const std::string program = std::string("cindervale-cells ") + CINDERVALE_VERSION;
    const auto writeWorkbook = [&](const std::string& row, const std::string& name,
                                   const platform::FileBuffer& bytes) {
        // Called for each file, so the folder is made on first use; an OutputError it throws is
        // not caught in this lambda and leaves Run.
        tools::MakeFolder(*line.xlsx);
        const std::string target =
            *line.xlsx + "/" +
            tools::Unique(workbookNames,
                          tools::PlainFileName(tools::InputBaseName(row), kLongestWorkbookBase)) +
            ".recovered.xlsx";
        // Unique has already taken the name into workbookNames by now, so a skipped target still
        // counts as used.
        if (tools::InputThatIsTarget(expanded.rows, target)) {
            reporter.fileProblem(name, "its recovered workbook would replace an input file " +
                                           tools::QuotedPath(target) + "; nothing written");
            return;
        }
        try {
            unpack::WorkMeter meter(bytes.size(), {});
            const recovered::RecoverySummary summary = recovered::WriteRecoveredWorkbook(
                {bytes.data(), bytes.size()}, {name, program, recovered::RecoveryDate()}, target, meter);
            // At most one problem is reported per workbook, in this order of precedence: no
            // workbook found, then a limit reached, then a work bound, then losses.
            if (!summary.found)
                reporter.fileProblem(name, unpack::NoWorkbookFound({bytes.data(), bytes.size()}));
            else if (summary.limit != 0)
                reporter.fileProblem(name, unpack::LimitNote(summary.limit));
            else if (!summary.bound.empty())
                reporter.fileProblem(name, summary.bound);
            else if (!summary.lossLine.empty())
                reporter.fileProblem(name, summary.lossLine);
        } catch (const recovered::WorkbookWriteError& failure) {
            // A write failure or lack of memory is reported for this file alone, and the loop goes
            // on to the next one.
            reporter.fileProblem(name, std::string("cannot write its recovered workbook: ") + failure.what());
        } catch (const std::bad_alloc&) {
            reporter.fileFailed(name, MakeFailure(kOutOfMemory));
        }
    };

    for (const std::string& row : expanded.rows) {
        // Reports name standard input as such; row, the path as given, is what the writers and
        // output names use.
        const std::string name = row == "-" ? "standard input" : row;
        platform::FileBuffer bytes;
        // A failure of any kind while reading is reported, and the file still counts as done, so
        // the progress line's file count moves on.
        try {
            // For standard input the callback tells the progress line of bytes as they arrive,
            // which is why only regular files are counted after the read.
            if (row == "-")
                bytes = tools::StandardInputBytes(
                    [&](std::size_t read) { progress.read(read, counting.cells()); });
            else
                bytes = ReadFileBytes(row);
        } catch (...) {
            reporter.fileFailed(name, CurrentFailure());
            progress.fileDone(counting.cells());
            continue;
        }
        if (row != "-")
            progress.read(bytes.size(), counting.cells());
        if (line.xlsx) {
            writeWorkbook(row, name, bytes);
            progress.fileDone(counting.cells());
            continue;
        }
        if (sheetCsv)
            sheetCsv->beginFile(row);
        else
            longCsv->beginFile(row);
        bool found = false;
        bool failed = false;
        // Compared afterwards, to tell a file that gave no cells at all from one whose reading
        // stopped part way.
        const std::uint64_t cellsBefore = counting.cells();
        try {
            unpack::WorkMeter meter(bytes.size(), {});
            // Every cell and loss goes through counting to the writer as it is read; the result
            // says whether a workbook was found.
            found = unpack::ReadWorkbookCells({bytes.data(), bytes.size()}, counting, meter);
        } catch (const std::bad_alloc&) {
            // The cells given before memory ran out are written; the file is reported.
            reporter.fileFailed(name, MakeFailure(kOutOfMemory));
            failed = true;
        }
        // Called before takeDamage clears the tally, so the report reads this file's losses; it
        // also runs after running out of memory, so the held sheet is still written.
        if (sheetCsv)
            sheetCsv->endFile(counting.tally());
        // All three are taken even when the file failed, so none of this file's state carries over
        // to the next.
        const std::uint64_t limit = counting.takeLimit();
        const std::string bound = counting.takeBound();
        const std::string damage = counting.takeDamage();
        // A file that gave cells holds a workbook: what stopped the reading is said instead, once.
        if (!failed && !found)
            reporter.fileProblem(
                name, counting.cells() == cellsBefore
                          ? unpack::NoWorkbookFound({bytes.data(), bytes.size()})
                          : "the reading stopped before the workbook's end; the cells read are written");
        else if (!failed && limit != 0)
            reporter.fileProblem(name, unpack::LimitNote(limit));
        else if (!failed && !bound.empty())
            reporter.fileProblem(name, bound);
        else if (!failed && !damage.empty())
            reporter.fileProblem(name, damage);
        // Called on every path through the loop, so that each row is counted once.
        progress.fileDone(counting.cells());
    }
    // The progress line is wiped before the output is finished, so nothing is left on standard
    // error after the run.
    progress.clear();
    if (sink)
        sink->finish();
    // Only a note: it is not meant to count as a reported file, unlike the file problems above.
    if (expanded.filesLeftOut > 0) {
        reporter.note(std::to_string(expanded.filesLeftOut) +
                      (expanded.filesLeftOut == 1 ? " file" : " files") +
                      " left out of folder listings (hidden, or a name that cannot be a row)");
    }
    // Any file reported during the run gives kExitReported; otherwise 0.
    return reporter.reported() ? kExitReported : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Set first, so that every message from here on carries the program's name.
    tools::SetProgramName("cindervale-cells");
    // Skips argv[0]; with argc 0 both ends are argv, and arguments is empty.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string error;
    const auto line = tools::CellsCommandLine::Parse(arguments, error);
    // The parse result, which is nullopt on a usage error, goes to ToolMain with its error text,
    // the help printer and Run.
    return tools::ToolMain("cindervale-cells", CINDERVALE_VERSION, tools::CellsUsageLine(), line, error,
                           PrintHelp, Run);
}
