#include "OutputSink.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindervale::tools {

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

unsigned DefaultMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

} // namespace

OutputSink::OutputSink() : m_buffer(new char[kCapacity + kSlack]) {}

OutputSink::OutputSink(const std::string& target) : m_buffer(new char[kCapacity + kSlack]), m_target(target)
{
    m_mode = DefaultMode();
    std::string file = target;
    struct stat info
    {};
    if (::stat(target.c_str(), &info) == 0) {
        const std::string what = "cannot write " + target;
        if (S_ISDIR(info.st_mode))
            fail(what, EISDIR);
        // A device or pipe cannot be replaced by a file, and must not be.
        if (!S_ISREG(info.st_mode))
            throw OutputError(what + ": not a regular file");
        if (::access(target.c_str(), W_OK) != 0)
            fail(what, errno);
        m_mode = info.st_mode & 07777u;
        // A link is written through, as opening the path would: the file it names is replaced.
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            file = resolved;
            std::free(resolved);
        }
    }
    m_file = file;
    std::string pattern = FolderOf(file) + "/." + NameOf(file) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        fail("cannot write " + target, errno);
    m_fd = fd;
    m_temporary = pattern;
}

OutputSink::~OutputSink()
{
    discardTemporary();
}

void OutputSink::appendLarge(std::string_view bytes)
{
    flush();
    if (bytes.size() >= kCapacity) {
        writeAll(bytes.data(), bytes.size());
        return;
    }
    std::memcpy(m_buffer.get(), bytes.data(), bytes.size());
    m_used = bytes.size();
}

void OutputSink::flush()
{
    if (m_used == 0)
        return;
    writeAll(m_buffer.get(), m_used);
    m_used = 0;
}

void OutputSink::writeAll(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, std::min<std::size_t>(size, std::size_t{1} << 30));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(m_target.empty() ? std::string("cannot write standard output") : "cannot write " + m_target,
                 errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void OutputSink::finish()
{
    flush();
    if (m_target.empty())
        return;
    const std::string what = "cannot write " + m_target;
    if (::fchmod(m_fd, static_cast<mode_t>(m_mode)) != 0)
        fail(what, errno);
    if (::fsync(m_fd) != 0)
        fail(what, errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fail(what, errno);
    if (::rename(m_temporary.c_str(), m_file.c_str()) != 0)
        fail(what, errno);
    m_temporary.clear();
}

void OutputSink::fail(const std::string& what, int error)
{
    discardTemporary();
    throw OutputError(what + ": " + std::strerror(error));
}

void OutputSink::discardTemporary() noexcept
{
    if (!m_temporary.empty()) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

} // namespace cindervale::tools
