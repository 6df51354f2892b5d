#include "CommandLine.h"

#include <string_view>

namespace cindervale::tools {

const char* UsageLine()
{
    return "usage: cindervale-words [--show-filename] [--csv] [--output FILE] [--] FILE...";
}

std::optional<CommandLine> CommandLine::Parse(const std::vector<std::string>& arguments, std::string& error)
{
    CommandLine line;
    bool optionsEnded = false;
    const auto setOutput = [&](const std::string& value) {
        if (line.output) {
            error = "--output given more than once";
            return false;
        }
        if (value.empty()) {
            error = "--output needs a file name";
            return false;
        }
        line.output = value;
        return true;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string_view view(argument);
        if (optionsEnded || view.size() < 2 || view[0] != '-') {
            line.files.push_back(argument); // "-" alone is a file name like any other
            continue;
        }
        if (view == "--") {
            optionsEnded = true;
        } else if (view == "--help" || view == "-h") {
            line.help = true;
            return line;
        } else if (view == "--show-filename") {
            line.showFilename = true;
        } else if (view == "--csv") {
            line.csv = true;
        } else if (view == "--output") {
            if (i + 1 >= arguments.size()) {
                error = "--output needs a file name";
                return std::nullopt;
            }
            if (!setOutput(arguments[++i]))
                return std::nullopt;
        } else if (view.starts_with("--output=")) {
            if (!setOutput(argument.substr(9)))
                return std::nullopt;
        } else {
            error = "unknown option " + argument;
            return std::nullopt;
        }
    }
    if (line.files.empty()) {
        error = "no FILE given";
        return std::nullopt;
    }
    return line;
}

} // namespace cindervale::tools
