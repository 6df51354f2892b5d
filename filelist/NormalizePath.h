#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace cindervale::filelist {

// Which separator a path uses and what its leading run means. On Windows a leading run of
// separators is the network prefix and keeps two; Linux has no network prefix, so one is kept.
enum class PathProfile
{
    Windows,
    Linux,
#ifdef _WIN32
    Native = Windows,
#else
    Native = Linux,
#endif
};

// The separator of a profile.
char PathSeparator(PathProfile profile = PathProfile::Native) noexcept;

// Cleans a path built by joining pieces: a leading run of separators becomes two (Windows) or one
// (Linux); elsewhere every doubled separator becomes one, in one left-to-right pass over
// non-overlapping pairs (a run of three or four becomes two). Never fails.
std::string NormalizePath(std::string_view path, PathProfile profile = PathProfile::Native);
QString NormalizePath(const QString& path, PathProfile profile = PathProfile::Native);
inline std::string NormalizePath(const char* path, PathProfile profile = PathProfile::Native)
{
    return NormalizePath(std::string_view(path), profile);
}

} // namespace cindervale::filelist
