#include "RecoverWorkbookWords.h"

#include "BiffText.h"
#include "Failure.h"
#include "ReadFileText.h"
#include "WordWriter.h"
#include "ZipText.h"

#include <new>
#include <span>
#include <stdexcept>

namespace cindervale::unpack {

RecoveredWords RecoverWorkbookWords(const std::string& path)
{
    // The file is held whole, as the raw scan holds it; the parts inside are read as streams.
    return RecoverWorkbookWords(ReadFileBytes(path));
}

RecoveredWords RecoverWorkbookWords(platform::FileBuffer bytes)
{
    if (bytes.empty())
        return {};
    try {
        const std::span<const unsigned char> file(bytes.data(), bytes.size());
        WordWriter words;
        if (ReadZipWords(file, words) || ReadBiffWords(file, words))
            return words.take();
    } catch (const std::bad_alloc&) {
        throw MakeFailure(kOutOfMemory);
    } catch (const std::length_error&) {
        throw MakeFailure(kOutOfMemory);
    }
    // No container: the raw scan's words, sieved in the buffer already read.
    return RecoveredWords(std::move(bytes));
}

} // namespace cindervale::unpack
