/*
 * Cuts a UTF-16 text at every space, searching from just past the previous one. For example, "a
 * b" gives "a", "", "b", and a trailing space gives a final empty piece.
 */
#include "SplitWords.h"

namespace cindervale {

std::vector<std::u16string> SplitWords(const std::u16string& text)
{
    std::vector<std::u16string> words;
    if (text.empty())
        return words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = text.find(u' ', start);
        if (space == std::u16string::npos) {
            words.push_back(text.substr(start));
            return words;
        }
        words.push_back(text.substr(start, space - start));
        start = space + 1;
    }
}

} // namespace cindervale
