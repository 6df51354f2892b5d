// cindervale-words: the recovery run on the command line. Each FILE is handled as a drop onto
// the file list (a folder stands for the files in and below it); the rows "Start Recovering"
// would append are written as the results saves write them.
#include "CommandLine.h"
#include "ExpandArguments.h"
#include "FileNameList.h"
#include "OutputSink.h"
#include "OverwriteGuard.h"
#include "Progress.h"
#include "RowWriter.h"
#include "StandardInput.h"
#include "ToolMain.h"
#include "ToolReporter.h"
#include "UnpackedWords.h"

#include "Failure.h"
#include "StreamFileWords.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace cindervale;

using tools::kExitReported;
using tools::OutputIsInput;

void PrintHelp()
{
    std::printf("%s\n\n"
                "Reads each FILE and writes one row per word it holds: the word, or with\n"
                "--show-filename the FILE as given, one space and the word. A FILE that is a folder\n"
                "stands for every file in and below it, listed as a drop onto the file list lists them;\n"
                "FILE - is standard input.\n\n"
                "  -H, --show-filename  put the file before each word\n"
                "  -u, --unpack         read the text inside .xlsx, .ods and .xls workbooks, even\n"
                "                       damaged ones, as \"Unpack workbooks\" does (words in UTF-8);\n"
                "                       any other file gives the words it gives without; standard\n"
                "                       input from a pipe may bring at most %llu MiB\n"
                "  -c, --csv            all rows on one line, each followed by a comma, then one line\n"
                "                       end (default: each row followed by a line end)\n"
                "      --lf             end lines with LF (default: CR LF, as the window saves them)\n"
                "  -q, --quiet          no progress line on standard error during a long run (shown\n"
                "                       only when standard error is a terminal)\n"
                "  -n, --min-length=N   leave out words shorter than N characters (default: 1)\n"
                "  -o, --output=FILE    write to FILE, replaced only when complete (default: standard\n"
                "                       output); FILE may not be one of the inputs; a character\n"
                "                       device (/dev/null) or a named pipe is written straight\n"
                "      --files0-from=F  read the files named in F, separated by NUL bytes, instead\n"
                "                       of FILE arguments (F - is standard input), as from\n"
                "                       find -print0\n"
                "  -h, --help           show this text and exit\n"
                "  -V, --version        show the version and exit\n\n"
                "Memory does not grow with the input, but for a workbook that --unpack unpacks:\n"
                "that is held whole. What must wait for the input's end (a pipe that starts with a\n"
                "UTF-16 mark, a word held for --min-length past %zu MiB, the rows for an --output\n"
                "file written in place as it has other links or its folder refuses the rename)\n"
                "waits in a file without a name in the temporary folder ($TMPDIR, else /tmp).\n\n"
                "A file or folder that cannot be read is reported on standard error, one line each\n"
                "(\"cindervale-words: PATH: DESCRIPTION (error N)\"), and the run goes on. Files that\n"
                "folder walks leave out (hidden, or names that cannot be rows) are counted there too.\n"
                "Exit status: 0 all files read, 1 a file or folder was reported, 2 usage or output error.\n",
                tools::UsageLine(), static_cast<unsigned long long>(tools::kMaxUnpackedPipe >> 20),
                tools::RowWriter::kHeldInMemory >> 20);
}

