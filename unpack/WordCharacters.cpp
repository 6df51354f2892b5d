#include "WordCharacters.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace cindervale::unpack {

namespace {

struct Range
{
    std::uint32_t first;
    std::uint32_t last;
    unsigned char role; // 1 Starts, 2 Continues
};

// Made from the Unicode character database by make-word-table.py; sorted and disjoint.
constexpr Range kRanges[] = {
#include "WordCharacterTable.inc"
};

constexpr std::array<WordRole, 128> MakeAsciiRoles()
{
    std::array<WordRole, 128> roles{};
    for (char32_t c = 0; c < 128; ++c) {
        const bool alnum = (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
        roles[c] = alnum ? WordRole::Starts : WordRole::Separator;
    }
    return roles;
}

constexpr std::array<WordRole, 128> kAsciiRoles = MakeAsciiRoles();

WordRole SearchRole(char32_t c) noexcept;

// The two-byte UTF-8 range (Latin, Greek, Cyrillic, Hebrew, Arabic ...) looked up directly.
constexpr char32_t kTableLimit = 0x800;
const std::array<WordRole, kTableLimit> kSmallRoles = [] {
    std::array<WordRole, kTableLimit> roles{};
    for (char32_t c = 0; c < kTableLimit; ++c)
        roles[c] = c < 128 ? kAsciiRoles[c] : SearchRole(c);
    return roles;
}();

WordRole SearchRole(char32_t c) noexcept
{
    // The first range whose last code point is at or beyond c.
    const Range* const end = std::end(kRanges);
    const Range* range = std::lower_bound(std::begin(kRanges), end, c,
                                          [](const Range& r, char32_t value) { return r.last < value; });
    if (range == end || c < range->first)
        return WordRole::Separator;
    return range->role == 1 ? WordRole::Starts : WordRole::Continues;
}

} // namespace

WordRole RoleOf(char32_t c) noexcept
{
    if (c < kTableLimit)
        return kSmallRoles[c];
    return SearchRole(c);
}

} // namespace cindervale::unpack
