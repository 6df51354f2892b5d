/*
 * Describes paths and folder contents with the runtime's attribute bits, in two ways. The free
 * functions stat each path by itself. OpenFolder opens a folder once and reads every name with its
 * recorded type at construction. It then lists, describes and queries those entries relative to
 * its descriptor, and calls fstatat only where the recorded type leaves the kind open. Both
 * listings sort with NameLess, and a missing folder becomes kPathNotFound.
 */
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

// Trailing slashes are dropped unless only "/" remains, so "dir/sub/" gives "sub" and "/" stays
// "/".
std::string BaseName(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Everything that is not a folder counts as archive, and read-only follows only the owner's write
// bit. A leading dot hides any name but "." and "..", so a writable ".profile" gives kAttrArchive
// | kAttrHidden.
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
    // An empty path reports ENOENT, so GetAttributes throws NotFoundFailure for it.
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat linkInfo
    {};
    // lstat comes first so that a link is seen as a link; stat then describes what it points to.
    if (::lstat(path.c_str(), &linkInfo) != 0)
        return false;
    const bool isLink = S_ISLNK(linkInfo.st_mode);
    struct stat target = linkInfo;
    if (isLink && ::stat(path.c_str(), &target) != 0)
        target = linkInfo; // a dangling link is described as itself
    value = AttributesFromStat(BaseName(path), target, isLink);
    return true;
}

