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

    // The temporary file sits in the target's own folder, so the rename stays on one file system:
    // a hidden name that still says which file it stands for, cut short so it stays a valid name.
    const std::string folder = FolderPart(m_target);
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
            throw FailureFor(error, m_target);
        }
        m_fd = fd;
        m_temporary = std::move(temporary);
        // Best effort: a mode that cannot be copied leaves the file private.
        if (exists)
            static_cast<void>(::fchmod(fd, existing.st_mode & 0777));
        return;
    }
    throw MakeFailure(kPathFileAccessError);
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
    // No fsync before the rename: the rename alone makes the replacement atomic for every reader,
    // and the data reaches the disk with the file system's normal write-back, as it does for any
    // file copied with cp. Syncing would make every save wait for the disk.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) {
        const int error = errno;
        discard();
        throw FailureFor(error, m_target);
    }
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
