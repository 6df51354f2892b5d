/*
 * Implements the file number table, the file buffer's allocation and the reader that opens, sizes,
 * share-locks and reads a file. The file number table is a process-wide bitset, and Take claims
 * its lowest clear bit in a range. FileBuffer::Make turns a size that cannot be addressed, or a
 * failed MemoryBlock allocation, into kOutOfMemory. readAll sizes the buffer from the size
 * recorded at open and shrinks it to what ReadUpTo delivered.
 */
#include "FileReader.h"

#include "Failure.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindervale::platform {

namespace {

// Which numbers are held; index 0 is never used.
std::bitset<FileNumber::kUpperLast + 1>& HeldNumbers()
{
    // A function-local static, so the bitset exists before its first use; bit n set means number n
    // is held.
    static std::bitset<FileNumber::kUpperLast + 1> held;
    return held;
}

// read() moves at most a little under 2 GiB per call on Linux; stay well below.
constexpr std::size_t kReadChunk = std::size_t{1} << 30;

} // namespace

FileNumber& FileNumber::operator=(FileNumber&& other) noexcept
{
    // Without this guard, a self-move would clear the number's bit in reset() and then copy the
    // number back, leaving it held by this object but marked free.
    if (this != &other) {
        reset();
        m_value = other.m_value;
        other.m_value = 0;
    }
    return *this;
}

FileNumber FileNumber::TakeNormal()
{
    return Take(kNormalFirst, kNormalLast);
}

FileNumber FileNumber::TakeUpper()
{
    return Take(kUpperFirst, kUpperLast);
}

FileNumber FileNumber::Take(int first, int last)
{
    auto& held = HeldNumbers();
    // Scans upward from first, so the lowest free number wins: with 1 and 2 held and 3 free,
    // TakeNormal returns 3.
    for (int number = first; number <= last; ++number) {
        if (!held.test(static_cast<std::size_t>(number))) {
            held.set(static_cast<std::size_t>(number));
            return FileNumber(number);
        }
    }
    throw MakeFailure(kTooManyFiles);
}

void FileNumber::reset() noexcept
{
    if (m_value != 0)
        HeldNumbers().reset(static_cast<std::size_t>(m_value));
    m_value = 0;
}

FileBuffer FileBuffer::Allocate(std::uint64_t size)
{
    return Make(size, false);
}

FileBuffer FileBuffer::AllocateLarge(std::uint64_t size)
{
    return Make(size, true);
}

FileBuffer FileBuffer::Make(std::uint64_t size, bool large)
{
    FileBuffer buffer;
    if (size == 0)
        return buffer;
    // The 64-bit size is checked before the cast to size_t, so a size that does not fit is
    // reported as out of memory rather than truncated.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        throw MakeFailure(kOutOfMemory);
    const auto bytes = static_cast<std::size_t>(size);
    try {
        buffer.m_block = large ? MemoryBlock::Large(bytes) : MemoryBlock::Heap(bytes);
    } catch (const std::bad_alloc&) {
        throw MakeFailure(kOutOfMemory);
    }
    buffer.m_size = bytes;
    return buffer;
}

FileReader::FileReader(const std::string& path)
{
    // O_NONBLOCK: a named pipe must not hold the program waiting for a writer. It changes
    // nothing for regular files.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw FailureFromErrno(errno);
    m_fd = fd;

    struct stat info
    {};
    // errno is copied before close(), which may overwrite it.
    if (::fstat(m_fd, &info) != 0) {
        const int error = errno;
        close();
        throw FailureFromErrno(error);
    }
    if (S_ISDIR(info.st_mode)) {
        close();
        throw FailureFromErrno(EISDIR);
    }
    // A negative st_size is taken as an empty file.
    m_size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;

    int locked = 0;
    do {
        // LOCK_NB makes an exclusive lock held elsewhere fail at once instead of blocking; only an
        // interrupted call is retried.
        locked = ::flock(m_fd, LOCK_SH | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno; // EWOULDBLOCK: another program holds it exclusively
        close();
        throw FailureFromErrno(error);
    }
}

FileBuffer FileReader::readAll()
{
    FileBuffer buffer = FileBuffer::Allocate(m_size);
    buffer.shrink(readSome(buffer.data(), buffer.size()));
    return buffer;
}

std::size_t ReadUpTo(int fd, unsigned char* dest, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        // Each read asks for at most 1 GiB, so a 3 GiB count takes at least three calls.
        const std::size_t want = std::min(count - done, kReadChunk);
        const ssize_t got = ::read(fd, dest + done, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FailureFromErrno(errno);
        }
        if (got == 0)
            break; // the end of the file, sooner when the file shrank after it was sized
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t FileReader::readSome(unsigned char* dest, std::size_t count)
{
    if (!isOpen())
        throw FailureFromErrno(EBADF);
    return ReadUpTo(m_fd, dest, count);
}

void FileReader::rewind()
{
    if (!isOpen())
        throw FailureFromErrno(EBADF);
    if (::lseek(m_fd, 0, SEEK_SET) < 0)
        throw FailureFromErrno(errno);
}

void FileReader::close() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd); // closing drops the lock
        m_fd = -1;
    }
}

} // namespace cindervale::platform
