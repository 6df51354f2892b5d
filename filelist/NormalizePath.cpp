#include "NormalizePath.h"

#include <algorithm>

namespace cindervale::filelist {

namespace {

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

} // namespace

char PathSeparator(PathProfile profile) noexcept
{
    return profile == PathProfile::Windows ? '\\' : '/';
}

std::string NormalizePath(std::string_view path, PathProfile profile)
{
    return Normalize<std::string>(path, PathSeparator(profile), profile);
}

QString NormalizePath(const QString& path, PathProfile profile)
{
    return Normalize<QString>(path, QChar(QLatin1Char(PathSeparator(profile))), profile);
}

} // namespace cindervale::filelist
