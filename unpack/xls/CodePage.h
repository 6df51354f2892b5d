#pragma once

#include "WordWriter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cindervale::unpack::xls {

// How the byte strings of a workbook before BIFF8 (sheet names, labels, formats) read: one byte a
// character, in the code page its CODEPAGE record names. Only characters known for certain are
// given: a code page not known here (the double-byte ones among them) gives ASCII only.
class CodePage
{
public:
    // What a byte without a certain character reads as.
    static constexpr char32_t kUnknown = 0xFFFFFFFF;

    // The code page a CODEPAGE record's value names.
    static CodePage Named(std::uint16_t identifier) noexcept;
    // Windows-1252, what a workbook without a CODEPAGE record was written in.
    static CodePage Windows1252() noexcept { return Named(1252); }
    // A code page that is not known (the record may have been lost): ASCII only.
    static CodePage AsciiOnly() noexcept { return CodePage(nullptr); }

    // The character of byte, or kUnknown.
    char32_t character(unsigned char byte) const noexcept
    {
        if (byte < 0x80)
            return byte;
        if (m_high == nullptr || m_high[byte - 0x80] == 0xFFFF)
            return kUnknown;
        return m_high[byte - 0x80];
    }

private:
    explicit CodePage(const char16_t* high) noexcept : m_high(high) {}

    const char16_t* m_high; // the characters of bytes 0x80-0xFF
};

// Where a byte string stands in a record's body: its count (8-bit where shortCount, else 16-bit) at
// `at`, then its bytes. Nothing when it does not fit in the body, or, for a string that ends its
// record (endsBody), when it does not end exactly there: the body is not what it seems.
struct ByteString
{
    const unsigned char* bytes;
    std::size_t count;
};
std::optional<ByteString> FindByteString(const unsigned char* body, std::size_t size, std::size_t at,
                                         bool shortCount, bool endsBody) noexcept;

// The text of a byte string's count bytes at p, as UTF-8; nullopt when one of them is a control
// character no cell text holds (damage) or one the code page does not give for certain.
std::optional<std::string> ByteStringText(const unsigned char* p, std::size_t count,
                                          const CodePage& codePage);

// The same string's words, to out; false, having written nothing, where it has no text.
bool PutByteStringWords(const unsigned char* p, std::size_t count, const CodePage& codePage, WordWriter& out);

} // namespace cindervale::unpack::xls
