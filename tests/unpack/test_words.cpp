// The word rule of unpacked text: maximal runs of Unicode letters and digits, UTF-8 out.
#include "UnpackTestSupport.h"
#include "WordCharacters.h"
#include "WordWriter.h"

#include <gtest/gtest.h>

namespace cindervale::unpack::testing {
namespace {

// The text's code points, one by one, through a writer.
std::string WordsOfText(std::u32string_view text)
{
    WordWriter writer;
    for (const char32_t c : text)
        writer.put(c);
    writer.endWord();
    const RecoveredWords words = writer.take();
    EXPECT_EQ(words.wordCount(), WordsOf(words.text()).size());
    return std::string(words.text());
}

TEST(WordsTest, LettersAndDigitsOfEveryScriptMakeWholeWords)
{
    const struct
    {
        std::u32string_view text;
        std::string_view words;
    } cases[] = {
        {U"Lumière, Dvořák; Gdańsk!", "Lumière Dvořák Gdańsk"},
        {U"Łódź–Zürich", "Łódź Zürich"},
        {U"Ελλάδα Москва 東京", "Ελλάδα Москва 東京"},
        {U"INV-3101 5% off", "INV 3101 5 off"},
        {U"a\u00A0b\u2009c\u3000d", "a b c d"},                                  // spaces of other kinds
        {U"\u0661\u0662\u0663 \uFF11\uFF12", "\u0661\u0662\u0663 \uFF11\uFF12"}, // other decimal digits
        {U"e\u0301t\u00E9", "e\u0301t\u00E9"}, // a combining accent stays inside
        {U"\u0301x", "x"},                     // but starts no word
        {U"\u0939\u093F\u0928\u094D\u0926\u0940", "\u0939\u093F\u0928\u094D\u0926\u0940"}, // Devanagari
        {U"\U0001D400\U0001F600x", "\U0001D400 x"}, // a math letter; an emoji separates
        {U"\u00B2\u00BD\u2160", ""},                // superscripts, fractions, numerals
        {U"€120 ©2024", "120 2024"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WordsOfText(c.text), std::string(c.words)) << std::string(c.words);
    }
}

TEST(WordsTest, RolesFollowTheUnicodeCategories)
{
    EXPECT_EQ(RoleOf(U'A'), WordRole::Starts);
    EXPECT_EQ(RoleOf(U'_'), WordRole::Separator);
    EXPECT_EQ(RoleOf(0x00AA), WordRole::Starts);    // feminine ordinal: a letter
    EXPECT_EQ(RoleOf(0x00D7), WordRole::Separator); // multiplication sign, between letters
    EXPECT_EQ(RoleOf(0x0300), WordRole::Continues); // combining grave
    EXPECT_EQ(RoleOf(0x4E00), WordRole::Starts);    // first CJK ideograph
    EXPECT_EQ(RoleOf(0xD800), WordRole::Separator); // a surrogate is no character
    EXPECT_EQ(RoleOf(0x10FFFF), WordRole::Separator);
    EXPECT_EQ(RoleOf(0x110000), WordRole::Separator);
}

TEST(WordsTest, CuttingBackToAMarkForgetsTheWordsAfterIt)
{
    WordWriter writer;
    for (const char32_t c : std::u32string_view(U"alpha beta "))
        writer.put(c);
    const WordWriter::Mark mark = writer.mark();
    for (const char32_t c : std::u32string_view(U"gamma delt"))
        writer.put(c);
    writer.cutTo(mark);
    for (const char32_t c : std::u32string_view(U"omega"))
        writer.put(c);
    writer.dropWord(); // an unfinished word at the end goes
    EXPECT_EQ(writer.take().text(), "alpha beta");

    WordWriter empty;
    const WordWriter::Mark start = empty.mark();
    for (const char32_t c : std::u32string_view(U"one two "))
        empty.put(c);
    empty.cutTo(start);
    const RecoveredWords none = empty.take();
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.text(), "");
}

TEST(WordsTest, ACountingWriterMarksWhereAKeepingOneWouldAndKeepsNothing)
{
    // The same text, cuts and all, through both: the marks agree at every step, for a reader that
    // learns from a counting writer where damage shows in output it has in a keeping one.
    WordWriter keeping;
    WordWriter counting = WordWriter::Counting();
    const auto both = [&](auto&& step) {
        step(keeping);
        step(counting);
        EXPECT_EQ(keeping.mark().length, counting.mark().length);
        EXPECT_EQ(keeping.mark().words, counting.mark().words);
        EXPECT_EQ(keeping.wordCount(), counting.wordCount());
    };
    const auto text = [](std::u32string_view t) {
        return [t](WordWriter& writer) {
            for (const char32_t c : t)
                writer.put(c);
        };
    };
    both(text(U"Lumière 東京 "));
    const WordWriter::Mark mark = keeping.mark();
    both(text(U"alpha beta gam"));
    both([&](WordWriter& writer) { writer.cutTo(mark); });
    both(text(U"Łódź x "));
    both([](WordWriter& writer) { writer.endWord(); });
    EXPECT_EQ(keeping.take().text(), "Lumière 東京 Łódź x");
    EXPECT_EQ(counting.take().text(), "");
}

} // namespace
} // namespace cindervale::unpack::testing
