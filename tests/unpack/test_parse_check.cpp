// The rules that tell damage decoded in step from what zlib writes: zlib's own output at the
// levels that match lazily keeps them all, and each rule catches the symbols it is about, also
// where the bytes they rest on are not known, as long as the bytes are copies of each other.
#include "RawDeflate.h"
#include "deflate/Inflater.h"
#include "deflate/ParseCheck.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace cindervale::unpack::testing {
namespace {

// XML much like a workbook's shared strings.
std::string Strings(std::size_t rows, unsigned seed)
{
    static const char* const kWords[] = {"brass", "hinge", "replaced", "restored", "in", "Gdańsk", "Łódź",
                                         "rivet", "oaken", "for",      "東京",     "LX", "trued"};
    std::mt19937 random(seed);
    std::string xml = "<?xml version=\"1.0\"?><sst xmlns=\"http://example.org/s\">";
    for (std::size_t i = 0; i < rows; ++i) {
        xml += "<si><t>LX-" + std::to_string(4100 + i) + "</t></si><si><t>";
        for (int w = 0; w < 5; ++w)
            xml += std::string(w ? " " : "") + kWords[random() % std::size(kWords)];
        xml += "</t></si>";
    }
    return xml + "</sst>";
}

std::array<std::uint64_t, ParseCheck::kRules> BreaksOf(const Bytes& packed, std::uint32_t chainLimit)
{
    Inflater inflater(packed);
    ParseCheck check(0, {}, {});
    check.setChainLimit(chainLimit);
    inflater.observe(&check);
    Bytes bytes;
    Bytes known;
    while (inflater.run(1 << 16, bytes, known) == Inflater::Status::Limit) {
    }
    return check.counts();
}

TEST(ParseCheckTest, ZlibKeepsEveryRuleWhereItMatchesLazily)
{
    const std::string xml = Strings(3000, 1);
    const auto* data = reinterpret_cast<const unsigned char*>(xml.data());
    // Levels 6 and 7 walk 128 and 256 places of a chain; 8 and 9 more than the check counts.
    const struct
    {
        int level;
        std::uint32_t chainLimit;
    } levels[] = {{6, 128}, {7, 256}, {8, 0}, {9, 0}};
    for (const auto& l : levels) {
        const auto breaks = BreaksOf(RawDeflate(data, xml.size(), l.level), l.chainLimit);
        for (int rule = 0; rule < ParseCheck::kRules; ++rule)
            EXPECT_EQ(breaks[rule], 0u) << "level " << l.level << " rule " << rule;
    }
    // zlib's fast levels match greedily: the rule that a literal makes way for a longer match
    // does not hold, which keeps the search past damage from trusting anything such a writer wrote.
    const auto fast = BreaksOf(RawDeflate(data, xml.size(), 1), 128);
    EXPECT_GT(fast[ParseCheck::Lazy] + fast[ParseCheck::Closer], 0u);
}

// Symbols fed by hand: a literal is a byte, a copy (length, distance).
struct Symbol
{
    int byte = -1;
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
};

Symbol L(char c)
{
    return {static_cast<unsigned char>(c), 0, 0};
}

Symbol C(std::uint32_t length, std::uint32_t distance)
{
    return {-1, length, distance};
}

std::vector<ParseCheck::Break> Feed(const std::string& known, const std::vector<Symbol>& symbols,
                                    std::uint32_t chainLimit = 0, std::size_t unknownAfter = 0)
{
    // known bytes first, then unknownAfter bytes nobody knows, then the symbols.
    Bytes bytes(known.begin(), known.end());
    Bytes mask(bytes.size(), 1);
    bytes.insert(bytes.end(), unknownAfter, 0);
    mask.insert(mask.end(), unknownAfter, 0);
    ParseCheck check(0, bytes, mask);
    check.setChainLimit(chainLimit);
    std::uint64_t position = bytes.size();
    for (const Symbol& s : symbols) {
        if (s.byte >= 0) {
            check.literal(0, position, static_cast<unsigned char>(s.byte));
            ++position;
        } else {
            check.copy(0, position, s.length, s.distance);
            position += s.length;
        }
    }
    return check.breaks();
}

TEST(ParseCheckTest, EachRuleCatchesWhatItIsAbout)
{
    const std::string text = "<si><t>brass hinge</t></si><si><t>oaken rivet</t></si>";
    const struct
    {
        const char* name;
        std::vector<Symbol> symbols;
        std::vector<ParseCheck::Rule> rules; // the rules broken, in order
    } cases[] = {
        // "<si><t>" again, from where it stands, then a byte that ends the match: as written.
        {"a copy", {C(7, 27), L('x')}, {}},
        // The copy ends where its source goes on with the same byte: it would have been longer.
        {"longer", {C(7, 27), L('o')}, {ParseCheck::Longer}},
        // Two copies from the same distance in a row always could have been one.
        {"longer by structure", {C(4, 27), C(3, 27)}, {ParseCheck::Longer}},
        // Three bytes from farther than 4096 back.
        {"too far", {C(3, 5000)}, {ParseCheck::TooFar}},
        // "</t></si>" stands 9 bytes back as well as 36 bytes back: the nearer one is taken.
        {"closer", {C(9, 36)}, {ParseCheck::Closer}},
        // A literal '<' and "si>": from the '<' on, "<si" stands 27 bytes back, as long a match
        // as the copy after the literal.
        {"lazy", {L('<'), C(3, 8)}, {ParseCheck::Lazy}},
        // A literal before a copy that no match from the literal on comes close to.
        {"a literal, then a copy", {L('<'), C(6, 48)}, {}},
    };
    for (const auto& c : cases) {
        std::vector<ParseCheck::Rule> rules;
        for (const ParseCheck::Break& b : Feed(text, c.symbols))
            rules.push_back(b.rule);
        EXPECT_EQ(rules, c.rules) << c.name;
    }
}

TEST(ParseCheckTest, ABreakReachesTheClaimsItRestsOn)
{
    const std::string text = "<si><t>brass hinge</t></si><si><t>oaken rivet</t></si>";
    // Bytes no one knows, copied twice from the same distance: the two copies contradict each
    // other whatever the bytes are, so the break reaches back to the first copy (symbol 2).
    const auto breaks = Feed(text, {L('a'), C(4, 40), C(3, 40)}, 0, 100);
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0].rule, ParseCheck::Longer);
    EXPECT_EQ(breaks[0].symbol, 3u);
    EXPECT_EQ(breaks[0].reach, 2u);
    // Bytes no one knows that only happen to be equal refute nothing.
    EXPECT_TRUE(Feed(text, {C(3, 80), C(3, 90)}, 0, 100).empty());
}

TEST(ParseCheckTest, ACopyFromBeyondTheWritersChainWalkBreaksReach)
{
    // "abcZ", then "abc" with other fourth bytes: every one lies in the chain of "abc".
    for (const int others : {100, 200}) {
        std::string text = "abcZ";
        for (int i = 0; i < others; ++i)
            text += std::string("abc") + static_cast<char>('a' + i % 20);
        const auto distance = static_cast<std::uint32_t>(text.size());
        std::vector<ParseCheck::Rule> rules;
        for (const ParseCheck::Break& b : Feed(text, {C(4, distance)}, 128))
            rules.push_back(b.rule);
        // Past 128 places nearer, a writer that walks 128 of them never reaches the copy's source.
        EXPECT_EQ(rules, others > 128 ? std::vector{ParseCheck::Reach} : std::vector<ParseCheck::Rule>{})
            << others;
    }
}

} // namespace
} // namespace cindervale::unpack::testing
