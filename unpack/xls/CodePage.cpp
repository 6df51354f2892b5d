/*
 * Reads bytes as characters through per-identifier code-page tables, and finds and reads the
 * counted byte strings of BIFF5 records through them. Named picks the table for an identifier, or
 * builds from null when no table has it. FindByteString only locates a string inside a record
 * body. ByteStringText and PutByteStringWords then turn it into UTF-8 or words, but only when
 * every byte is readable.
 */
#include "CodePage.h"

#include "TextCollector.h"

#include <algorithm>
#include <iterator>

namespace cindervale::unpack::xls {

namespace {

struct Table
{
    std::uint16_t identifier;
    char16_t high[128];
};

constexpr Table kTables[] = {
#include "CodePageTables.inc"
};

// Control characters no cell text holds: read so, the bytes are not a string.
bool IsStray(char32_t c) noexcept
{
    // Tab, newline and carriage return stay allowed; any other control character rejects the
    // string.
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Whether every byte reads as a character a text may hold.
bool Readable(const unsigned char* p, std::size_t count, const CodePage& codePage) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t c = codePage.character(p[i]);
        // A single unknown or stray byte rejects the whole string, so neither reader writes part
        // of one.
        if (c == CodePage::kUnknown || IsStray(c))
            return false;
    }
    return true;
}

} // namespace

CodePage CodePage::Named(std::uint16_t identifier) noexcept
{
    // BIFF's own names for two of them: 0x8000 Mac Roman, 0x8001 Windows-1252 (BIFF2-BIFF3).
    if (identifier == 0x8000)
        identifier = 10000;
    else if (identifier == 0x8001)
        identifier = 1252;
    const auto found = std::find_if(std::begin(kTables), std::end(kTables),
                                    [&](const Table& table) { return table.identifier == identifier; });
    // An unknown identifier gives a CodePage built from a null table.
    return CodePage(found != std::end(kTables) ? found->high : nullptr);
}

std::optional<ByteString> FindByteString(const unsigned char* body, std::size_t size, std::size_t at,
                                         bool shortCount, bool endsBody) noexcept
{
    const std::size_t countSize = shortCount ? 1 : 2;
    if (at + countSize > size)
        return std::nullopt;
    // The two-byte count is little-endian: at 6 with bytes 03 00, the count is 3 and end is 6+2+3
    // = 11, so with endsBody the size must be exactly 11.
    const std::size_t count = shortCount ? body[at] : (body[at] | (body[at + 1] << 8));
    const std::size_t end = at + countSize + count;
    if (end > size || (endsBody && end != size))
        return std::nullopt;
    return ByteString{body + at + countSize, count};
}

std::optional<std::string> ByteStringText(const unsigned char* p, std::size_t count, const CodePage& codePage)
{
    if (!Readable(p, count, codePage))
        return std::nullopt;
    std::string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        AppendUtf8(text, codePage.character(p[i]));
    return text;
}

bool PutByteStringWords(const unsigned char* p, std::size_t count, const CodePage& codePage, WordWriter& out)
{
    if (!Readable(p, count, codePage))
        return false;
    // Ending a word on both sides keeps the string's characters apart from the words before and
    // after it.
    out.endWord();
    for (std::size_t i = 0; i < count; ++i)
        out.put(codePage.character(p[i]));
    out.endWord();
    return true;
}

} // namespace cindervale::unpack::xls
