#pragma once

#include "RecoveredWords.h"

#include <string>
#include <string_view>
#include <vector>

namespace cindervale::unpack::testing {

inline std::vector<std::string> WordsOf(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find(' ', start);
        if (stop == std::string_view::npos)
            stop = text.size();
        words.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return words;
}

inline std::vector<std::string> WordsOf(const RecoveredWords& recovered)
{
    std::vector<std::string> words;
    recovered.forEachWord([&](std::string_view word) { words.emplace_back(word); });
    return words;
}

} // namespace cindervale::unpack::testing
