#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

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
inline std::string NormalizePath(const char* path, PathProfile profile = PathProfile::Native)
{
    return NormalizePath(std::string_view(path), profile);
}

namespace detail {

template <class Out, class In, class Char> Out Normalize(const In& path, Char separator, PathProfile profile)
{
    const auto size = static_cast<std::size_t>(path.size());
    // Most paths hold no doubled separator and need no change.
    const Char pair[] = {separator, separator};
    const bool leadingChanges = profile == PathProfile::Windows && size > 0 && path[0] == separator;
    if (!leadingChanges && std::search(path.begin(), path.end(), pair, pair + 2) == path.end())
        return Out(path.data(), static_cast<decltype(Out().size())>(size));
    Out result;
    result.reserve(static_cast<decltype(result.size())>(size + 1));
    std::size_t i = 0;
    if (size > 0 && path[i] == separator) {
        while (i < size && path[i] == separator)
            ++i;
        result.push_back(separator);
        if (profile == PathProfile::Windows)
            result.push_back(separator);
    }
    while (i < size) {
        result.push_back(path[i]);
        // A doubled separator counts once; the pair is consumed so a run of three leaves two.
        i += (path[i] == separator && i + 1 < size && path[i + 1] == separator) ? 2 : 1;
    }
    return result;
}

} // namespace detail

// The same for a path held in another string of code units (the window's QString): the same
// rules, unit by unit. A template, so that this library itself needs no Qt.
template <class String>
requires(!std::is_convertible_v<const String&, std::string_view>) String
    NormalizePath(const String& path, PathProfile profile = PathProfile::Native)
{
    using Unit = typename String::value_type;
    const auto separator = static_cast<Unit>(static_cast<char16_t>(PathSeparator(profile)));
    return detail::Normalize<String>(path, separator, profile);
}

} // namespace cindervale::filelist