FolderIdentity IdentityOf(const struct stat& info) noexcept
{
    return FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace

char UpperAscii(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDirectoryValue(int attributes) noexcept
{
    // AttributesOf gives -1 for a failed query, which has every bit set, so the sign test keeps it
    // from counting as a folder.
    return attributes >= 0 && (attributes & kAttrDirectory) != 0;
}

int GetAttributes(const std::string& path)
{
    int value = 0;
    if (QueryAttributes(path, value))
        return value;
    const int error = errno;
    // ENOTDIR counts as not found too, as when a path runs through a plain file as if it were a
    // folder.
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
    struct stat info
    {};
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
    struct stat info
    {};
    const bool ok = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return ok;
}

bool IsDirectory(const std::string& path) noexcept
{
    return IsDirectoryValue(AttributesOf(path));
}

bool NameLess(const std::string& a, const std::string& b) noexcept
{
    // Bytes are compared upper-cased as unsigned, so "a" sorts before "B" although plain byte
    // order puts "B" first. On a tie the shorter name comes first, and names equal but for case
    // fall back to byte order, so "ABC" precedes "abc".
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
    // readdir returns nullptr both at the end and on failure, so only errno tells them apart; it
    // is zeroed before reading.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        int attributes = 0;
        if (!QueryAttributes(prefix + name, attributes))
            continue; // vanished between the listing and the query
        const bool isFolder = (attributes & kAttrDirectory) != 0;
        // A Folders listing keeps folders only; any other kind keeps everything that is not a
        // folder.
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

OpenFolder::OpenFolder(const std::string& folder)
{
    // O_DIRECTORY makes a path that is not a folder fail with ENOTDIR, which becomes
    // kPathNotFound.
    m_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw MakeFailure(kPathNotFound);
        throw FailureFromErrno(error);
    }
    // A constructor that throws runs no destructor, so the descriptor is closed here before
    // rethrowing.
    try {
        readEntries();
    } catch (...) {
        ::close(m_fd);
        throw;
    }
}

void OpenFolder::readEntries()
{
    // Raw directory records: the entry type comes with each name, so plain files and folders
    // need no query of their own.
    alignas(struct dirent64) char buffer[32768];
    for (;;) {
        const ssize_t length = ::getdents64(m_fd, buffer, sizeof buffer);
        if (length == 0)
            break;
        if (length < 0)
            throw FailureFromErrno(errno);
        for (ssize_t offset = 0; offset < length;) {
            const auto* record = reinterpret_cast<const struct dirent64*>(buffer + offset);
            // Records vary in length; d_reclen is the step to the next one within the bytes
            // getdents64 returned.
            offset += record->d_reclen;
            const char* name = record->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            m_raw.push_back({name, record->d_type});
        }
    }
}

OpenFolder::~OpenFolder()
{
    ::close(m_fd);
}

bool OpenFolder::describe(FolderEntry& entry, unsigned char type) const noexcept
{
    // DT_DIR and DT_REG settle the kind without a system call. Links and unknown types fall
    // through to fstatat. Devices, pipes and sockets return with knownAttributes untouched, so
    // their attributes are asked for only later.
    switch (type) {
    case DT_DIR:
        entry.isFolder = true;
        return true;
    case DT_REG:
        entry.isPlainFile = true;
        return true;
    case DT_LNK:
        break;
    case DT_UNKNOWN:
        break;
    default:
        return true; // a device, pipe or socket: no folder, asked about only when needed
    }
    struct stat info
    {};
    if (::fstatat(m_fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false; // vanished between the listing and the query
    entry.isLink = S_ISLNK(info.st_mode);
    struct stat target = info;
    if (entry.isLink && ::fstatat(m_fd, entry.name.c_str(), &target, 0) != 0)
        target = info; // a dangling link is described as itself
    entry.isFolder = S_ISDIR(target.st_mode);
    // A link is never a plain file, even when it points to one.
    entry.isPlainFile = !entry.isLink && S_ISREG(info.st_mode);
    entry.knownAttributes = AttributesFromStat(entry.name, target, entry.isLink);
    // The identity is recorded only for folders stat'ed here, so identityOf can return it without
    // another call.
    if (entry.isFolder)
        entry.identity = IdentityOf(target);
    return true;
}

std::vector<FolderEntry> OpenFolder::entries(EntryKind kind,
                                             const std::function<bool(std::string_view)>& accept)
{
    std::vector<FolderEntry> result;
    for (const RawEntry& raw : m_raw) {
        // A Folders listing keeps links and unknown types too, since either may prove to be a
        // folder; the check after describe makes the final choice.
        if (kind == EntryKind::Folders && raw.type != DT_DIR && raw.type != DT_LNK && raw.type != DT_UNKNOWN)
            continue;
        if (kind == EntryKind::Files && raw.type == DT_DIR)
            continue;
        // The filter runs before describe, so rejected names cost no stat.
        if (accept && !accept(raw.name))
            continue;
        FolderEntry entry;
        entry.name = raw.name;
        if (!describe(entry, raw.type))
            continue;
        if (entry.isFolder == (kind == EntryKind::Folders))
            result.push_back(std::move(entry));
    }
    std::sort(result.begin(), result.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return NameLess(a.name, b.name); });
    return result;
}

bool OpenFolder::opensAsExistingFile(const FolderEntry& entry) noexcept
{
    if (entry.isFolder)
        return false;
    // Once one plain file opens, every later plain file is answered 1 without an open, and after
    // EACCES every one is answered 0; while m_plainFilesOpen is negative each is tried.
    if (entry.isPlainFile && m_plainFilesOpen >= 0)
        return m_plainFilesOpen == 1;
    // O_PATH asks for no access rights, as OpenExisting does.
    const int fd = ::openat(m_fd, entry.name.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        // A plain file needs nothing but a folder that lets its names be looked up.
        if (entry.isPlainFile && errno == EACCES)
            m_plainFilesOpen = 0;
        return false;
    }
    struct stat info
    {};
    // A folder reached through a link opens too, but is still not an existing file.
    const bool ok = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    if (ok && entry.isPlainFile)
        m_plainFilesOpen = 1;
    return ok;
}

int OpenFolder::attributesOf(const FolderEntry& entry) const noexcept
{
    if (entry.knownAttributes >= 0)
        return entry.knownAttributes;
    struct stat info
    {};
    if (::fstatat(m_fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    const bool isLink = S_ISLNK(info.st_mode);
    struct stat target = info;
    if (isLink && ::fstatat(m_fd, entry.name.c_str(), &target, 0) != 0)
        target = info;
    return AttributesFromStat(entry.name, target, isLink);
}

bool OpenFolder::mayHaveAttributes(const FolderEntry& entry, int value) const noexcept
{
    // With no recorded attributes, the answer comes without a stat: every bit but read-only
    // follows from kind, name and link. For a plain file "x", kAttrArchive and kAttrArchive |
    // kAttrReadOnly both pass.
    if (entry.knownAttributes >= 0)
        return entry.knownAttributes == value;
    // Everything but the read-only bit follows from the kind and the name.
    int fixed = entry.isFolder ? kAttrDirectory : kAttrArchive;
    if (!entry.name.empty() && entry.name[0] == '.')
        fixed |= kAttrHidden;
    if (entry.isLink)
        fixed |= kAttrReparsePoint;
    return (value & ~kAttrReadOnly) == fixed;
}

std::optional<FolderIdentity> OpenFolder::identityOf(const FolderEntry& entry, int* attributes) const noexcept
{
    // A link or an entry of unrecorded kind was already asked about by the listing.
    if (entry.identity) {
        if (attributes != nullptr)
            *attributes = entry.knownAttributes;
        return entry.identity;
    }
    struct stat info
    {};
    // This fstatat follows links, so a link to a folder gives the target's identity; anything that
    // is not a folder gives nullopt.
    if (::fstatat(m_fd, entry.name.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    if (attributes != nullptr)
        *attributes = AttributesFromStat(entry.name, info, entry.isLink);
    return IdentityOf(info);
}

FolderIdentity OpenFolder::identity() const noexcept
{
    struct stat info
    {};
    // A failed fstat yields a value-initialised identity.
    if (::fstat(m_fd, &info) != 0)
        return {};
    return IdentityOf(info);
}

std::string ProgramFolder()
{
    char buffer[PATH_MAX + 1];
    // readlink writes no terminating null, so the string is built from the returned length; "."
    // stands for an unreadable link.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0)
        return ".";
    std::string path(buffer, static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A program directly in the root folder gives "/" rather than an empty string.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace cindervale::platform
