#pragma once

#include "SstParser.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cindervale::unpack::xls {

// How 8-bit characters read: BIFF8's compressed UTF-16 (the high byte dropped, so Latin-1),
// Windows-1252, or, for any other code page, only ASCII is certain.
enum class EightBit : unsigned char
{
    Latin1,
    Windows1252,
    Ascii,
};

// Appends the character c to out as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// Strings as UTF-8, each with where it starts; inexact where an 8-bit character cannot be told
// for certain in the workbook's code page.
class TextCollector final : public StringCollector
{
public:
    struct Entry
    {
        std::optional<std::string> text; // nullopt: not decodable exactly
        std::uint64_t start = 0;
    };

    EightBit mode = EightBit::Latin1;
    std::uint64_t bodyPos = 0; // where the body being read starts in the stream
    std::vector<Entry> entries;
    bool faulted = false;
    bool open = false;
    // A second empty string is damage (a table's strings: a table holds each string once, so one
    // empty string at most, while zeros written over it read as a row of them); nothing after a
    // fault is taken.
    bool oneEmptyAtMost = false;

    void begin(std::size_t offset) override;
    void put(char32_t c, int byte) override;
    void complete() override;
    void fault() override;

    // Characters of the string being read so far.
    std::size_t length() const noexcept { return m_length; }

private:
    bool m_emptySeen = false;
    std::string m_text;
    bool m_exact = true;
    std::uint64_t m_start = 0;
    std::size_t m_length = 0;
};

} // namespace cindervale::unpack::xls
