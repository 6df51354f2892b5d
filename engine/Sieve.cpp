/*
 * Filters UTF-16 text down to the code units found in a set. KeepAlphanumeric builds the set of
 * ASCII letters, digits and the space, and passes it to SieveChars.
 */
#include "Sieve.h"

#include <string_view>

namespace cindervale {

std::u16string SieveChars(const std::u16string& text, const std::u16string& set)
{
    std::u16string result;
    const std::size_t length = text.size();
    const std::u16string_view allowed(set);
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        // Each unit is searched linearly in the set.
        if (allowed.find(c) != std::u16string_view::npos)
            result.push_back(c);
    }
    return result;
}

std::u16string KeepAlphanumeric(const std::u16string& text)
{
    const std::u16string allowed = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";
    return SieveChars(text, allowed);
}

} // namespace cindervale
