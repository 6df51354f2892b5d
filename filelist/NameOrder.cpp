#include "NameOrder.h"

#include "Utf8Text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace cindervale::filelist {

namespace {

// The UTF-16 code units of a UTF-8 name, one at a time; a byte that starts no valid character
// stands for U+FFFD, as the name is shown.
class Utf16Units
{
public:
    explicit Utf16Units(std::string_view text) noexcept : m_text(text) {}

    bool next(char16_t& unit) noexcept
    {
        if (m_low != 0) {
            unit = m_low;
            m_low = 0;
            return true;
        }
        if (m_i >= m_text.size())
            return false;
        const auto lead = static_cast<unsigned char>(m_text[m_i]);
        if (lead < 0x80) {
            unit = lead;
            ++m_i;
            return true;
        }
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(m_text, m_i, codePoint);
        if (length == 0) {
            unit = 0xFFFD;
            ++m_i;
            return true;
        }
        m_i += length;
        if (codePoint < 0x10000) {
            unit = static_cast<char16_t>(codePoint);
            return true;
        }
        codePoint -= 0x10000;
        unit = static_cast<char16_t>(0xD800 + (codePoint >> 10));
        m_low = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_i = 0;
    char16_t m_low = 0; // the second unit of a character beyond the BMP, still to come
};

// Units that upper-case to another unit, in runs: every step-th unit from first to last maps to
// itself plus offset (modulo 2^16).
struct UpperRun
{
    std::uint16_t first;
    std::uint16_t last;
    std::uint16_t step;
    std::uint16_t offset;
};

constexpr UpperRun kUpperRuns[] = {
#include "UpperCaseTable.inc"
};

} // namespace

char16_t UpperUnit(char16_t unit) noexcept
{
    if (unit < 0x80)
        return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
    // The home platform upper-cases single units: a surrogate is not in the table and stays.
    const auto run = std::lower_bound(std::begin(kUpperRuns), std::end(kUpperRuns), unit,
                                      [](const UpperRun& r, char16_t u) { return r.last < u; });
    if (run == std::end(kUpperRuns) || unit < run->first || (unit - run->first) % run->step != 0)
        return unit;
    return static_cast<char16_t>(unit + run->offset);
}

namespace {

// -1, 0 or 1 as a orders before, with or after b, unit by unit (upper-cased when asked).
int CompareUnits(std::string_view a, std::string_view b, bool upper) noexcept
{
    Utf16Units ua(a);
    Utf16Units ub(b);
    for (;;) {
        char16_t ca = 0;
        char16_t cb = 0;
        const bool moreA = ua.next(ca);
        const bool moreB = ub.next(cb);
        if (!moreA || !moreB)
            return moreA == moreB ? 0 : (moreA ? 1 : -1);
        if (upper) {
            ca = UpperUnit(ca);
            cb = UpperUnit(cb);
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
}

} // namespace

bool NameLess(std::string_view a, std::string_view b) noexcept
{
    if (const int order = CompareUnits(a, b, true))
        return order < 0;
    if (const int order = CompareUnits(a, b, false))
        return order < 0;
    return a < b;
}

void SortAsListed(std::vector<platform::FolderEntry>& entries)
{
    const auto less = [](const platform::FolderEntry& x, const platform::FolderEntry& y) {
        return NameLess(x.name, y.name);
    };
    // Folders of ASCII names come in this order already.
    if (!std::is_sorted(entries.begin(), entries.end(), less))
        std::sort(entries.begin(), entries.end(), less);
}

} // namespace cindervale::filelist
