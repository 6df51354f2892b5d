/*
 * Creates an unnamed file in $TMPDIR or /tmp, appends bytes to it, and reads them back after
 * rewind(). The constructor tries O_TMPFILE first. If the file system refuses nameless files, it
 * falls back to mkostemp and unlinks the name at once. Either way the descriptor is the only
 * handle, so the file is gone once it is closed. write() loops over partial writes and keeps a
 * byte count, and read() hands off to ReadUpTo.
 */
#include "SpoolFile.h"

#include "Failure.h"
#include "FileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace cindervale::platform {

namespace {

// One call moves at most this much (Linux moves less than 2 GiB per call anyway).
constexpr std::size_t kMaxCall = std::size_t(1) << 30;

Failure CreationFailure(int error)
{
    // ENOENT and ENOTDIR both mean the folder path does not lead to a folder, so both become
    // kPathNotFound.
    return MakeFailure(error == ENOENT || error == ENOTDIR ? kPathNotFound : FailureNumberFromErrno(error));
}

} // namespace

std::string SpoolFile::Folder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

SpoolFile::SpoolFile()
{
    const std::string folder = Folder();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only these three errors lead to the named fallback; any other open failure is thrown as it
    // is.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without nameless files: a named one, its name removed at once.
        std::string name = folder + "/cindervale-spool-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    if (fd < 0)
        throw CreationFailure(errno);
    m_fd = fd;
}

SpoolFile::~SpoolFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SpoolFile::write(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, std::min(size, kMaxCall));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that moves zero bytes would loop forever, so it counts as a device I/O error.
        if (written <= 0)
            throw written < 0 ? FailureFromErrno(errno) : MakeFailure(kDeviceIOError);
        data += written;
        size -= static_cast<std::size_t>(written);
        // Only bytes actually written are counted, so after a thrown failure size() still gives
        // the partial length.
        m_size += static_cast<std::uint64_t>(written);
    }
}

void SpoolFile::rewind()
{
    // Only the read position moves; m_size stays as it was.
    if (::lseek(m_fd, 0, SEEK_SET) < 0)
        throw FailureFromErrno(errno);
}

std::size_t SpoolFile::read(unsigned char* dest, std::size_t count)
{
    return ReadUpTo(m_fd, dest, count);
}

} // namespace cindervale::platform
