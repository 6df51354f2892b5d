/*
 * Turns a sheet name as stored into one a spreadsheet accepts, and keeps the chosen names unique
 * within one workbook. The name is decoded into code points, and forbidden characters and edge
 * apostrophes become '_'. An empty name falls back to Sheet<N>, and the result is cut to 31 UTF-16
 * units. A numbered suffix is added until the case-folded name is absent from m_used. reserve and
 * every earlier take share that set, so the call order decides which duplicate keeps the plain
 * name.
 */
#include "SheetNames.h"

#include "Utf8Text.h"

#include <string_view>
#include <vector>

namespace cindervale::recovered {

namespace {

constexpr std::size_t kLongestName = 31; // UTF-16 units

// The code points of a UTF-8 text; a byte that starts no valid character stands for U+FFFD.
std::vector<char32_t> CodePoints(std::string_view text)
{
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = filelist::DecodeUtf8(text, i, c);
        points.push_back(length == 0 ? U'\uFFFD' : c);
        // An undecodable byte yields length 0; stepping one byte keeps the loop moving and makes
        // each bad byte its own U+FFFD.
        i += length == 0 ? 1 : length;
    }
    return points;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool Forbidden(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == U'[' || c == U']' || c == U':' || c == U'*' ||
           c == U'?' || c == U'/' || c == U'\\' || c == U'\uFFFD' || c == U'\uFFFE' || c == U'\uFFFF';
}

std::string Encode(const std::vector<char32_t>& points, std::size_t units)
{
    // The longest start of the points within units UTF-16 units.
    std::string out;
    std::size_t used = 0;
    for (const char32_t c : points) {
        // A code point above U+FFFF needs a surrogate pair, so with 30 units used an emoji (width
        // 2) would exceed 31 and ends the cut there.
        const std::size_t width = c >= 0x10000 ? 2 : 1;
        if (used + width > units)
            break;
        used += width;
        AppendUtf8(out, c);
    }
    return out;
}

// Case folded as spreadsheet programs compare sheet names, for ASCII letters.
std::string Folded(std::string_view name)
{
    // Only ASCII bytes change, so "É" and "é" stay distinct names.
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

} // namespace

void SheetNames::reserve(std::string_view name)
{
    m_used.insert(Folded(name));
}

std::string SheetNames::take(std::string_view name, std::uint32_t index)
{
    std::vector<char32_t> points = CodePoints(name);
    for (char32_t& c : points) {
        if (Forbidden(c))
            c = U'_';
    }
    if (!points.empty() && points.front() == U'\'')
        points.front() = U'_';
    if (!points.empty() && points.back() == U'\'')
        points.back() = U'_';
    if (points.empty())
        points = CodePoints("Sheet" + std::to_string(std::uint64_t{index} + 1));
    // points is non-empty here and its first point is at most 2 units wide, so base is never empty
    // and back() below is valid.
    std::string base = Encode(points, kLongestName);
    if (base.back() == '\'')
        base.back() = '_'; // cut right after an apostrophe
    if (Folded(base) == "history")
        base += '_';
    std::string valid = base;
    // Suffixes are ASCII, so bytes equal units: " (2)" leaves 27 units of the name.
    for (std::uint64_t n = 2; m_used.count(Folded(valid)) != 0; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        valid = Encode(points, kLongestName - suffix.size()) + suffix;
    }
    m_used.insert(Folded(valid));
    return valid;
}

} // namespace cindervale::recovered
