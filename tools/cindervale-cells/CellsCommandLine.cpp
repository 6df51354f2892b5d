#include "CellsCommandLine.h"

#include <getopt.h>
#include <string_view>

namespace cindervale::tools {

namespace {

// Long options without a short form.
constexpr int kSheetCsv = 256;
constexpr int kFiles0From = 257;

constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"sheet-csv", required_argument, nullptr, kSheetCsv},
    {"quiet", no_argument, nullptr, 'q'},
    {"files0-from", required_argument, nullptr, kFiles0From},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The leading ":" makes a missing value come back as ':' rather than '?'.
constexpr const char* kShortOptions = ":o:qhV";

// The option as the user wrote it, without any "=value".
std::string Written(const char* argument)
{
    const std::string_view text(argument);
    return std::string(text.substr(0, text.find('=')));
}

bool SetName(std::optional<std::string>& name, const char* option, const char* what, std::string& error)
{
    if (name) {
        error = std::string(option) + " given more than once";
        return false;
    }
    if (*optarg == '\0') {
        error = std::string(option) + " needs " + what;
        return false;
    }
    name = optarg;
    return true;
}

} // namespace

const char* CellsUsageLine()
{
    return "usage: cindervale-cells [-q] [-o FILE | --sheet-csv=DIR] [--] FILE...\n"
           "  or:  cindervale-cells [-q] [-o FILE | --sheet-csv=DIR] --files0-from=F";
}

std::optional<CellsCommandLine> CellsCommandLine::Parse(const std::vector<std::string>& arguments,
                                                        std::string& error)
{
    std::vector<std::string> copies;
    copies.reserve(arguments.size() + 1);
    copies.emplace_back("cindervale-cells");
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);

    CellsCommandLine line;
    optind = 0; // a fresh scan, also when parsed before
    opterr = 0; // the messages are ours
    for (;;) {
        const int option = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (option == -1)
            break;
        const char* written = argv[optind - 1];
        switch (option) {
        case 'o':
            if (!SetName(line.output, "--output", "a file name", error))
                return std::nullopt;
            break;
        case kSheetCsv:
            if (!SetName(line.sheetCsv, "--sheet-csv", "a folder", error))
                return std::nullopt;
            break;
        case kFiles0From:
            if (!SetName(line.files0From, "--files0-from", "a file name", error))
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
        case ':':
            if (std::string_view(written).starts_with("--"))
                error = "option '" + Written(written) + "' requires an argument";
            else
                error = std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
            return std::nullopt;
        default:
            if (optopt == 0)
                error = "unrecognized option '" + Written(written) + "'";
            else if (std::string_view("qhV").find(static_cast<char>(optopt)) != std::string_view::npos)
                error = "option '" + Written(written) + "' doesn't allow an argument";
            else
                error = std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
            return std::nullopt;
        }
    }
    if (line.help || line.version)
        return line;
    for (int i = optind; i < argc; ++i)
        line.files.emplace_back(argv[static_cast<std::size_t>(i)]);
    if (line.output && line.sheetCsv) {
        error = "--output and --sheet-csv exclude each other";
        return std::nullopt;
    }
    if (line.files0From && !line.files.empty()) {
        error =
            "extra operand '" + line.files.front() + "': file operands cannot be combined with --files0-from";
        return std::nullopt;
    }
    if (line.files.empty() && !line.files0From) {
        error = "no FILE given";
        return std::nullopt;
    }
    return line;
}

} // namespace cindervale::tools
