#pragma once

#include <string>

// The character filter: only ASCII letters, ASCII digits and the space survive.
namespace cindervale {

// The characters of text that occur in set, in text order; code units compared exactly.
std::u16string SieveChars(const std::u16string& text, const std::u16string& set);

// text without every character other than A-Z, a-z, 0-9 and the space (U+0020).
std::u16string KeepAlphanumeric(const std::u16string& text);

} // namespace cindervale
