#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cindervale::tools {

// The options of cindervale-words, as given.
struct CommandLine
{
    bool help = false;
    bool version = false;
    bool showFilename = false;
    bool unpack = false; // read the text inside workbook containers, as "Unpack workbooks" does
    bool csv = false;
    bool lf = false;           // rows end with LF instead of CR LF
    std::size_t minLength = 1; // words shorter than this are left out
    bool quiet = false;        // no progress line on a terminal
    std::optional<std::string> output;
    std::vector<std::string> files; // "-" stands for standard input
    // The file whose NUL-separated names stand in for the files ("-": standard input).
    std::optional<std::string> files0From;

    // Parses as every GNU tool does (getopt_long): options may come before, between or after
    // the files until "--", short options may be bundled ("-cH") and take their value attached
    // or as the next argument ("-n4", "-n 4", "--min-length=4"), long options may be shortened
    // to any unambiguous prefix. Files and --files0-from exclude each other, and one of them must
    // be given. Returns nullopt with error set when the usage is wrong.
    static std::optional<CommandLine> Parse(const std::vector<std::string>& arguments, std::string& error);
};

// The one-line usage text, without a line end.
const char* UsageLine();

} // namespace cindervale::tools
