/*
 * Runs getopt_long over a private argv built from the program name and the arguments, then
 * rebuilds getopt's own wording of usage errors. next() records the argument each option came in,
 * and error() reads it. The rest of getopt's state is global (optind, optopt, optarg), so SetValue
 * must be called right after next() returns the option it stores. operands() must be called after
 * next() has returned -1.
 */
#include "OptionScan.h"

#include <string_view>

namespace cindervale::tools {

namespace {

// The option as the user wrote it, without any "=value".
std::string Written(const char* argument)
{
    const std::string_view text(argument);
    // "--output=x" gives "--output"; with no '=' find returns npos and the whole text is kept.
    return std::string(text.substr(0, text.find('=')));
}

} // namespace

OptionScan::OptionScan(const char* program, const std::vector<std::string>& arguments,
                       const char* shortOptions, const option* longOptions)
    : m_shortOptions(shortOptions), m_longOptions(longOptions)
{
    m_copies.reserve(arguments.size() + 1);
    m_copies.emplace_back(program);
    m_copies.insert(m_copies.end(), arguments.begin(), arguments.end());
    // m_argv points into m_copies' strings, so m_copies must not change after this.
    for (std::string& argument : m_copies)
        m_argv.push_back(argument.data());
    m_argv.push_back(nullptr);
    // The trailing null pointer is not counted in argc.
    m_argc = static_cast<int>(m_argv.size() - 1);
    optind = 0; // a fresh scan, also when parsed before
    opterr = 0; // the messages are ours
}

int OptionScan::next()
{
    m_last = getopt_long(m_argc, m_argv.data(), m_shortOptions, m_longOptions, nullptr);
    if (m_last != -1)
        m_written = m_argv[static_cast<std::size_t>(optind - 1)];
    return m_last;
}

std::string OptionScan::error() const
{
    // getopt_long returns ':' only because shortOptions starts with ':'.
    if (m_last == ':') {
        if (std::string_view(m_written).starts_with("--"))
            return "option '" + Written(m_written) + "' requires an argument";
        return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
    }
    // optopt is 0 for an unknown long option, an option of ours for a long option given a value
    // it takes none of, and the character itself for an unknown short option.
    if (optopt == 0)
        return "unrecognized option '" + Written(m_written) + "'";
    for (const option* known = m_longOptions; known->name != nullptr; ++known) {
        if (known->val == optopt && known->has_arg == no_argument)
            return "option '" + Written(m_written) + "' doesn't allow an argument";
    }
    return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
}

std::vector<std::string> OptionScan::operands() const
{
    std::vector<std::string> operands;
    for (int i = optind; i < m_argc; ++i)
        operands.emplace_back(m_argv[static_cast<std::size_t>(i)]);
    return operands;
}

bool OptionScan::SetValue(std::optional<std::string>& value, const char* option, const char* what,
                          std::string& error)
{
    if (value) {
        error = std::string(option) + " given more than once";
        return false;
    }
    // An empty value such as "--output=" is refused here rather than taken as a name.
    if (*optarg == '\0') {
        error = std::string(option) + " needs " + what;
        return false;
    }
    value = optarg;
    return true;
}

bool OptionScan::FilesGiven(const std::vector<std::string>& files, bool fromList, std::string& error)
{
    if (fromList && !files.empty()) {
        // Example: "--files0-from=L a" gives "extra operand 'a': ...".
        error = "extra operand '" + files.front() + "': file operands cannot be combined with --files0-from";
        return false;
    }
    if (files.empty() && !fromList) {
        error = "no FILE given";
        return false;
    }
    return true;
}

} // namespace cindervale::tools
