#include "RecoverFileWords.h"

#include "ReadFileText.h"
#include "WordSieve.h"

#include <algorithm>

namespace cindervale {

namespace {

// Small enough to stay in the processor's cache between the read and the sieve, large enough
// that the calls to read cost nothing.
constexpr std::size_t kPiece = std::size_t{256} << 10;

// For files from this size on the buffer's pages are made on a second thread, this far ahead of
// the read (PageFiller); the pages past the words go back to the system when the rows take the
// words.
constexpr std::size_t kFillFrom = std::size_t{8} << 20;
constexpr std::size_t kFillAhead = std::size_t{8} << 20;

} // namespace

RecoveredWords RecoverFileWords(const std::string& path)
{
    return *RecoverFileWords(path, {});
}

std::optional<RecoveredWords> RecoverFileWords(const std::string& path, const std::function<bool()>& goOn)
{
    std::optional<RecoveredWords> words = RecoveredWords();
    ReadFileSteps(path, [&](platform::FileReader& file) {
        platform::FileBuffer buffer = platform::FileBuffer::AllocateLarge(file.size());
        const std::size_t size = buffer.size();
        std::size_t total = file.readSome(buffer.data(), std::min(size, kPiece));
        // The layout is decided on the length the file had when it was opened, as the reader's
        // single read of that length decides it.
        WordSieve sieve(buffer.data(), total >= 2 ? DetectLayout(buffer.data(), size) : TextLayout::Ansi);
        sieve.feed(total);
        std::optional<platform::PageFiller> filler;
        if (size >= kFillFrom)
            filler.emplace(buffer.storage(), kPiece);
        while (total < size) {
            if (filler)
                filler->fillTo(static_cast<std::size_t>(sieve.nextInput() - buffer.data()) + kPiece +
                               kFillAhead);
            if (goOn && !goOn()) {
                words.reset();
                return;
            }
            const std::size_t got = file.readSome(sieve.nextInput(), std::min(size - total, kPiece));
            if (got == 0)
                break; // the file shrank while it was read
            sieve.feed(got);
            total += got;
        }
        words = RecoveredWords(std::move(buffer), sieve.finish());
    });
    return words;
}

} // namespace cindervale
