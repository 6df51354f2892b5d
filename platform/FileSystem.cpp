#include "FileSystem.h"

#include "Failure.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindervale::platform {

namespace {

std::string BaseName(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

int AttributesFromStat(const std::string& name, const struct stat& target, bool isLink)
{
    int value = 0;
    if (S_ISDIR(target.st_mode))
        value |= kAttrDirectory;
    else
        value |= kAttrArchive;
    if ((target.st_mode & S_IWUSR) == 0)
        value |= kAttrReadOnly;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        value |= kAttrHidden;
    if (isLink)
        value |= kAttrReparsePoint;
    return value;
}

// Attributes by lstat and stat; errno is left set when the path names nothing.
bool QueryAttributes(const std::string& path, int& value)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat linkInfo {};
    if (::lstat(path.c_str(), &linkInfo) != 0)
        return false;
    const bool isLink = S_ISLNK(linkInfo.st_mode);
    struct stat target = linkInfo;
    if (isLink && ::stat(path.c_str(), &target) != 0)
        target = linkInfo; // a dangling link is described as itself
    value = AttributesFromStat(BaseName(path), target, isLink);
    return true;
}

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

int GetAttributes(const std::string& path)
{
    int value = 0;
    if (QueryAttributes(path, value))
        return value;
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
        throw NotFoundFailure(path);
    throw FailureFromErrno(error);
}

int AttributesOf(const std::string& path) noexcept
{
    int value = 0;
    return QueryAttributes(path, value) ? value : -1;
}

bool FileExists(const std::string& path) noexcept
{
    if (path.empty())
        return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool OpenExisting(const std::string& path) noexcept
{
    if (path.empty())
        return false;
    // O_PATH asks for no access rights, as the home platform's open-existing test does.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return ok;
}

bool IsDirectory(const std::string& path) noexcept
{
    const int value = AttributesOf(path);
    return value >= 0 && (value & kAttrDirectory) != 0;
}

std::optional<FolderIdentity> IdentifyFolder(const std::string& path) noexcept
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool NameLess(const std::string& a, const std::string& b) noexcept
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(UpperAscii(a[i]));
        const auto cb = static_cast<unsigned char>(UpperAscii(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

std::vector<DirectoryEntry> ListDirectory(const std::string& folder, EntryKind kind)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw MakeFailure(kPathNotFound);
        throw FailureFromErrno(error);
    }
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/')
        prefix.push_back('/');
    std::vector<DirectoryEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        int attributes = 0;
        if (!QueryAttributes(prefix + name, attributes))
            continue; // vanished between the listing and the query
        const bool isFolder = (attributes & kAttrDirectory) != 0;
        if (isFolder == (kind == EntryKind::Folders))
            entries.push_back({name, attributes});
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        throw FailureFromErrno(readError);
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return NameLess(a.name, b.name); });
    return entries;
}

std::string ProgramFolder()
{
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0)
        return ".";
    std::string path(buffer, static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace cindervale::platform
