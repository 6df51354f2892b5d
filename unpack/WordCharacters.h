#pragma once

namespace cindervale::unpack {

// What a character does to a word when workbooks are unpacked.
enum class WordRole : unsigned char
{
    Separator, // ends a word
    Starts,    // a letter or a decimal digit: starts a word or continues one
    Continues, // a combining mark: continues a word, never starts one
};

// The role of one Unicode code point; anything beyond U+10FFFF separates.
WordRole RoleOf(char32_t c) noexcept;

} // namespace cindervale::unpack
