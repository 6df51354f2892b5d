#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cindervale::tools {

// The options of cindervale-words, as given.
struct CommandLine
{
    bool help = false;
    bool showFilename = false;
    bool csv = false;
    std::optional<std::string> output;
    std::vector<std::string> files;

    // Options may come before, between or after the files until "--", after which every
    // argument is a file. Returns nullopt with error set when the usage is wrong.
    static std::optional<CommandLine> Parse(const std::vector<std::string>& arguments, std::string& error);
};

// The one-line usage text, without a line end.
const char* UsageLine();

} // namespace cindervale::tools
