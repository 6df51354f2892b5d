#include "StandardInput.h"

#include "Failure.h"

#include <algorithm>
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

std::uint64_t StreamStandardInputWords(StreamingSieve& sieve,
                                       const std::function<void(std::string_view text)>& text,
                                       const std::function<void(std::size_t read)>& read)
{
    const std::size_t piece = sieve.piece();
    struct stat info = {};
    std::uint64_t size = 0;
    const bool regular = ::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        size = static_cast<std::uint64_t>(info.st_size > at && at >= 0 ? info.st_size - at : 0);
    }
    sieve.begin(TextLayout::Ansi);
    unsigned char* const first = sieve.input();
    // At least the 2 bytes a mark takes, whatever the piece.
    const std::size_t firstPiece = std::max<std::size_t>(piece, 2);
    std::size_t got = ReadSome(
        first, regular ? static_cast<std::size_t>(std::min<std::uint64_t>(size, firstPiece)) : firstPiece);
    TextLayout layout = TextLayout::Ansi;
    if (regular) {
        // As for a named file: the length known up front decides the layout.
        layout = got >= 2 ? DetectLayout(first, static_cast<std::size_t>(size)) : TextLayout::Ansi;
    } else if (got < firstPiece) {
        size = got; // all of it
        layout = DetectLayout(first, got);
    } else if (got >= 2 &&
               ((first[0] == 0xFF && first[1] == 0xFE) || (first[0] == 0xFE && first[1] == 0xFF))) {
        // The mark counts only for an even length: gather the rest, then sieve it whole.
        std::vector<unsigned char> bytes(first, first + got);
        if (read)
            read(got);
        for (;;) {
            const std::size_t used = bytes.size();
            bytes.resize(used + piece);
            const std::size_t more = ReadSome(bytes.data() + used, piece);
            bytes.resize(used + more);
            if (read)
                read(more);
            if (more < piece)
                break;
        }
        platform::FileBuffer buffer = platform::FileBuffer::Allocate(bytes.size());
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
        const RecoveredWords words(std::move(buffer));
        if (!words.empty())
            text(words.text());
        return words.wordCount();
    }
    sieve.begin(layout);
    std::uint64_t total = 0;
    for (;;) {
        total += got;
        FeedPiece(sieve, got, text, read);
        if (regular ? total >= size : got < (total == got ? firstPiece : piece))
            break;
        got = ReadSome(sieve.input(),
                       regular ? static_cast<std::size_t>(std::min<std::uint64_t>(size - total, piece))
                               : piece);
        if (got == 0)
            break;
    }
    return sieve.words();
}

RecoveredWords StandardInputWords()
{
    return RecoveredWords(StandardInputBytes());
}

} // namespace cindervale::tools
