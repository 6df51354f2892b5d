// The reference text rules: the sieve, the trims, the space collapse and the word split.
#include "EngineTestSupport.h"

#include "Sieve.h"
#include "SpaceCollapse.h"
#include "SplitWords.h"

#include <vector>

namespace cindervale::testing {
namespace {

// The reference pipeline in its order: the sieve first, so dropped punctuation can leave
// neighbouring spaces, then the collapse (which must report nothing), then the split.
std::vector<std::u16string> Words(std::u16string text)
{
    RecordingReporter reporter;
    text = KeepAlphanumeric(text);
    text = RemoveAllSpacesExceptForSingleSpaceBetweenWords(text, reporter);
    EXPECT_TRUE(reporter.reports.empty());
    return SplitWords(text);
}

TEST(TextRulesTest, SieveKeepsOnlyAsciiLettersDigitsAndTheSpace)
{
    // Dropped characters leave no gap: "Café naïve" keeps its one space but loses the accented
    // letters, and UTF-16 NUL units simply vanish.
    const struct
    {
        std::u16string text;
        std::u16string kept;
    } cases[] = {
        {u"Hello, world!", u"Hello world"},
        {u"one;two", u"onetwo"},
        {u"one\ntwo\tthree\r\n", u"onetwothree"},
        {u"Caf\u00E9 na\u00EFve", u"Caf nave"},
        {std::u16string(u"W\0o\0r\0d\0", 8), u"Word"},
        // Full-width letters, superscript digits, no-break space, and units whose low byte is
        // an ASCII letter are all outside the set.
        {u"\uFF21\u00B2\u00A0\u0141\u0161x", u"x"},
        {u"Invoice 2021 total 45", u"Invoice 2021 total 45"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepAlphanumeric(c.text), c.kept);
    // SieveChars keeps each text character found in the set, repeats included, in the text's
    // order.
    EXPECT_EQ(SieveChars(u"abcabc", u"cb"), u"bcbc") << "text order, not set order";
}

TEST(TextRulesTest, TrimsRemoveWholeRunsAtOneEnd)
{
    EXPECT_EQ(TrimLeadingSpaces(u"   a b  "), u"a b  ");
    EXPECT_EQ(TrimTrailingSpaces(u"   a b  "), u"   a b");
    // A text of only spaces is one run touching both ends, so either trim empties it; empty stays
    // empty.
    for (const std::u16string blank : {u"", u" ", u"     "}) {
        EXPECT_EQ(TrimLeadingSpaces(blank), u"");
        EXPECT_EQ(TrimTrailingSpaces(blank), u"");
    }
}

TEST(TextRulesTest, CollapseLeavesOneSpaceBetweenWordsAndNoneAtTheEnds)
{
    const struct
    {
        std::u16string text;
        std::u16string collapsed;
    } cases[] = {
        {u"a     b", u"a b"}, // five spaces: three passes
        {u"a  b   c    d", u"a b c d"},
        {u"      ", u""},
        {u"   lead and trail   ", u"lead and trail"},
        {u"", u""},
        {u"single", u"single"},
        {std::u16string(1000, u' ') + u"x" + std::u16string(777, u' ') + u"y", u"x y"},
    };
    // Each case is checked three ways: the returned text, the argument it rewrote, and an empty
    // report list.
    for (const auto& c : cases) {
        RecordingReporter reporter;
        std::u16string text = c.text;
        const std::u16string result = RemoveAllSpacesExceptForSingleSpaceBetweenWords(text, reporter);
        EXPECT_EQ(result, c.collapsed);
        EXPECT_EQ(text, c.collapsed) << "the caller's text is rewritten too";
        EXPECT_TRUE(reporter.reports.empty());
    }
}

TEST(TextRulesTest, SplitCutsAtEverySpace)
{
    EXPECT_TRUE(SplitWords(u"").empty()) << "no words, not one empty word";
    EXPECT_EQ(SplitWords(u"one"), std::vector<std::u16string>{u"one"});
    EXPECT_EQ(SplitWords(u"a b c"), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    // Not collapsed: every space still cuts.
    EXPECT_EQ(SplitWords(u" a  b "), (std::vector<std::u16string>{u"", u"a", u"", u"b", u""}));
}

TEST(TextRulesTest, TheCompositionGivesTheWordsOfAText)
{
    using W = std::vector<std::u16string>;
    EXPECT_EQ(Words(u"Hello, world!"), (W{u"Hello", u"world"}));
    // The sieve deletes the newline without putting a space in its place, so the two words join
    // into one.
    EXPECT_EQ(Words(u"one\ntwo"), (W{u"onetwo"}));
    EXPECT_EQ(Words(u"Invoice 2021 total 45"), (W{u"Invoice", u"2021", u"total", u"45"}));
    // Only punctuation and spaces: the sieve keeps the spaces, the collapse removes them all, and
    // splitting the empty result gives no words.
    EXPECT_EQ(Words(u"  , ; !  "), W{});
    EXPECT_EQ(Words(u"a , b"), (W{u"a", u"b"})) << "a space run broken by punctuation is still one run";
}

} // namespace
} // namespace cindervale::testing
