#pragma once

#include <cstddef>
#include <string_view>

namespace cindervale::recovered {

// The character that starts at text[at]: its length in bytes, with c set to it; 0 where no valid
// UTF-8 character starts there (a stray byte, an overlong form, a surrogate, beyond U+10FFFF).
inline std::size_t NextCharacter(std::string_view text, std::size_t at, char32_t& c) noexcept
{
    const auto b = static_cast<unsigned char>(text[at]);
    const std::size_t length = b < 0x80                 ? 1
                               : b >= 0xC2 && b <= 0xDF ? 2
                               : b >= 0xE0 && b <= 0xEF ? 3
                               : b >= 0xF0 && b <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

} // namespace cindervale::recovered
