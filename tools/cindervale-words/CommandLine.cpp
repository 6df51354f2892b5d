/*
 * Turns cindervale-words' arguments into a CommandLine by driving an OptionScan over a
 * getopt_long-style table of long and short options. Each option code that scan.next() hands back
 * sets one field. The -n value goes through ParseLength, and the values of -o and --files0-from go
 * through OptionScan::SetValue. Any scanner error ends the parse with the scanner's text. --help
 * and --version return at once; otherwise the operands become the files, and FilesGiven checks
 * them against --files0-from.
 */
#include "CommandLine.h"

#include "OptionScan.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace cindervale::tools {

namespace {

// Long options without a short form.
constexpr int kLf = 256;
// Both codes lie above any char value, so they can never clash with a short option letter that
// scan.next() returns.
constexpr int kFiles0From = 257;

constexpr option kLongOptions[] = {
    {"show-filename", no_argument, nullptr, 'H'},
    {"unpack", no_argument, nullptr, 'u'},
    {"csv", no_argument, nullptr, 'c'},
    {"lf", no_argument, nullptr, kLf},
    {"quiet", no_argument, nullptr, 'q'},
    {"min-length", required_argument, nullptr, 'n'},
    {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"files0-from", required_argument, nullptr, kFiles0From},
    {nullptr, 0, nullptr, 0},
};

// The leading ":" makes a missing value come back as ':' rather than '?'.
constexpr const char* kShortOptions = ":Hucqn:o:hV";

// The first-character check turns down "+4", " 4" and "-4", all before from_chars sees them; "007"
// reads as 7, while "0" and "4x" are turned down.
bool ParseLength(std::string_view text, std::size_t& value)
{
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // On overflow, from_chars still moves end past every digit, so a number of digits alone too
    // large to fit (such as 30 nines) becomes SIZE_MAX, while "99999999999999999999999x" fails
    // because end stops at the 'x'.
    if (error == std::errc::result_out_of_range) {
        value = SIZE_MAX; // longer than any word can be
        return end == text.data() + text.size();
    }
    if (error != std::errc() || end != text.data() + text.size() || parsed == 0)
        return false;
    // Where size_t is narrower than 64 bits, a parsed value above SIZE_MAX is clamped rather than
    // cut.
    value = parsed > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(parsed);
    return true;
}

} // namespace

const char* UsageLine()
{
    return "usage: cindervale-words [-cHqu] [--lf] [-n N] [-o FILE] [--] FILE...\n"
           "  or:  cindervale-words [-cHqu] [--lf] [-n N] [-o FILE] --files0-from=F";
}

std::optional<CommandLine> CommandLine::Parse(const std::vector<std::string>& arguments, std::string& error)
{
    OptionScan scan("cindervale-words", arguments, kShortOptions, kLongOptions);
    CommandLine line;
    for (int option; (option = scan.next()) != -1;) {
        switch (option) {
        case 'H':
            line.showFilename = true;
            break;
        case 'u':
            line.unpack = true;
            break;
        case 'c':
            line.csv = true;
            break;
        case kLf:
            line.lf = true;
            break;
        case 'q':
            line.quiet = true;
            break;
        case 'n':
            if (!ParseLength(optarg, line.minLength)) {
                error = std::string("invalid minimum length '") + optarg + "'";
                return std::nullopt;
            }
            break;
        case 'o':
            if (!OptionScan::SetValue(line.output, "--output", "a file name", error))
                return std::nullopt;
            break;
        case kFiles0From:
            if (!OptionScan::SetValue(line.files0From, "--files0-from", "a file name", error))
                return std::nullopt;
            break;
        case 'h':
            line.help = true;
            break;
        case 'V':
            line.version = true;
            break;
        // ':' comes from a missing value and '?' from an unknown or ambiguous option; scan.error()
        // holds the text for either.
        default: // ':' or '?'
            error = scan.error();
            return std::nullopt;
        }
    }
    // Help and version need no files, so the operand check is skipped for them.
    if (line.help || line.version)
        return line;
    line.files = scan.operands();
    if (!OptionScan::FilesGiven(line.files, line.files0From.has_value(), error))
        return std::nullopt;
    return line;
}

} // namespace cindervale::tools
