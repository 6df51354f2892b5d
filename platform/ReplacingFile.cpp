#include "ReplacingFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindervale::platform {

namespace {

// One write() call moves at most this much (Linux moves less than 2 GiB per call anyway).
constexpr std::size_t kMaxWrite = std::size_t(1) << 30;

Failure FailureFor(int error, const std::string& target)
{
    if (error == ENOENT)
        return NotFoundFailure(target);
    return FailureFromErrno(error);
}

// The folder part of a path with its trailing separator; empty for a bare name.
std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path a chain of links leads to (a dangling link's target too); the path itself when it is
// no link, or when the chain is too long to be a real one.
std::string FollowLinks(const std::string& path)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof(target));
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof(target))
            return current;
        const std::string link(target, static_cast<std::size_t>(length));
        current = !link.empty() && link.front() == '/' ? link : FolderPart(current) + link;
    }
    return path;
}

// Letters and digits for a temporary name. The name only needs to be hard to guess: O_EXCL
// makes each creation fail rather than open a file that is already there.
std::string RandomSuffix()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[12] = {};
    if (getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(bytes))) {
        std::uint64_t state =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (std::uint64_t(::getpid()) << 32);
        for (unsigned char& byte : bytes) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<unsigned char>(state >> 56);
        }
    }
    std::string suffix;
    for (const unsigned char byte : bytes)
        suffix.push_back(kAlphabet[byte % 62]);
    return suffix;
}

// Whether renaming over an existing file in its folder is refused whatever the folder's mode:
// in a sticky folder (as /tmp) only the owner of the file or of the folder, or root, may do it.
bool StickyFolderRefusesRename(const std::string& folder, const struct stat& existing)
{
    struct stat folderStatus = {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &folderStatus) != 0 ||
        (folderStatus.st_mode & S_ISVTX) == 0)
        return false;
    const uid_t user = ::geteuid();
    return user != 0 && existing.st_uid != user && folderStatus.st_uid != user;
}

// Gives the new file the replaced file's owner and group where the user may (root may give a
// file away, others only a group they belong to), then its permission bits. The set-user-ID,
// set-group-ID and sticky bits pass only to a file with the same owner and group, so replacing
// never hands them to anyone else. Best effort: what cannot be copied leaves the file private.
void KeepOwnerAndMode(int fd, const struct stat& earlier)
{
    if (::fchown(fd, earlier.st_uid, earlier.st_gid) != 0)
        static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid));
    struct stat now = {};
    const bool sameOwner =
        ::fstat(fd, &now) == 0 && now.st_uid == earlier.st_uid && now.st_gid == earlier.st_gid;
    static_cast<void>(::fchmod(fd, earlier.st_mode & (sameOwner ? 07777 : 0777)));
}

} // namespace

ReplacingFile::ReplacingFile(const std::string& target) : m_target(FollowLinks(target))
{
    struct stat existing = {};
    const bool exists = ::stat(m_target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
        throw MakeFailure(kPathFileAccessError);
    // A file the user may not write stays as it is, even though its folder would let the rename
    // replace it.
    if (exists && ::access(m_target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM))
        throw MakeFailure(kPermissionDenied);

    const std::string folder = FolderPart(m_target);
    // Written in place: a file with other names (a rename would give the new file to this name
    // alone and leave the others on the old one), or one whose sticky folder refuses the rename.
    if (exists && (existing.st_nlink > 1 || StickyFolderRefusesRename(folder, existing))) {
        openInPlace();
        return;
    }

    // The temporary file sits in the target's own folder, so the rename stays on one file system:
    // a hidden name that still says which file it stands for, cut short so it stays a valid name.
    const std::string name = m_target.substr(folder.size());
    const std::string stem = folder + "." + name.substr(0, std::min<std::size_t>(name.size(), 100)) + ".";

    // A new file gets the mode any new file gets (0666 less the umask and default ACLs). A file
    // replacing an earlier one starts private and then takes the earlier one's mode, so
    // replacing never widens who may read it.
    const mode_t mode = exists ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = stem + RandomSuffix();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            const int error = errno;
            if (error == EEXIST || error == EINTR)
                continue;
            // A folder that takes no new file may still let its files be rewritten.
            if (exists) {
                openInPlace();
                return;
            }
            throw FailureFor(error, m_target);
        }
        m_fd = fd;
        m_temporary = std::move(temporary);
        if (exists)
            KeepOwnerAndMode(fd, existing);
        return;
    }
    throw MakeFailure(kPathFileAccessError);
}

void ReplacingFile::openInPlace()
{
    // Not emptied yet (that waits for the first write), and never anything but a regular file:
    // without O_NONBLOCK a pipe put in the file's place since it was looked at would block here.
    const int fd = ::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw FailureFor(errno, m_target);
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        throw MakeFailure(kPathFileAccessError);
    }
    static_cast<void>(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK));
    m_fd = fd;
    m_inPlace = true;
    m_truncatePending = true;
}

void ReplacingFile::truncateInPlace()
{
    if (!m_truncatePending)
        return;
    if (::ftruncate(m_fd, 0) != 0) {
        m_writeFailure = FailureFor(errno, m_target);
        throw *m_writeFailure;
    }
    m_truncatePending = false;
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

void ReplacingFile::write(const char* data, std::size_t size)
{
    if (m_writeFailure)
        throw *m_writeFailure;
    if (m_fd < 0)
        throw MakeFailure(kBadFileNameOrNumber);
    truncateInPlace();
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, std::min(size, kMaxWrite));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_writeFailure = written < 0 ? FailureFor(errno, m_target) : MakeFailure(kDeviceIOError);
            throw *m_writeFailure;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void ReplacingFile::commit()
{
    if (m_writeFailure) {
        discard();
        throw *m_writeFailure;
    }
    if (m_fd < 0)
        throw MakeFailure(kBadFileNameOrNumber);
    if (m_truncatePending) {
        try {
            truncateInPlace(); // nothing was written: the file ends up empty
        } catch (...) {
            discard();
            throw;
        }
    }
    // No fsync before the rename: the rename alone makes the replacement atomic for every reader,
    // and the data reaches the disk with the file system's normal write-back, as it does for any
    // file copied with cp. Syncing would make every save wait for the disk.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) {
        const int error = errno;
        discard();
        throw FailureFor(error, m_target);
    }
    if (m_inPlace)
        return;
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        discard();
        throw FailureFor(error, m_target);
    }
    m_temporary.clear();
}

void ReplacingFile::discard() noexcept
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

} // namespace cindervale::platform
