#include "CommandLine.h"

#include <charconv>
#include <cstdint>
#include <getopt.h>
#include <string_view>

namespace cindervale::tools {

namespace {

// Long options without a short form.
constexpr int kLf = 256;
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

// The option as the user wrote it, without any "=value".
std::string Written(const char* argument)
{
    const std::string_view text(argument);
    return std::string(text.substr(0, text.find('=')));
}

// An option's file name (optarg), given once and not empty.
bool SetFileName(std::optional<std::string>& name, const char* option, std::string& error)
{
    if (name) {
        error = std::string(option) + " given more than once";
        return false;
    }
    if (*optarg == '\0') {
        error = std::string(option) + " needs a file name";
        return false;
    }
    name = optarg;
    return true;
}

bool ParseLength(std::string_view text, std::size_t& value)
{
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error == std::errc::result_out_of_range) {
        value = SIZE_MAX; // longer than any word can be
        return end == text.data() + text.size();
    }
    if (error != std::errc() || end != text.data() + text.size() || parsed == 0)
        return false;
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
    std::vector<std::string> copies;
    copies.reserve(arguments.size() + 1);
    copies.emplace_back("cindervale-words");
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);

    CommandLine line;
    optind = 0; // a fresh scan, also when parsed before
    opterr = 0; // the messages are ours
    for (;;) {
        const int option = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (option == -1)
            break;
        const char* written = argv[optind - 1];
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
            if (!SetFileName(line.output, "--output", error))
                return std::nullopt;
            break;
        case kFiles0From:
            if (!SetFileName(line.files0From, "--files0-from", error))
                return std::nullopt;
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
            // optopt is 0 for an unknown long option, an option of ours for a long option given a
            // value it takes none of, and the character itself for an unknown short option.
            if (optopt == 0)
                error = "unrecognized option '" + Written(written) + "'";
            else if (optopt == kLf ||
                     std::string_view("HucnohV").find(static_cast<char>(optopt)) != std::string_view::npos)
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
