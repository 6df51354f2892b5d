#include "RecoverWorkbookWords.h"

#include "Failure.h"
#include "ReadFileText.h"
#include "WordKernel.h"
#include "WordWriter.h"
#include "WorkbookCells.h"
#include "xls/BiffWords.h"
#include "zip/ZipText.h"

#include <algorithm>
#include <new>
#include <span>
#include <stdexcept>

namespace cindervale::unpack {

namespace {

// The file is read, and sieved when it holds no container, in pieces of the raw scan's size,
// with a look at whether to go on between two of them.
constexpr std::size_t kPiece = std::size_t{256} << 10;

// The raw scan's words of a whole file already read, sieved in place piece by piece.
std::optional<RecoveredWords> RawWords(platform::FileBuffer bytes, WorkMeter& meter)
{
    const std::size_t size = bytes.size();
    const TextLayout layout = DetectLayout(bytes.data(), size);
    // Characters: bytes, or 2-byte units after the mark, which is dropped.
    const std::size_t width = layout == TextLayout::Ansi ? 1 : 2;
    const std::size_t first = layout == TextLayout::Ansi ? 0 : 2;
    static const kernel::ChunkFunction chunk = kernel::BestChunk();
    SieveState state;
    state.out = bytes.data();
    for (std::size_t at = first; at + width <= size;) {
        const std::size_t count = std::min((size - at) / width, kPiece / width);
        chunk(state, bytes.data() + at, count, layout);
        at += count * width;
        if (at + width <= size && !meter.pace(count * width))
            return std::nullopt;
    }
    const SievedWords sieved = kernel::Finish(state);
    return RecoveredWords(std::move(bytes), sieved);
}

} // namespace

RecoveredWords RecoverWorkbookWords(const std::string& path)
{
    // The file is held whole, as the raw scan holds it; the parts inside are read as streams.
    return RecoverWorkbookWords(ReadFileBytes(path));
}

std::optional<RecoveredWords> RecoverWorkbookWords(const std::string& path, const std::function<bool()>& goOn)
{
    std::optional<platform::FileBuffer> bytes = platform::FileBuffer();
    ReadFileSteps(path, [&](platform::FileReader& file) {
        platform::FileBuffer buffer = platform::FileBuffer::Allocate(file.size());
        std::size_t total = 0;
        while (total < buffer.size()) {
            if (total > 0 && goOn && !goOn()) {
                bytes.reset();
                return;
            }
            const std::size_t got =
                file.readSome(buffer.data() + total, std::min(buffer.size() - total, kPiece));
            if (got == 0)
                break; // the file shrank while it was read
            total += got;
        }
        buffer.shrink(total);
        bytes = std::move(buffer);
    });
    if (!bytes)
        return std::nullopt;
    UnpackBounds bounds;
    bounds.goOn = goOn;
    return RecoverWorkbookWords(std::move(*bytes), bounds);
}

RecoveredWords RecoverWorkbookWords(platform::FileBuffer bytes)
{
    return *RecoverWorkbookWords(std::move(bytes), UnpackBounds());
}

std::optional<RecoveredWords> RecoverWorkbookWords(platform::FileBuffer bytes, const UnpackBounds& bounds)
{
    if (bytes.empty())
        return RecoveredWords();
    WorkMeter meter(bytes.size(), bounds);
    try {
        const std::span<const unsigned char> file(bytes.data(), bytes.size());
        WordWriter words;
        // A zip inside a compound file is an embedded object, not the file's own workbook.
        const bool compound = IsCompoundFile(file);
        bool found = !compound && ReadZipWords(file, words, meter);
        if (!found && !meter.stopped())
            found = ReadBiffWords(file, words, meter);
        if (meter.stopped())
            return std::nullopt;
        if (found)
            return words.take();
    } catch (const std::bad_alloc&) {
        throw MakeFailure(kOutOfMemory);
    } catch (const std::length_error&) {
        throw MakeFailure(kOutOfMemory);
    }
    // No container: the raw scan's words, sieved in the buffer already read.
    return RawWords(std::move(bytes), meter);
}

} // namespace cindervale::unpack
