#include "NormalizePath.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using cindervale::filelist::NormalizePath;
using cindervale::filelist::PathProfile;

namespace {

struct Case
{
    std::string path;
    std::string expected;
};

// The cases are written with '/' and turned into the profile's separator.
std::string WithSeparator(std::string text, char separator)
{
    std::replace(text.begin(), text.end(), '/', separator);
    return text;
}

// Cases that read the same on both profiles.
const Case kCommonCases[] = {
    {"", ""},
    {"C:/Data/Book1.xls", "C:/Data/Book1.xls"},
    {"C://Data//Book1.xls", "C:/Data/Book1.xls"}, // doubled separators
    {"a///b", "a//b"},                            // three become two
    {"a////b", "a//b"},                           // four become two
    {"a/////b", "a///b"},                         // five become three
    {"dir//", "dir/"},
    {"a/b/c", "a/b/c"},
};

// Cases whose leading run differs: Windows keeps the network prefix of two, Linux keeps one.
struct LeadingCase
{
    std::string path;
    std::string windows;
    std::string linux;
};
const LeadingCase kLeadingCases[] = {
    {"//server/share//Book1.xls", "//server/share/Book1.xls", "/server/share/Book1.xls"},
    {"////server/share", "//server/share", "/server/share"},
    {"/Data/x", "//Data/x", "/Data/x"},
    {"/", "//", "/"},
    {"///", "//", "/"},
    {"////", "//", "/"},
    {"//name", "//name", "/name"}, // the root joined with a name
    {"///a///b", "//a//b", "/a//b"},
};

} // namespace

TEST(NormalizePath, WindowsProfile)
{
    for (const Case& c : kCommonCases)
        EXPECT_EQ(NormalizePath(WithSeparator(c.path, '\\'), PathProfile::Windows),
                  WithSeparator(c.expected, '\\'))
            << c.path;
    for (const LeadingCase& c : kLeadingCases)
        EXPECT_EQ(NormalizePath(WithSeparator(c.path, '\\'), PathProfile::Windows),
                  WithSeparator(c.windows, '\\'))
            << c.path;
    // The other profile's separator is an ordinary character.
    EXPECT_EQ(NormalizePath("a//b", PathProfile::Windows), "a//b");
}

TEST(NormalizePath, LinuxProfile)
{
    for (const Case& c : kCommonCases)
        EXPECT_EQ(NormalizePath(c.path, PathProfile::Linux), c.expected) << c.path;
    for (const LeadingCase& c : kLeadingCases)
        EXPECT_EQ(NormalizePath(c.path, PathProfile::Linux), c.linux) << c.path;
    EXPECT_EQ(NormalizePath("a\\\\b", PathProfile::Linux), "a\\\\b");
    EXPECT_EQ(NormalizePath("//a"), "/a") << "the native profile here is Linux";
}

TEST(NormalizePath, QStringFormAgreesAndKeepsEveryCharacter)
{
    for (const LeadingCase& c : kLeadingCases) {
        for (const PathProfile profile : {PathProfile::Windows, PathProfile::Linux}) {
            const char separator = profile == PathProfile::Windows ? '\\' : '/';
            const std::string path = WithSeparator(c.path, separator);
            EXPECT_EQ(NormalizePath(QString::fromStdString(path), profile).toStdString(),
                      NormalizePath(path, profile))
                << c.path;
        }
    }
    EXPECT_EQ(NormalizePath(QStringLiteral("//Données//été//日本.xls")),
              QStringLiteral("/Données/été/日本.xls"));
}
