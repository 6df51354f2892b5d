#include "AddFolder.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace cindervale::filelist;

TEST(WildcardMatch, PatternsAgainstNames)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"*.xl*", "BOOK.XLS", true}, // ASCII letters match regardless of case
        {"*.xl*", "book.xlsx", true},
        {"*.XL*", "a.xlsm", true},
        {"*.xl*", "a.txt", false},
        {"*.xl*", "axls", false},
        {"*.xl*", "a.b.xlsx", true},
        {"*.*", "README", true}, // all files, with or without a dot
        {"*.*", ".hidden", true},
        {"*.*", "a.b", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", ".txt", true},
        {"*.TXT", "A.txt", true},
        {"?.xls", "a.xls", true},
        {"?.xls", "ab.xls", false},
        {"?.xls", "\xC3\xA9.xls", true}, // "?" is one character, not one byte
        {"??.xls", "\xC3\xA9.xls", false},
        {"*\xC3\xA9*", "CAF\xC3\x89", false}, // only ASCII letters fold
        {"*\xC3\x89*", "CAF\xC3\x89", true},
        {"*ab", "aab", true}, // the star gives back what it took
        {"*a*b*c", "xaYbZc", true},
        {"*a*b*c", "xaYbZ", false},
        {"a*", "a", true},
        {"[a].xls", "[a].xls", true}, // no character classes
        {"*.../x", "a.../x", false},  // a pattern holding a separator matches no name
        {"*.a/b", "x.a", false},
        {"*./", "x.", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.expected) << c.pattern << " vs " << c.name;
}

TEST(ScanPattern, IsTheAnswerAsTyped)
{
    EXPECT_EQ(ScanPattern("xl*"), "*.xl*");
    EXPECT_EQ(ScanPattern("txt"), "*.txt");
    EXPECT_EQ(ScanPattern("*"), "*.*");
    EXPECT_EQ(ScanPattern(" txt"), "*. txt"); // no trimming
    EXPECT_TRUE(WildcardMatch(ScanPattern("*"), "no-dot"));
}

TEST(HasUnusableChars, NamesThatCannotBeUsed)
{
    struct Case
    {
        std::string name;
        bool expected;
    };
    const Case cases[] = {
        {"", false},
        {"Data 2021", false},
        {"Donn\xC3\xA9"
         "es",
         false},                             // é
        {"\xE6\x97\xA5\xE6\x9C\xAC", false}, // 日本
        {"\xF0\x9F\x93\x81", false},         // a character outside the basic plane
        {"\xC2\xA0", false},                 // U+00A0, just past the refused range
        {"a\x01"
         "b",
         true},
        {"tab\t", true},
        {std::string("nul\0x", 5), true},
        {"what?", true},
        {"\x7F", true},
        {"\xC2\x80", true},         // U+0080
        {"\xC2\x85", true},         // U+0085
        {"\xC2\x9F", true},         // U+009F
        {"\xFF\xFE", true},         // not UTF-8
        {"caf\xE9", true},          // Latin-1 bytes
        {"\xC3", true},             // cut short
        {"\xC0\xAF", true},         // overlong
        {"\xED\xA0\x80", true},     // a surrogate
        {"\xF4\x90\x80\x80", true}, // beyond U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasUnusableChars(c.name), c.expected) << c.name;
}

TEST(Utf16Length, CountsTheUnitsOfTheLengthLimit)
{
    EXPECT_EQ(Utf16Length(""), 0u);
    EXPECT_EQ(Utf16Length("abc"), 3u);
    EXPECT_EQ(Utf16Length("\xC3\xA9t\xC3\xA9"), 3u);
    EXPECT_EQ(Utf16Length("\xF0\x9F\x93\x81"), 2u); // a surrogate pair
    EXPECT_EQ(Utf16Length("\xFF"
                          "a"),
              2u);
}

TEST(IsRootFolder, OnlyTheRoot)
{
    EXPECT_TRUE(IsRootFolder("/"));
    EXPECT_TRUE(IsRootFolder("//"));
    EXPECT_FALSE(IsRootFolder(""));
    EXPECT_FALSE(IsRootFolder("/tmp/"));
}
