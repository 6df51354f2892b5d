// cindervale-words: the recovery run on the command line. Each FILE is handled as a drop onto
// the file list (a folder stands for the files in and below it); the rows "Start Recovering"
// would append are written as the results saves write them.
#include "CommandLine.h"
#include "ExpandArguments.h"
#include "OutputSink.h"
#include "OverwriteGuard.h"
#include "Progress.h"
#include "RowWriter.h"
#include "StandardInput.h"
#include "ToolReporter.h"

#include "Failure.h"
#include "RecoverWorkbookWords.h"
#include "StreamFileWords.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace cindervale;

constexpr int kExitReported = 1;
constexpr int kExitUsage = 2;

// Ends the run before anything is written: the output would replace one of its own inputs.
struct OutputIsInput
{
    std::string input;
};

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
                "                       any other file gives the words it gives without\n"
                "  -c, --csv            all rows on one line, each followed by a comma, then one line\n"
                "                       end (default: each row followed by a line end)\n"
                "      --lf             end lines with LF (default: CR LF, as the window saves them)\n"
                "  -q, --quiet          no progress line on standard error during a long run (shown\n"
                "                       only when standard error is a terminal)\n"
                "  -n, --min-length=N   leave out words shorter than N characters (default: 1)\n"
                "  -o, --output=FILE    write to FILE, replaced only when complete (default: standard\n"
                "                       output); FILE may not be one of the inputs\n"
                "  -h, --help           show this text and exit\n"
                "  -V, --version        show the version and exit\n\n"
                "A file or folder that cannot be read is reported on standard error, one line each\n"
                "(\"cindervale-words: PATH: DESCRIPTION (error N)\"), and the run goes on. Files that\n"
                "folder walks leave out (hidden, or names that cannot be rows) are counted there too.\n"
                "Exit status: 0 all files read, 1 a file or folder was reported, 2 usage or output error.\n",
                tools::UsageLine());
}

int Run(const tools::CommandLine& line)
{
    tools::ToolReporter reporter;
    const tools::ExpandedArguments expanded = tools::ExpandArguments(line.files, reporter);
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
    tools::Progress progress(stderr, tools::Progress::Wanted(stderr, line.quiet, !line.output),
                             expanded.rows.size());
    reporter.setBeforeLine([&] { progress.clear(); });
    std::uint64_t wordsDone = 0; // in the files before the current one
    // A failed write ends the run: it is kept here, as the file's reading steps turn whatever
    // reaches them into the file's failure.
    std::exception_ptr outputFailure;
    const auto text = [&](std::string_view part) {
        try {
            writer.writeText(part);
        } catch (const tools::OutputSink::OutputError&) {
            outputFailure = std::current_exception();
            throw;
        }
    };
    const auto read = [&](std::size_t count) { progress.read(count, wordsDone + sieve.words()); };
    for (const std::string& row : expanded.rows) {
        if (line.unpack) {
            RecoveredWords words;
            try {
                words = row == "-" ? unpack::RecoverWorkbookWords(tools::StandardInputBytes())
                                   : unpack::RecoverWorkbookWords(row);
            } catch (...) {
                reporter.fileFailed(row == "-" ? "standard input" : row, CurrentFailure());
                continue;
            }
            writer.writeWords(words, row, line.showFilename);
            wordsDone += words.wordCount();
            progress.fileDone(wordsDone);
            continue;
        }
        writer.beginFile(row, line.showFilename);
        sieve.begin(TextLayout::Ansi);
        std::uint64_t words = 0;
        try {
            if (row == "-")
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
    if (!line) {
        std::fprintf(stderr,
                     "cindervale-words: %s\n%s\nTry 'cindervale-words --help' for more information.\n",
                     tools::EscapedControls(error).c_str(), tools::UsageLine());
        return kExitUsage;
    }
    if (line->help || line->version) {
        if (line->help)
            PrintHelp();
        else
            std::printf("cindervale-words (Cindervale) %s\n", CINDERVALE_VERSION);
        return std::fflush(stdout) == 0 ? 0 : kExitUsage;
    }
    try {
        return Run(*line);
    } catch (const tools::OutputSink::OutputError& failure) {
        std::fprintf(stderr, "cindervale-words: %s\n", failure.what());
        return kExitUsage;
    } catch (const OutputIsInput& refused) {
        std::fprintf(stderr, "cindervale-words: %s: input file is output file %s; nothing written\n",
                     tools::QuotedPath(refused.input).c_str(), tools::QuotedPath(*line->output).c_str());
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "cindervale-words: out of memory\n");
        return kExitUsage;
    }
}
