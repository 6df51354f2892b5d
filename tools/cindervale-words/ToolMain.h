#pragma once

#include "OutputSink.h"
#include "ToolReporter.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>

namespace cindervale::tools {

inline constexpr int kExitReported = 1;
inline constexpr int kExitUsage = 2;

// Ends a run before anything is written: the output would replace one of its own inputs.
struct OutputIsInput
{
    std::string input;
};

// What a tool's main does with its parsed command line, alike for every tool: a usage error, --help
// and --version, then the run, and the failures that end a run before its end (an output that
// cannot be written, an output that is an input, memory), each one GNU-style line on standard
// error and exit status 2. Line has help, version and output; run returns the exit status.
template <class Line, class Help, class Run>
int ToolMain(const char* program, const char* version, const char* usage, const std::optional<Line>& line,
             const std::string& error, Help printHelp, Run run)
{
    if (!line) {
        std::fprintf(stderr, "%s: %s\n%s\nTry '%s --help' for more information.\n", program,
                     EscapedControls(error).c_str(), usage, program);
        return kExitUsage;
    }
    if (line->help || line->version) {
        if (line->help)
            printHelp();
        else
            std::printf("%s (Cindervale) %s\n", program, version);
        return std::fflush(stdout) == 0 ? 0 : kExitUsage;
    }
    try {
        return run(*line);
    } catch (const OutputSink::OutputError& failure) {
        std::fprintf(stderr, "%s: %s\n", program, failure.what());
    } catch (const OutputIsInput& refused) {
        std::fprintf(stderr, "%s: %s: input file is output file %s; nothing written\n", program,
                     refused.input == "-" ? "standard input" : QuotedPath(refused.input).c_str(),
                     QuotedPath(line->output.value_or("")).c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", program);
    }
    return kExitUsage;
}

} // namespace cindervale::tools
