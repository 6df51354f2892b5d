#include "NameOrder.h"

#include <QChar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cindervale::filelist;

// The walk's own table against Qt's mapping, for every UTF-16 code unit: the two must agree, or
// the window and cindervale-words would list a folder in another order than before.
TEST(NameOrder, UpperUnitMatchesQtOverTheBmp)
{
    int differences = 0;
    for (char32_t unit = 0; unit < 0x10000; ++unit) {
        char16_t expected = static_cast<char16_t>(unit);
        if (unit < 0xD800 || unit > 0xDFFF) {
            const char32_t upper = QChar::toUpper(unit);
            if (upper < 0x10000)
                expected = static_cast<char16_t>(upper);
        }
        const char16_t actual = UpperUnit(static_cast<char16_t>(unit));
        if (actual != expected && ++differences <= 10)
            ADD_FAILURE() << std::hex << "U+" << unsigned(unit) << ": " << unsigned(actual) << ", Qt "
                          << unsigned(expected);
    }
    EXPECT_EQ(differences, 0);
}

TEST(NameOrder, NamesCompareUpperCasedUnitByUnit)
{
    struct Case
    {
        const char* a;
        const char* b;
    };
    // a orders before b.
    const Case cases[] = {
        {"apple", "Banana"},                  // case does not count first
        {"ABC", "abc"},                       // then the units themselves
        {"b", "\xC3\xA4"},                    // "ä" as "Ä" (U+00C4) after every ASCII letter
        {"\xC3\xA4x", "\xC3\x84y"},           // "äx" and "Äy" compare as "ÄX" and "ÄY"
        {"SS", "\xC3\x9F"},                   // "ß" stays "ß" (simple mapping), after "SS"
        {"\xE1\xBE\x80", "\xE1\xBE\x88"},     // U+1F80 stays (its upper case is two characters)
        {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1"}, // a surrogate pair (U+D83D) before U+FF21
        {"a", "a\xFF"},                       // a name before a longer name it begins
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(NameLess(c.a, c.b)) << c.a << " < " << c.b;
        EXPECT_FALSE(NameLess(c.b, c.a)) << c.b << " < " << c.a;
    }
}