// The bytes each row is expected to take to read, for the progress line: a file's length (read
// twice, at most, with --unpack); 0 for what has none, as a pipe.
std::vector<std::uint64_t> ExpectedBytes(const std::vector<std::string>& rows, bool unpack, std::size_t piece)
{
    std::vector<std::uint64_t> expected;
    expected.reserve(rows.size());
    for (const std::string& row : rows) {
        std::uint64_t size = 0;
        struct stat info = {};
        if (row == "-")
            size = tools::StandardInputSize().value_or(0);
        else if (::stat(row.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            size = static_cast<std::uint64_t>(info.st_size);
        expected.push_back(unpack ? tools::UnpackedReadBytes(size, piece) : size);
    }
    return expected;
}

int Run(const tools::CommandLine& line)
{
    tools::ToolReporter reporter;
    tools::ArgumentExpander expander(reporter);
    if (line.files0From) {
        tools::ReadFileNameList(*line.files0From, reporter,
                                [&](const std::string& name) { expander.add(name); });
    }
    for (const std::string& file : line.files)
        expander.add(file);
    const tools::ExpandedArguments expanded = expander.take();
    if (line.output) {
        if (auto input = tools::InputThatIsTarget(expanded.rows, *line.output))
            throw OutputIsInput{std::move(*input)};
    }
    // Made after the walks, so that its temporary file is never one of the files they list.
    std::unique_ptr<tools::OutputSink> sink = line.output ? std::make_unique<tools::OutputSink>(*line.output)
                                                          : std::make_unique<tools::OutputSink>();
    tools::RowWriter writer(*sink, line.csv, line.lf, line.minLength);
    // Each file goes through one buffer of a fixed size, its rows written piece by piece, so
    // that the run's memory does not grow with the files.
    StreamingSieve sieve(kStreamPiece);
    const bool showProgress = tools::Progress::Wanted(stderr, line.quiet, !line.output);
    tools::Progress progress(stderr, showProgress, expanded.rows.size(),
                             showProgress ? ExpectedBytes(expanded.rows, line.unpack, sieve.piece())
                                          : std::vector<std::uint64_t>{});
    reporter.setBeforeLine([&] { progress.clear(); });
    std::uint64_t wordsDone = 0; // in the files before the current one
    // A failed write ends the run: it is kept here, as the file's reading steps turn whatever
    // reaches them into the file's failure.
    std::exception_ptr outputFailure;
    const auto written = [&](const auto& write) {
        try {
            write();
        } catch (const tools::OutputSink::OutputError&) {
            outputFailure = std::current_exception();
            throw;
        }
    };
    const auto text = [&](std::string_view part) { written([&] { writer.writeText(part); }); };
    const auto read = [&](std::size_t count) { progress.read(count, wordsDone + sieve.words()); };
    for (const std::string& row : expanded.rows) {
        // An unpacked container's words come whole, any other file's in parts.
        const auto whole = [&](const RecoveredWords& words) {
            written([&] { writer.writeWords(words, row, line.showFilename); });
        };
        writer.beginFile(row, line.showFilename);
        std::uint64_t words = 0;
        try {
            if (line.unpack && row == "-")
                words = tools::StreamUnpackedStandardInputWords(sieve, text, read, whole);
            else if (line.unpack)
                words = tools::StreamUnpackedFileWords(row, sieve, text, read, whole);
            else if (row == "-")
                words = tools::StreamStandardInputWords(sieve, text, read);
            else
                words = StreamFileWords(row, sieve, text, read);
        } catch (...) {
            if (outputFailure)
                std::rethrow_exception(outputFailure);
            // The rows of the pieces before the failure are written already; the file's last
            // row is ended as at the end of the file.
            const Failure failure = CurrentFailure();
            writer.endFile();
            reporter.fileFailed(row == "-" ? "standard input" : row, failure);
            progress.fileDone(wordsDone);
            continue;
        }
        writer.endFile();
        wordsDone += words;
        progress.fileDone(wordsDone);
    }
    progress.clear();
    writer.finish();
    sink->finish();
    if (expanded.filesLeftOut > 0) {
        reporter.note(std::to_string(expanded.filesLeftOut) +
                      (expanded.filesLeftOut == 1 ? " file" : " files") +
                      " left out of folder listings (hidden, or a name that cannot be a row)");
    }
    return reporter.reported() ? kExitReported : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string error;
    const auto line = tools::CommandLine::Parse(arguments, error);
    return tools::ToolMain("cindervale-words", CINDERVALE_VERSION, tools::UsageLine(), line, error, PrintHelp,
                           Run);
}
