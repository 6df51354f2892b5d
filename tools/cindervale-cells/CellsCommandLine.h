#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cindervale::tools {

// The options of cindervale-cells, as given.
struct CellsCommandLine
{
    bool help = false;
    bool version = false;
    bool quiet = false;                  // no progress line on a terminal
    std::optional<std::string> output;   // the long CSV's file (default: standard output)
    std::optional<std::string> sheetCsv; // a folder for one grid CSV per sheet, instead
    std::optional<std::string> xlsx;     // a folder for one recovered workbook per file, instead
    std::vector<std::string> files;      // "-" stands for standard input
    std::optional<std::string> files0From;

    // Parses as getopt_long does, with the conventions of cindervale-words. Returns nullopt
    // with error set when the usage is wrong.
    static std::optional<CellsCommandLine> Parse(const std::vector<std::string>& arguments,
                                                 std::string& error);
};

// The usage text, without a line end.
const char* CellsUsageLine();

} // namespace cindervale::tools
