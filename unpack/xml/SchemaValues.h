#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cindervale::unpack {

// An xsd:boolean as SpreadsheetML writes its flags: "1" or "true", "0" or "false", with the
// white space around it that the schema type ignores. nullopt for anything else: a flag that
// says neither is not read as either.
inline std::optional<bool> XsdBoolean(std::string_view text) noexcept
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    if (text == "1" || text == "true")
        return true;
    if (text == "0" || text == "false")
        return false;
    return std::nullopt;
}

// SpreadsheetML strings carry characters XML cannot hold as _xHHHH_ (four hex digits, either
// case): a carriage return is _x000D_, and _x005F_ is the underscore of a literal _xHHHH_.
constexpr std::size_t kEscapeSize = 7;

// The character the seven bytes stand for when they are such an escape. A surrogate or
// _x0000_ is no character a string can hold: those stay as they are written.
inline std::optional<char32_t> EscapedCharacter(std::string_view seven) noexcept
{
    if (seven.size() != kEscapeSize || seven[0] != '_' || seven[1] != 'x' || seven[6] != '_')
        return std::nullopt;
    char32_t c = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        const char d = seven[i];
        unsigned digit = 0;
        if (d >= '0' && d <= '9')
            digit = static_cast<unsigned>(d - '0');
        else if ((d | 0x20) >= 'a' && (d | 0x20) <= 'f')
            digit = static_cast<unsigned>((d | 0x20) - 'a' + 10);
        else
            return std::nullopt;
        c = c * 16 + digit;
    }
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}

// Whether the bytes so far (fewer than seven) may begin an escape.
inline bool MayBeginEscape(std::string_view start) noexcept
{
    for (std::size_t i = 0; i < start.size(); ++i) {
        const char d = start[i];
        const bool fits = i == 0   ? d == '_'
                          : i == 1 ? d == 'x'
                          : i == 6 ? d == '_'
                                   : (d >= '0' && d <= '9') || ((d | 0x20) >= 'a' && (d | 0x20) <= 'f');
        if (!fits)
            return false;
    }
    return start.size() <= kEscapeSize;
}

// Decodes the escapes of text from offset from on, in place. What a decoded escape gives is never
// read as the start of another, so _x005F_x000D_ is the literal _x000D_.
inline void DecodeEscapes(std::string& text, std::size_t from = 0)
{
    const std::size_t first = text.find("_x", from);
    if (first == std::string::npos)
        return;
    std::string out(text, 0, first);
    std::size_t i = first;
    while (i < text.size()) {
        if (text[i] == '_' && i + kEscapeSize <= text.size()) {
            if (const auto c = EscapedCharacter(std::string_view(text).substr(i, kEscapeSize))) {
                if (*c < 0x80) {
                    out.push_back(static_cast<char>(*c));
                } else if (*c < 0x800) {
                    out.push_back(static_cast<char>(0xC0 | (*c >> 6)));
                    out.push_back(static_cast<char>(0x80 | (*c & 0x3F)));
                } else {
                    out.push_back(static_cast<char>(0xE0 | (*c >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((*c >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (*c & 0x3F)));
                }
                i += kEscapeSize;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    text = std::move(out);
}

// text written so that a reader of SpreadsheetML gives it back as it is: the underscore of every
// literal _xHHHH_ in it escaped as _x005F_ (a writer that escapes the characters XML cannot hold
// leaves those to the caller).
inline std::string EscapeLiteralEscapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + kEscapeSize <= text.size() && MayBeginEscape(text.substr(i, kEscapeSize)))
            out += "_x005F";
        out += text[i];
    }
    return out;
}

} // namespace cindervale::unpack
