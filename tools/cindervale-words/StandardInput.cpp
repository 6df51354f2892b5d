#include "StandardInput.h"

#include "Failure.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cindervale::tools {

namespace {

// Reads up to count bytes; fewer only at the end of the input.
std::size_t ReadSome(unsigned char* dest, std::size_t count)
{
    std::size_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(STDIN_FILENO, dest + total, count - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FailureFromErrno(errno);
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

} // namespace

platform::FileBuffer StandardInputBytes()
{
    // A file given as standard input has its length: one buffer of that size, as for a named
    // file. Anything else (a pipe, a terminal) is gathered piece by piece first.
    struct stat info = {};
    if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        const std::uint64_t size =
            static_cast<std::uint64_t>(info.st_size > at && at >= 0 ? info.st_size - at : 0);
        platform::FileBuffer buffer = platform::FileBuffer::Allocate(size);
        buffer.shrink(ReadSome(buffer.data(), buffer.size()));
        return buffer;
    }
    std::vector<unsigned char> bytes;
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    for (;;) {
        const std::size_t used = bytes.size();
        bytes.resize(used + kPiece);
        const std::size_t got = ReadSome(bytes.data() + used, kPiece);
        bytes.resize(used + got);
        if (got < kPiece)
            break;
    }
    platform::FileBuffer buffer = platform::FileBuffer::Allocate(bytes.size());
    if (!bytes.empty())
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

RecoveredWords StandardInputWords()
{
    return RecoveredWords(StandardInputBytes());
}

} // namespace cindervale::tools
