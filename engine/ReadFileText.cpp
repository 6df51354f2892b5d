/*
 * Reads one file through a fixed sequence of steps and turns its bytes into UTF-16 text.
 * ReadFileSteps handles the file number, the attribute query, opening, the empty-file case and
 * closing on every path. ReadFileBytes plugs a whole-file read into it, and ConvertFileBytes
 * decodes the bytes. ReadFileText chains the two and turns allocation errors from the conversion
 * into a Failure.
 */
#include "ReadFileText.h"

#include "Failure.h"
#include "FileSystem.h"
#include "Windows1252.h"

#include <new>
#include <optional>
#include <stdexcept>

namespace cindervale {

bool ReadFileSteps(const std::string& path, const std::function<void(platform::FileReader&)>& read)
{
    platform::FileNumber number;
    std::optional<platform::FileReader> file;
    // Set once a number is taken, so a retry after the upper-range fallback does not take a normal
    // number again.
    bool numberStepDone = false;
    for (;;) {
        try {
            if (!numberStepDone) {
                number = platform::FileNumber::TakeNormal();
                numberStepDone = true;
            }
            // The answer is not used: the query raises the not-found failures before any open.
            platform::GetAttributes(path);
            file.emplace(path);
            // A zero-length file returns false without calling read, so ReadFileBytes keeps its
            // default-constructed buffer.
            if (file->size() == 0) {
                file->close();
                return false;
            }
            read(*file);
            file->close();
            return true;
        } catch (...) {
            Failure failure = CurrentFailure();
            // Only a kTooManyFiles raised while no number is held leads to a retry. Every other
            // failure closes whatever was opened and is rethrown as a Failure.
            if (failure.number == kTooManyFiles && !number.held()) {
                // A failure here passes to the caller directly: nothing is open yet.
                number = platform::FileNumber::TakeUpper();
                numberStepDone = true;
                continue;
            }
            if (file)
                file->close();
            throw failure;
        }
    }
}

platform::FileBuffer ReadFileBytes(const std::string& path)
{
    platform::FileBuffer bytes;
    ReadFileSteps(path, [&](platform::FileReader& file) { bytes = file.readAll(); });
    return bytes;
}

std::u16string ConvertFileBytes(std::span<const unsigned char> bytes)
{
    const std::size_t n = bytes.size();
    std::u16string text;
    // Example: FF FE 41 00 gives u"A", and FE FF 00 41 gives the same. An odd byte count, or fewer
    // than 4 bytes, is read as Windows-1252 with one character per byte.
    if (n >= 4 && n % 2 == 0) {
        const bool littleEndian = bytes[0] == 0xFF && bytes[1] == 0xFE;
        const bool bigEndian = bytes[0] == 0xFE && bytes[1] == 0xFF;
        if (littleEndian || bigEndian) {
            // The mark is unit 0 and is dropped. Big-endian units have their pairs exchanged.
            const std::size_t high = bigEndian ? 0 : 1;
            const std::size_t low = 1 - high;
            text.resize(n / 2 - 1);
            for (std::size_t k = 1; k < n / 2; ++k)
                text[k - 1] = static_cast<char16_t>(bytes[2 * k + low] | (bytes[2 * k + high] << 8));
            return text;
        }
    }
    text.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        text[i] = Windows1252ToUnicode(bytes[i]);
    return text;
}

std::u16string ReadFileText(std::string path)
{
    const platform::FileBuffer bytes = ReadFileBytes(path);
    if (bytes.empty())
        return {};
    try {
        return ConvertFileBytes(std::span<const unsigned char>(bytes.data(), bytes.size()));
    } catch (const std::bad_alloc&) {
        throw MakeFailure(kOutOfMemory);
    } catch (const std::length_error&) {
        throw MakeFailure(kOutOfMemory);
    }
}

} // namespace cindervale
