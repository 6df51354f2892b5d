/*
 * For each input, chooses between unpacking it whole and streaming its words through the sieve. An
 * input of at most one piece is read whole and unpacked. A larger one is first fed piece by piece
 * through ContainerSniff using the sieve's buffer, then rewound; it is read whole when a container
 * is found, and otherwise streamed by StreamSourceWords. Standard input that is a regular file
 * goes the same way, rewinding with lseek; a pipe cannot be rewound, so it is gathered whole.
 */
#include "UnpackedWords.h"

#include "ContainerSniff.h"
#include "Failure.h"
#include "ReadFileText.h"
#include "RecoverWorkbookWords.h"
#include "StandardInput.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace cindervale::tools {

namespace {

using ReadSome = std::function<std::size_t(unsigned char* dest, std::size_t count)>;

// One input of a known length, read from its start by readSome, back at its start after rewind.
std::uint64_t StreamUnpackedSource(std::uint64_t size, const ReadSome& readSome,
                                   const std::function<void()>& rewind, StreamingSieve& sieve,
                                   const std::function<void(std::string_view text)>& text,
                                   const std::function<void(std::size_t read)>& read,
                                   const std::function<void(const RecoveredWords& words)>& whole)
{
    // Reads with a single readSome call and shrinks the buffer to what that call returned. The
    // count goes to read and the words go to whole; the sieve is not used.
    const auto readWhole = [&] {
        platform::FileBuffer bytes = platform::FileBuffer::Allocate(size);
        bytes.shrink(readSome(bytes.data(), bytes.size()));
        if (read)
            read(bytes.size());
        const RecoveredWords words = unpack::RecoverWorkbookWords(std::move(bytes));
        whole(words);
        return words.wordCount();
    };
    const std::size_t piece = sieve.piece();
    // With a 1 MiB piece, a file of exactly 1 MiB is read once and whole; a file one byte larger
    // is sniffed first.
    if (size <= piece)
        return readWhole();

    // The sieve's buffer holds each piece while it is looked at: the sieve starts again anyway.
    sieve.begin(TextLayout::Ansi);
    unsigned char* const scratch = sieve.input();
    unpack::ContainerSniff sniff;
    // Stops as soon as the sniff finds a container, so a container near the start costs only a
    // short first pass before the whole read.
    while (!sniff.found() && sniff.fed() < size) {
        const std::size_t got =
            readSome(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(size - sniff.fed(), piece)));
        if (got == 0)
            break; // the input shrank while it was read
        sniff.feed(scratch, got);
        if (read)
            read(got);
    }
    // Both branches below read from the start, so the rewind must come before either of them.
    rewind();
    if (sniff.found())
        return readWhole();
    return StreamSourceWords(size, readSome, sieve, text, read);
}

} // namespace

std::uint64_t StreamUnpackedFileWords(const std::string& path, StreamingSieve& sieve,
                                      const std::function<void(std::string_view text)>& text,
                                      const std::function<void(std::size_t read)>& read,
                                      const std::function<void(const RecoveredWords& words)>& whole)
{
    std::uint64_t words = 0;
    // Starts the sieve before the file opens. The read callback adds sieve.words() to its count,
    // so the whole-read path, which never touches the sieve, does not carry over the previous
    // file's words.
    sieve.begin(TextLayout::Ansi);
    ReadFileSteps(path, [&](platform::FileReader& file) {
        // words is set only inside the callback, so it stays 0 if the steps fail before the
        // callback runs.
        words = StreamUnpackedSource(
            file.size(), [&](unsigned char* dest, std::size_t count) { return file.readSome(dest, count); },
            [&] { file.rewind(); }, sieve, text, read, whole);
    });
    return words;
}

std::uint64_t StreamUnpackedStandardInputWords(StreamingSieve& sieve,
                                               const std::function<void(std::string_view text)>& text,
                                               const std::function<void(std::size_t read)>& read,
                                               const std::function<void(const RecoveredWords& words)>& whole)
{
    sieve.begin(TextLayout::Ansi);
    if (const std::optional<std::uint64_t> size = StandardInputSize()) {
        // The rewind goes back to where standard input stood, not to byte 0, because
        // StandardInputSize measures the length from that position.
        const off_t start = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        const auto rewind = [start] {
            if (::lseek(STDIN_FILENO, start, SEEK_SET) < 0)
                throw FailureFromErrno(errno);
        };
        return StreamUnpackedSource(*size, ReadStandardInput, rewind, sieve, text, read, whole);
    }
    // A pipe cannot be rewound, so it cannot be sniffed and read again; it is gathered whole and
    // unpacked.
    platform::FileBuffer bytes = StandardInputBytes(read);
    const RecoveredWords words = unpack::RecoverWorkbookWords(std::move(bytes));
    whole(words);
    return words.wordCount();
}

std::uint64_t UnpackedReadBytes(std::uint64_t size, std::size_t piece)
{
    // A file of 3 MiB with a 1 MiB piece gives 6 MiB: at most one full sniffing pass, then one
    // more read. A file of 512 KiB gives 512 KiB, as it is read once.
    return size <= piece ? size : 2 * size;
}

} // namespace cindervale::tools
