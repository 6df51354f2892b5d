/*
 * Turns the argument list of cindervale-cells into a CellsCommandLine. OptionScan walks the short
 * and long tables: each option that takes a value is stored through OptionScan::SetValue, and a
 * flag only sets its field. Help or version ends the parse before the operands are looked at.
 * Otherwise the operands become the files, at most one output option may be given, and FilesGiven
 * rules on files against --files0-from. Any failure returns nullopt with error filled in.
 */
#include "CellsCommandLine.h"

#include "OptionScan.h"

#include <string_view>

namespace cindervale::tools {

namespace {

// Long options without a short form.
constexpr int kSheetCsv = 256;
constexpr int kFiles0From = 257;
constexpr int kXlsx = 258;

// A long option that has a short form returns that letter, so one switch case serves both
// spellings; the all-null entry ends the table.
constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"sheet-csv", required_argument, nullptr, kSheetCsv},
    {"xlsx", required_argument, nullptr, kXlsx},
    {"quiet", no_argument, nullptr, 'q'},
    {"files0-from", required_argument, nullptr, kFiles0From},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The leading ":" makes a missing value come back as ':' rather than '?'.
constexpr const char* kShortOptions = ":o:qhV";

} // namespace

const char* CellsUsageLine()
{
    return "usage: cindervale-cells [-q] [-o FILE | --sheet-csv=DIR | --xlsx=DIR] [--] FILE...\n"
           "  or:  cindervale-cells [-q] [-o FILE | --sheet-csv=DIR | --xlsx=DIR] --files0-from=F";
}

std::optional<CellsCommandLine> CellsCommandLine::Parse(const std::vector<std::string>& arguments,
                                                        std::string& error)
{
    OptionScan scan("cindervale-cells", arguments, kShortOptions, kLongOptions);
    CellsCommandLine line;
    // next() gives -1 once the options are done; the operands are read from the scan afterwards.
    for (int option; (option = scan.next()) != -1;) {
        switch (option) {
        case 'o':
            if (!OptionScan::SetValue(line.output, "--output", "a file name", error))
                return std::nullopt;
            break;
        case kSheetCsv:
            if (!OptionScan::SetValue(line.sheetCsv, "--sheet-csv", "a folder", error))
                return std::nullopt;
            break;
        case kXlsx:
            if (!OptionScan::SetValue(line.xlsx, "--xlsx", "a folder", error))
                return std::nullopt;
            break;
        case kFiles0From:
            if (!OptionScan::SetValue(line.files0From, "--files0-from", "a file name", error))
                return std::nullopt;
            break;
        case 'q':
            line.quiet = true;
            break;
        case 'h':
            line.help = true;
            break;
        case 'V':
            line.version = true;
            break;
        default: // ':' or '?'
            error = scan.error();
            return std::nullopt;
        }
    }
    // Help and version skip the operand and exclusion checks, so --help with no files still
    // parses.
    if (line.help || line.version)
        return line;
    line.files = scan.operands();
    // A fixed order, so the error names the first two given: -o with --xlsx gives "--output and
    // --xlsx exclude each other".
    const char* const given[] = {line.output ? "--output" : nullptr, line.sheetCsv ? "--sheet-csv" : nullptr,
                                 line.xlsx ? "--xlsx" : nullptr};
    std::vector<std::string> outputs;
    for (const char* name : given) {
        if (name)
            outputs.emplace_back(name);
    }
    if (outputs.size() > 1) {
        error = outputs[0] + " and " + outputs[1] + " exclude each other";
        return std::nullopt;
    }
    if (!OptionScan::FilesGiven(line.files, line.files0From.has_value(), error))
        return std::nullopt;
    return line;
}

} // namespace cindervale::tools
