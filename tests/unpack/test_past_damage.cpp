// The search past damage against the intact part: every byte it hands over as known must be the
// intact part's byte at that place, for holes of every size and place, random or zeroed, with
// the part's size known or not; the output before the damage is trusted no further than where
// the damage began. Parts written by LibreOffice (the fixtures) and by zlib itself.
#include "HoleCheck.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace cindervale::unpack::testing {
namespace {

const std::string kData = CINDERVALE_UNPACK_DATA;

// The seeds of the random holes. The checked build, which looks for memory faults rather than
// wrong bytes and runs many times slower, takes one seed of each case.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kSeeds[] = {1};
#else
constexpr unsigned kSeeds[] = {0, 1, 2};
#endif

// A ledger's shared strings of our own.
std::string LedgerStrings()
{
    static const char* const kWords[] = {"brass", "hinge", "replaced", "restored", "in", "Gdańsk", "Łódź",
                                         "rivet", "oaken", "for",      "東京",     "LX", "trued"};
    std::mt19937 random(7);
    std::string xml = "<?xml version=\"1.0\"?><sst xmlns=\"http://example.org/s\">";
    for (int i = 0; i < 2000; ++i) {
        xml += "<si><t>LX-" + std::to_string(4100 + i) + "</t></si><si><t>";
        for (int w = 0; w < 5; ++w)
            xml += std::string(w ? " " : "") + kWords[random() % std::size(kWords)];
        xml += "</t></si>";
    }
    return xml + "</sst>";
}

Part ZlibPart(int level)
{
    return DeflatedPart("zlib level " + std::to_string(level), LedgerStrings(), PartKind::SharedStrings,
                        level);
}

TEST(PastDamageTest, EveryByteHandedOverAsKnownIsTheIntactPartsByte)
{
    const Part parts[] = {ZipPart(kData + "/ledger.xlsx", "xl/sharedStrings.xml", PartKind::SharedStrings),
                          ZipPart(kData + "/ledger.ods", "content.xml", PartKind::OpenDocument), ZlibPart(6),
                          ZlibPart(9)};
    for (const Part& part : parts) {
        ASSERT_FALSE(part.data.empty()) << part.name;
        std::uint64_t known = 0;
        for (const std::size_t size : {std::size_t{64}, std::size_t{512}, std::size_t{4096}}) {
            if (size * 4 > part.data.size())
                continue;
            for (const double at : {0.2, 0.5, 0.8}) {
                for (const unsigned seed : kSeeds) {
                    // The part's size places the output after a restart; without it, the stretches
                    // must fit somewhere as a whole.
                    for (const bool sized : {true, false}) {
                        if (!sized && seed != 1)
                            continue;
                        const Outcome outcome = DecodeWithHoles(part, {{at, size, seed}}, sized);
                        const std::string hole = part.name + ": " + std::to_string(size) + " bytes at " +
                                                 std::to_string(at) + ", seed " + std::to_string(seed) +
                                                 (sized ? "" : ", size unknown");
                        EXPECT_EQ(outcome.wrong, 0u) << hole;
                        EXPECT_FALSE(outcome.prefixTrustedTooFar) << hole;
                        known += outcome.known;
                    }
                }
            }
        }
        // The search still reads past holes: over all of them, more than half the part's size.
        // The checked build tries fewer seeds at each place (one with the size known, one
        // without, of the full four), so its floor shrinks with them.
        constexpr std::uint64_t kFullHolesAtAPlace = 4;
        const std::uint64_t holesAtAPlace = std::size(kSeeds) + 1;
        EXPECT_GT(2 * known * kFullHolesAtAPlace, part.intact.size() * holesAtAPlace) << part.name;
    }
}

TEST(PastDamageTest, TwoHolesInOnePart)
{
    const Part part = ZlibPart(6);
    for (const unsigned seed : kSeeds) {
        for (const auto& [first, second] :
             {std::pair{0.2, 0.5}, std::pair{0.4, 0.45}, std::pair{0.6, 0.62}}) {
            const Outcome outcome =
                DecodeWithHoles(part, {{first, 512, seed}, {second, 512, seed + 7}}, true);
            EXPECT_EQ(outcome.wrong, 0u) << first << " and " << second << ", seed " << seed;
            EXPECT_FALSE(outcome.prefixTrustedTooFar) << first << " and " << second << ", seed " << seed;
        }
    }
}

// A writer that does not keep zlib's rules (zlib's own fastest level matches greedily) gets no
// restart: nothing after the hole could be told apart from damage decoded in step.
TEST(PastDamageTest, NoRestartForAWriterThatBreaksTheRules)
{
    const Part part = ZlibPart(1);
    for (const double at : {0.3, 0.6}) {
        const Outcome outcome = DecodeWithHoles(part, {{at, 512, 5}}, true);
        EXPECT_EQ(outcome.known, 0u) << at;
    }
}

} // namespace
} // namespace cindervale::unpack::testing
