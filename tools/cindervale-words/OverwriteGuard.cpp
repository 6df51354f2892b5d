#include "OverwriteGuard.h"

#include <sys/stat.h>
#include <unistd.h>

namespace cindervale::tools {

std::optional<std::string> InputThatIsTarget(const std::vector<std::string>& rows, const std::string& target)
{
    struct stat out = {};
    // Only a regular file is replaced; a device or a pipe is written straight, and reading and
    // writing the same one destroys nothing.
    if (::stat(target.c_str(), &out) != 0 || !S_ISREG(out.st_mode))
        return std::nullopt;
    for (const std::string& row : rows) {
        struct stat in = {};
        const int asked = row == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(row.c_str(), &in);
        if (asked == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return row;
    }
    return std::nullopt;
}

} // namespace cindervale::tools
