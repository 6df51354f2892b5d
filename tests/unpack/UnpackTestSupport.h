/*
 * Helpers shared by the unpack tests: Put16 and Put32 append little-endian values, low byte first,
 * and WordsOf turns either space-separated text or recovered words into a list of strings for
 * comparison.
 */
#pragma once

#include "RecoveredWords.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale::unpack::testing {

using Bytes = std::vector<unsigned char>;

// Little-endian fields, as zip and BIFF records hold them.
inline void Put16(Bytes& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

inline void Put32(Bytes& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

inline std::vector<std::string> WordsOf(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        // Each space ends a word, so two spaces in a row give an empty word, while a trailing
        // space gives none.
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
