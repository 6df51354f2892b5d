#include "StandardInput.h"

#include "Failure.h"
#include "SpoolFailure.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

namespace cindervale::tools {

namespace {

bool StartsWithMark(const unsigned char* bytes, std::size_t count)
{
    return count >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
}

} // namespace

std::optional<std::uint64_t> StandardInputSize()
{
    struct stat info = {};
    if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    return static_cast<std::uint64_t>(info.st_size > at && at >= 0 ? info.st_size - at : 0);
}

std::size_t ReadStandardInput(unsigned char* dest, std::size_t count)
{
    return platform::ReadUpTo(STDIN_FILENO, dest, count);
}

platform::FileBuffer StandardInputBytes(const std::function<void(std::size_t read)>& read)
{
    // A file given as standard input has its length: one buffer of that size, as for a named
    // file. Anything else goes into storage for the most it may bring and one byte more: pages
    // never written are never made, so the memory taken is what came.
    const std::optional<std::uint64_t> size = StandardInputSize();
    platform::FileBuffer buffer = size ? platform::FileBuffer::Allocate(*size)
                                       : platform::FileBuffer::AllocateLarge(kMaxUnpackedPipe + 1);
    std::size_t total = 0;
    for (bool more = true; more && total < buffer.size();) {
        const std::size_t want = std::min(buffer.size() - total, kStreamPiece);
        const std::size_t got = ReadStandardInput(buffer.data() + total, want);
        total += got;
        more = got == want;
        if (read && got > 0)
            read(got);
    }
    if (!size && total > kMaxUnpackedPipe) {
        // 7 as for any input too large to hold: the bound stands for the memory the unpacking
        // may take, and this input would need more.
        throw Failure(kOutOfMemory, "cindervale-words", "too large to unpack from a pipe");
    }
    buffer.shrink(total);
    return buffer;
}

std::uint64_t StreamStandardInputWords(StreamingSieve& sieve,
                                       const std::function<void(std::string_view text)>& text,
                                       const std::function<void(std::size_t read)>& read)
{
    if (const std::optional<std::uint64_t> size = StandardInputSize())
        return StreamSourceWords(*size, ReadStandardInput, sieve, text, read);

    const std::size_t piece = sieve.piece();
    sieve.begin(TextLayout::Ansi);
    unsigned char* const first = sieve.input();
    // At least the 2 bytes a mark takes, whatever the piece.
    const std::size_t firstPiece = std::max<std::size_t>(piece, 2);
    std::size_t got = ReadStandardInput(first, firstPiece);
    if (got == firstPiece && StartsWithMark(first, got)) {
        // The mark counts only for an even length, known at the end: the input goes to a spool
        // file first and is read back from there as a file of that length.
        constexpr std::string_view kHolding = "standard input until its end";
        std::optional<platform::SpoolFile> spool;
        Spooled(kHolding, [&] {
            spool.emplace();
            spool->write(first, got);
        });
        if (read)
            read(got);
        for (bool more = true; more;) {
            got = ReadStandardInput(first, piece);
            Spooled(kHolding, [&] { spool->write(first, got); });
            if (read && got > 0)
                read(got);
            more = got == piece;
        }
        Spooled(kHolding, [&] { spool->rewind(); });
        const auto readBack = [&](unsigned char* dest, std::size_t count) {
            return Spooled(kHolding, [&] { return spool->read(dest, count); });
        };
        // Counted as it came; the word count still moves on.
        return StreamSourceWords(spool->size(), readBack, sieve, text, [&](std::size_t) {
            if (read)
                read(0);
        });
    }
    // Ended within the first piece, its length known; or no mark: one byte one character,
    // whatever the length.
    sieve.begin(got < firstPiece ? DetectLayout(first, got) : TextLayout::Ansi);
    std::uint64_t total = 0;
    for (;;) {
        total += got;
        FeedPiece(sieve, got, text, read);
        if (got < (total == got ? firstPiece : piece))
            break;
        got = ReadStandardInput(sieve.input(), piece);
        if (got == 0)
            break;
    }
    return sieve.words();
}

} // namespace cindervale::tools
