// The search past damage against the intact part: every byte it hands over as known must be the
// intact part's byte at that place, for holes of every size and place, random or zeroed, with
// the part's size known or not; the output before the damage is trusted no further than where
// the damage began. Parts written by LibreOffice (the fixtures) and by zlib itself.
#include "HoleCheck.h"
#include "RecoverWorkbookWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <span>
#include <string>

namespace cindervale::unpack::testing {
namespace {

const std::string kData = CINDERVALE_UNPACK_DATA;

// The seeds of the random holes. The checked build, which looks for memory faults rather than
// wrong bytes and runs many times slower, takes one seed of each case.
#if defined(CINDERVALE_CHECKED_BUILD)
constexpr unsigned kSeeds[] = {1};
constexpr unsigned kFills[] = {1};
constexpr std::size_t kInferredHoleSizes[] = {512};
constexpr double kInferredHolePlaces[] = {0.5};
#else
constexpr unsigned kSeeds[] = {0, 1, 2};
// Zeros and one set of random bytes.
constexpr unsigned kFills[] = {0, 1};
constexpr std::size_t kInferredHoleSizes[] = {128, 512, 4096};
constexpr double kInferredHolePlaces[] = {0.2, 0.5, 0.8};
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
                        // The known bytes alone: the inference has a test of its own below.
                        const Outcome outcome = DecodeWithHoles(part, {{at, size, seed}}, sized, false);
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

// Bytes that no decoding can know, inferred from the part's own text: every one handed over must
// be the intact part's byte at its place, over holes of every size and place, random or zeroed,
// in the strings and in a sheet of workbooks of our own that LibreOffice wrote (orders.xlsx and
// .ods: made-up words, common ones often, rare ones seldom); and the bytes decoded are the same
// with the inference as without it.
TEST(PastDamageTest, EveryInferredByteIsTheIntactPartsByte)
{
    const Part parts[] = {ZipPart(kData + "/orders.xlsx", "xl/sharedStrings.xml", PartKind::SharedStrings),
                          ZipPart(kData + "/orders.xlsx", "xl/worksheets/sheet1.xml", PartKind::Worksheet),
                          ZipPart(kData + "/orders.ods", "content.xml", PartKind::OpenDocument)};
    // The checked build looks for memory faults, not wrong bytes: one hole in one part is enough
    // there.
#if defined(CINDERVALE_CHECKED_BUILD)
    const std::span<const Part> checked(parts, 1);
#else
    const std::span<const Part> checked(parts);
#endif
    for (const Part& part : checked) {
        ASSERT_FALSE(part.data.empty()) << part.name;
        std::uint64_t inferred = 0;
        std::uint64_t unknown = 0;
        for (const std::size_t size : kInferredHoleSizes) {
            for (const double at : kInferredHolePlaces) {
                for (const unsigned seed : kFills) {
                    // Zeros at one size: a run of zeros inflates much as any bytes do.
                    if (seed == 0 && size != 512)
                        continue;
                    const Outcome outcome = DecodeWithHoles(part, {{at, size, seed}}, true);
                    const std::string hole = part.name + ": " + std::to_string(size) + " bytes at " +
                                             std::to_string(at) + ", seed " + std::to_string(seed);
                    EXPECT_EQ(outcome.wrongInferred, 0u) << hole;
                    EXPECT_EQ(outcome.wrong, 0u) << hole;
                    inferred += outcome.inferred;
                    unknown += outcome.unknown;
                    if (seed == kFills[0] && size == 512) {
                        const Outcome decodedOnly = DecodeWithHoles(part, {{at, size, seed}}, true, false);
                        EXPECT_EQ(decodedOnly.inferred, 0u) << hole;
                        EXPECT_EQ(decodedOnly.known, outcome.known) << hole;
                        EXPECT_EQ(decodedOnly.unknown, outcome.unknown + outcome.inferred) << hole;
                    }
                }
            }
        }
        std::printf("%s: %llu of %llu bytes not decoded after the holes inferred\n", part.name.c_str(),
                    static_cast<unsigned long long>(inferred),
                    static_cast<unsigned long long>(inferred + unknown));
    }
}

// What the inference is for: words of the workbook whose bytes, or the markup around them, only
// the inference knows. Random bytes over the shared strings of a workbook of our own: with the
// inference, every word of the file without it and more, and not one word the workbook does not
// hold (its cells' words, and the sheet's name).
TEST(PastDamageTest, InferredBytesGiveMoreWordsOfTheWorkbookAndNoOther)
{
    std::ifstream in(kData + "/orders.xlsx", std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Part strings = ZipPart(kData + "/orders.xlsx", "xl/sharedStrings.xml", PartKind::SharedStrings);
    const auto start = std::search(file.begin(), file.end(), strings.data.begin(), strings.data.begin() + 64);
    ASSERT_NE(start, file.end());
    std::mt19937 random(5);
    const auto at = start + static_cast<long>(strings.data.size() / 5);
    std::generate(at, at + 512, [&] { return static_cast<unsigned char>(random()); });

    std::ifstream wordList(kData + "/orders-words.txt");
    std::set<std::string> workbook((std::istream_iterator<std::string>(wordList)),
                                   std::istream_iterator<std::string>());
    workbook.insert("orders");
    const auto wordsOf = [&](bool infer) {
        UnpackBounds bounds;
        bounds.inferPastHoles = infer;
        platform::FileBuffer bytes = platform::FileBuffer::Allocate(file.size());
        std::copy(file.begin(), file.end(), bytes.data());
        std::set<std::string> words;
        RecoverWorkbookWords(std::move(bytes), bounds)->forEachWord([&](std::string_view word) {
            words.emplace(word);
        });
        return words;
    };
    const std::set<std::string> decoded = wordsOf(false);
    const std::set<std::string> inferred = wordsOf(true);
    EXPECT_TRUE(std::includes(inferred.begin(), inferred.end(), decoded.begin(), decoded.end()));
    EXPECT_GT(inferred.size(), decoded.size());
    for (const std::string& word : inferred)
        EXPECT_TRUE(workbook.contains(word)) << word;
    std::printf("%zu distinct words of %zu decoded, %zu with the inference\n", decoded.size(),
                workbook.size(), inferred.size());
}

} // namespace
} // namespace cindervale::unpack::testing
