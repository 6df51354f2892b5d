// cindervale-words: the recovery run on the command line. Each FILE is handled as a drop onto
// the file list (a folder stands for the files in and below it); the rows "Start Recovering"
// would append are written as the results saves write them.
#include "CommandLine.h"
#include "ExpandArguments.h"
#include "OutputSink.h"
#include "RowWriter.h"

#include "ErrorReport.h"
#include "Failure.h"
#include "RecoverFileWords.h"
#include "StepRunner.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace cindervale;

constexpr int kExitReported = 1;
constexpr int kExitUsage = 2;

// The step of the recovery run that reads a file: its failures are reported under this number.
constexpr int kReadStep = 108;

// Reports go to standard error, one after the other; any report makes the exit status 1.
class StderrReporter final : public ErrorReporter
{
public:
    void showReport(const std::string& text) override
    {
        const std::string line = text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        m_reported = true;
    }
    bool reported() const { return m_reported; }

private:
    bool m_reported = false;
};

void PrintHelp()
{
    std::printf("%s\n\n"
                "Reads each FILE whole and writes one row per word it holds: the word, or with\n"
                "--show-filename the FILE as given, one space and the word. A FILE that is a folder\n"
                "stands for every file in and below it, listed as a drop onto the file list lists them.\n\n"
                "  --show-filename  put the file before each word\n"
                "  --csv            all rows on one line, each followed by a comma, then CR LF\n"
                "                   (default: each row followed by CR LF)\n"
                "  --output FILE    write to FILE, replaced only when complete (default: standard output)\n"
                "  --help           show this text\n\n"
                "A file that cannot be read is reported on standard error and adds no rows.\n"
                "Exit status: 0 all files read, 1 a file was reported, 2 usage or output error.\n",
                tools::UsageLine());
}

int Run(const tools::CommandLine& line)
{
    std::unique_ptr<tools::OutputSink> sink = line.output ? std::make_unique<tools::OutputSink>(*line.output)
                                                          : std::make_unique<tools::OutputSink>();
    tools::RowWriter writer(*sink, line.csv);
    StderrReporter reporter;
    for (const std::string& row : tools::ExpandArguments(line.files, reporter)) {
        RecoveredWords words;
        try {
            words = RecoverFileWords(row);
        } catch (...) {
            ErrorReport(reporter, CurrentFailure(), location::Form1("PushButton13_Click"), kReadStep);
            continue;
        }
        writer.writeWords(words, row, line.showFilename);
    }
    writer.finish();
    sink->finish();
    return reporter.reported() ? kExitReported : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string error;
    const auto line = tools::CommandLine::Parse(arguments, error);
    if (!line) {
        std::fprintf(stderr, "cindervale-words: %s\n%s\n", error.c_str(), tools::UsageLine());
        return kExitUsage;
    }
    if (line->help) {
        PrintHelp();
        return std::fflush(stdout) == 0 ? 0 : kExitUsage;
    }
    try {
        return Run(*line);
    } catch (const tools::OutputSink::OutputError& failure) {
        std::fprintf(stderr, "cindervale-words: %s\n", failure.what());
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "cindervale-words: out of memory\n");
        return kExitUsage;
    }
}
