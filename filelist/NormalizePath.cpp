/*
 * Binds the shared Normalize template to std::string, using a backslash separator for Windows and
 * a slash for Linux.
 */
#include "NormalizePath.h"

namespace cindervale::filelist {

char PathSeparator(PathProfile profile) noexcept
{
    return profile == PathProfile::Windows ? '\\' : '/';
}

std::string NormalizePath(std::string_view path, PathProfile profile)
{
    return detail::Normalize<std::string>(path, PathSeparator(profile), profile);
}

} // namespace cindervale::filelist
