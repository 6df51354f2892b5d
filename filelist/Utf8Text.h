#pragma once

#include <cstddef>
#include <string_view>

// UTF-8 helpers for names and paths held as the bytes the file system gives.
namespace cindervale::filelist {

// Decodes the character at position i; returns its length in bytes (1-4) and stores it in
// codePoint, or returns 0 when no valid UTF-8 character starts there (overlong forms, surrogates
// and values above U+10FFFF are invalid).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& codePoint) noexcept;

// The position after the character at i; an invalid byte counts as one character.
std::size_t NextCharacter(std::string_view text, std::size_t i) noexcept;

bool IsValidUtf8(std::string_view text) noexcept;

// The text's length in UTF-16 code units, the unit the path length limits are written in; an
// invalid byte counts as one unit (it is shown as one replacement character).
std::size_t Utf16Length(std::string_view text) noexcept;

} // namespace cindervale::filelist
