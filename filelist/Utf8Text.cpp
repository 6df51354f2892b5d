/*
 * Decodes UTF-8 strictly, one character at a time. The validity check, the stepping helper and the
 * UTF-16 length are all built on DecodeUtf8 and differ only in how they treat a byte it rejects.
 */
#include "Utf8Text.h"

namespace cindervale::filelist {

std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& codePoint) noexcept
{
    const std::size_t size = text.size();
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // The caller must pass i < text.size(), because the lead byte is read before any bounds check.
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms; leads of
    // 0xF5 and above would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > size)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // For example, the bytes E0 80 80 decode to 0, which is below the 0x800 minimum, so the
    // overlong form is rejected.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

std::size_t NextCharacter(std::string_view text, std::size_t i) noexcept
{
    char32_t ignored = 0;
    const std::size_t length = DecodeUtf8(text, i, ignored);
    return i + (length == 0 ? 1 : length);
}

bool IsValidUtf8(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(text, i, codePoint);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::size_t Utf16Length(std::string_view text) noexcept
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(text, i, codePoint);
        // Only four-byte characters lie beyond the BMP and need a surrogate pair. An invalid byte
        // counts as one unit and advances one byte.
        units += (length == 4) ? 2 : 1;
        i += (length == 0) ? 1 : length;
    }
    return units;
}

} // namespace cindervale::filelist
