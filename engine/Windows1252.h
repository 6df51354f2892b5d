#pragma once

#include <array>

namespace cindervale {

// The characters of bytes 0x80-0x9F in Windows-1252. The five bytes the code page leaves
// undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the control character of the same value, as
// Windows' own conversion does. Every other byte is the character of the same value.
inline constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// One byte of a Windows-1252 text as its UTF-16 character.
constexpr char16_t Windows1252ToUnicode(unsigned char byte) noexcept
{
    return (byte >= 0x80 && byte <= 0x9F) ? kWindows1252High[byte - 0x80] : static_cast<char16_t>(byte);
}

} // namespace cindervale
