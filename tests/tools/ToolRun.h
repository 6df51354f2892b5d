#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cindervale::testing {

// How a run of a command-line tool ended: its exit status (-1 when it did not exit by itself) and
// what it wrote to standard output and standard error.
struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file's whole content.
inline std::string Slurp(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace cindervale::testing
