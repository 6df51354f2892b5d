#pragma once

#include <getopt.h>

#include <optional>
#include <string>
#include <vector>

namespace cindervale::tools {

// The command-line tools' options read as every GNU tool reads them (getopt_long over the
// arguments, without the program's name): options may come before, between or after the operands
// until "--", short ones may be bundled and take their value attached or as the next argument,
// long ones may be shortened to any unambiguous prefix. Usage errors are worded as getopt words
// them, but returned rather than printed.
class OptionScan
{
public:
    // longOptions ends with an entry of zeros; shortOptions starts with ':'.
    OptionScan(const char* program, const std::vector<std::string>& arguments, const char* shortOptions,
               const option* longOptions);

    // The next option (as getopt_long returns it: its short letter or long-only id, ':' for a
    // missing value, '?' for anything wrong); -1 after the last.
    int next();
    // The usage error of the '?' or ':' just returned.
    std::string error() const;
    // The arguments after the options.
    std::vector<std::string> operands() const;

    // Sets value to optarg, the option's value: false with error set when the option was given
    // before or its value is empty (what names what it should be: "a file name").
    static bool SetValue(std::optional<std::string>& value, const char* option, const char* what,
                         std::string& error);

    // The files are the operands, or come from a --files0-from list: one of the two, not both.
    static bool FilesGiven(const std::vector<std::string>& files, bool fromList, std::string& error);

private:
    std::vector<std::string> m_copies;
    std::vector<char*> m_argv;
    int m_argc = 0;
    const char* m_shortOptions;
    const option* m_longOptions;
    int m_last = 0;
    const char* m_written = ""; // the argument the last option came in
};

} // namespace cindervale::tools
