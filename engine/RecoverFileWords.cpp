#include "RecoverFileWords.h"

#include "ReadFileText.h"
#include "WordSieve.h"

#include <algorithm>

namespace cindervale {

namespace {

// Small enough to stay in the processor's cache between the read and the sieve, large enough
// that the calls to read cost nothing.
constexpr std::size_t kPiece = std::size_t{256} << 10;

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
        while (total < size) {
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
