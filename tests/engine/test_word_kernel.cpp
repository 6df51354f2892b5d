// The fast kernel against the reference composition (ReadFileText's conversion ->
// KeepAlphanumeric -> the space collapse -> SplitWords) over many generated inputs, for every
// variant this machine runs, whole and fed piece by piece.
#include "EngineTestSupport.h"

#include "ReadFileText.h"
#include "RecoveredWords.h"
#include "Sieve.h"
#include "SpaceCollapse.h"
#include "SplitWords.h"
#include "WordKernel.h"
#include "WordSieve.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace cindervale::testing {
namespace {

struct Variant
{
    const char* name;
    kernel::ChunkFunction chunk;
};

std::vector<Variant> Variants()
{
    std::vector<Variant> variants = {{"scalar", &kernel::ChunkScalar}};
#if defined(__SSE2__)
    variants.push_back({"sse2", &kernel::ChunkSse2});
#endif
#if defined(CINDERVALE_KERNEL_SSSE3)
    if (kernel::HasSsse3())
        variants.push_back({"ssse3", &kernel::ChunkSsse3});
#endif
#if defined(CINDERVALE_KERNEL_AVX2)
    if (kernel::HasAvx2())
        variants.push_back({"avx2", &kernel::ChunkAvx2});
#endif
#if defined(CINDERVALE_KERNEL_AVX512BW)
    if (kernel::HasAvx512Bw())
        variants.push_back({"avx512bw", &kernel::ChunkAvx512Bw});
#endif
#if defined(CINDERVALE_KERNEL_AVX512)
    if (kernel::HasAvx512())
        variants.push_back({"avx512", &kernel::ChunkAvx512});
#endif
    return variants;
}

// The words of the reference, joined by one space.
std::string ReferenceText(const Bytes& bytes, std::size_t& words)
{
    RecordingReporter reporter;
    std::u16string text = KeepAlphanumeric(ConvertFileBytes(bytes));
    text = RemoveAllSpacesExceptForSingleSpaceBetweenWords(text, reporter);
    const std::vector<std::u16string> split = SplitWords(text);
    words = split.size();
    std::string joined;
    for (const std::u16string& word : split) {
        if (!joined.empty())
            joined.push_back(' ');
        joined += Utf8Of(word);
    }
    return joined;
}

std::string Describe(const Bytes& bytes)
{
    std::string out;
    char hex[4];
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 48); ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        out += hex;
    }
    if (bytes.size() > 48)
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

// Every variant, whole and in pieces, must give the reference's words. Returns false at the
// first difference (reported), so a broken kernel does not flood the log.
bool MatchesReference(const Bytes& bytes, std::mt19937_64& random)
{
    std::size_t expectedWords = 0;
    const std::string expected = ReferenceText(bytes, expectedWords);
    for (const Variant& variant : Variants()) {
        Bytes work = bytes;
        const SievedWords sieved = kernel::SieveWith(variant.chunk, work.data(), work.size());
        const std::string actual(reinterpret_cast<const char*>(work.data()), sieved.length);
        if (actual != expected || sieved.words != expectedWords) {
            ADD_FAILURE() << variant.name << " differs on " << Describe(bytes) << "\n  expected: \""
                          << expected << "\" (" << expectedWords << " words)\n  actual:   \"" << actual
                          << "\" (" << sieved.words << " words)";
            return false;
        }
    }
    // Piece by piece, each piece put where the sieve asks for it, as the file reader does.
    Bytes buffer(bytes.size());
    const TextLayout layout = DetectLayout(bytes.data(), bytes.size());
    WordSieve sieve(buffer.data(), layout);
    std::size_t fed = 0;
    while (fed < bytes.size()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - fed, 1 + random() % 40);
        unsigned char* at = sieve.nextInput();
        if (at + (bytes.size() - fed) > buffer.data() + buffer.size()) {
            ADD_FAILURE() << "the sieve asks for input past the buffer on " << Describe(bytes);
            return false;
        }
        std::memcpy(at, bytes.data() + fed, piece);
        sieve.feed(piece);
        fed += piece;
    }
    const SievedWords sieved = sieve.finish();
    const std::string actual(reinterpret_cast<const char*>(buffer.data()), sieved.length);
    if (actual != expected || sieved.words != expectedWords) {
        ADD_FAILURE() << "pieces differ on " << Describe(bytes) << "\n  expected: \"" << expected
                      << "\"\n  actual:   \"" << actual << "\"";
        return false;
    }
    return true;
}

Bytes Utf16(const std::u16string& text, bool bigEndian, bool mark)
{
    Bytes bytes;
    const auto put = [&](char16_t unit) {
        const auto high = static_cast<unsigned char>(unit >> 8);
        const auto low = static_cast<unsigned char>(unit & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    };
    if (mark)
        put(0xFEFF);
    for (const char16_t unit : text)
        put(unit);
    return bytes;
}

class WordKernelTest : public ::testing::Test
{
protected:
    std::mt19937_64 m_random{20210831};
};

TEST_F(WordKernelTest, EveryShortInputOverMarksSpacesAndLetters)
{
    // Every file of 0 to 5 bytes over an alphabet that makes marks, spaces, letters, NULs and
    // dropped characters in every order.
    const unsigned char alphabet[] = {0x00, 0x20, 0x41, 0x7A, 0xFE, 0xFF, 0x2C};
    const std::size_t symbols = sizeof alphabet;
    for (std::size_t length = 0; length <= 5; ++length) {
        std::size_t combinations = 1;
        for (std::size_t i = 0; i < length; ++i)
            combinations *= symbols;
        for (std::size_t n = 0; n < combinations; ++n) {
            Bytes bytes;
            for (std::size_t i = 0, rest = n; i < length; ++i, rest /= symbols)
                bytes.push_back(alphabet[rest % symbols]);
            ASSERT_TRUE(MatchesReference(bytes, m_random));
        }
    }
}

TEST_F(WordKernelTest, MarkAndLengthCombinations)
{
    // Each mark (and near misses) with lengths around the block sizes, odd and even.
    const Bytes heads[] = {{0xFF, 0xFE}, {0xFE, 0xFF}, {0xFF, 0xFF},
                           {0xFE, 0xFE}, {0x41, 0x00}, {0x00, 0x41}};
    for (const Bytes& head : heads) {
        for (std::size_t length : {2,  3,  4,  5,  6,  7,  15,  16,  17,  18,  31,  32,  33, 34,
                                   35, 36, 63, 64, 65, 66, 100, 127, 128, 129, 130, 131, 132}) {
            for (int fill = 0; fill < 4; ++fill) {
                Bytes bytes = head;
                while (bytes.size() < length) {
                    switch (fill) {
                    case 0:
                        bytes.push_back(bytes.size() % 2 == 0 ? 'w' : 0x00);
                        break; // LE text
                    case 1:
                        bytes.push_back(bytes.size() % 2 == 0 ? 0x00 : 'w');
                        break; // BE text
                    case 2:
                        bytes.push_back(bytes.size() % 5 == 0 ? ' ' : 'k');
                        break; // ANSI words
                    default:
                        bytes.push_back(static_cast<unsigned char>(m_random()));
                        break;
                    }
                }
                bytes.resize(length);
                ASSERT_TRUE(MatchesReference(bytes, m_random));
            }
        }
    }
}

TEST_F(WordKernelTest, RandomBytes)
{
    // Uniform bytes, and bytes drawn mostly from the characters that matter to the collapse.
    const unsigned char interesting[] = {' ',  ' ',  ' ',  'a', 'Z',  '5', 0x00,
                                         0xFF, 0xFE, '\n', ',', 0xA0, 0x80};
    for (int round = 0; round < 3000; ++round) {
        const std::size_t length = m_random() % 300;
        Bytes bytes(length);
        const bool uniform = round % 2 == 0;
        for (auto& b : bytes)
            b = uniform ? static_cast<unsigned char>(m_random())
                        : interesting[m_random() % sizeof interesting];
        if (round % 7 == 0 && length >= 2) { // a mark in front now and then
            bytes[0] = round % 14 == 0 ? 0xFF : 0xFE;
            bytes[1] = round % 14 == 0 ? 0xFE : 0xFF;
        }
        ASSERT_TRUE(MatchesReference(bytes, m_random));
    }
}

TEST_F(WordKernelTest, Utf16TextWithAndWithoutMark)
{
    // Units whose low byte is a letter, digit or space but whose high byte is not zero are not
    // ASCII and must be dropped; U+0000 units and real spaces must behave as in the reference.
    const char16_t units[] = {u'a',   u'B',   u'7',   u' ',   u' ',   0x0000, 0x0141, 0x0161, 0x2020,
                              0x4100, 0xFF41, 0xD83D, 0xDE00, 0x00E9, u',',   0x0120, 0x2000};
    for (int round = 0; round < 1500; ++round) {
        std::u16string text;
        const std::size_t length = m_random() % 120;
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(units[m_random() % (sizeof units / sizeof units[0])]);
        const bool bigEndian = round % 2 == 0;
        const bool mark = round % 3 != 0;
        ASSERT_TRUE(MatchesReference(Utf16(text, bigEndian, mark), m_random));
    }
}

TEST_F(WordKernelTest, LongRunsAcrossBlockBoundaries)
{
    for (std::size_t before : {0, 1, 15, 16, 17, 33, 63, 64, 65}) {
        for (std::size_t run : {1, 2, 15, 16, 17, 31, 32, 63, 64, 65, 1000}) {
            for (const char filler : {' ', '\0', '!'}) {
                std::string text(before, 'x');
                text += std::string(run, filler);
                text += "word";
                text += std::string(run, filler);
                text += std::string(run, ' ');
                ASSERT_TRUE(MatchesReference(BytesOf(text), m_random));
                // The same text as UTF-16 with a mark, both orders.
                std::u16string wide(text.begin(), text.end());
                ASSERT_TRUE(MatchesReference(Utf16(wide, false, true), m_random));
                ASSERT_TRUE(MatchesReference(Utf16(wide, true, true), m_random));
            }
        }
    }
}

TEST_F(WordKernelTest, OneChangeAtEachPositionOfTwoWideBlocks)
{
    // The 64-character variants split a block's keep mask into quarters and store a block kept
    // whole in one piece: one character at each position of the first 140 (two blocks and more)
    // hits each quarter's edges, the block's last bit and the carry into the next block.
    constexpr std::size_t kLength = 140;
    for (std::size_t at = 0; at < kLength; ++at) {
        std::string oneDropped(kLength, 'a'); // every other block kept whole
        oneDropped[at] = ',';
        std::string onePair(kLength, ','); // one word and its space amid dropped characters
        onePair[at] = 'a';
        if (at + 1 < kLength)
            onePair[at + 1] = ' ';
        std::string spaceRun(kLength, ' '); // a run of spaces from at across the edges, then a word
        std::fill(spaceRun.begin(), spaceRun.begin() + static_cast<std::ptrdiff_t>(at), 'a');
        spaceRun += 'b';
        for (const std::string& text : {oneDropped, onePair, spaceRun}) {
            ASSERT_TRUE(MatchesReference(BytesOf(text), m_random));
            const std::u16string wide(text.begin(), text.end());
            ASSERT_TRUE(MatchesReference(Utf16(wide, false, true), m_random));
            ASSERT_TRUE(MatchesReference(Utf16(wide, true, true), m_random));
        }
    }
}

TEST_F(WordKernelTest, LargeMixedInput)
{
    Bytes bytes;
    while (bytes.size() < (std::size_t{1} << 20)) {
        const auto kind = m_random() % 4;
        const std::size_t length = 1 + m_random() % 200;
        for (std::size_t i = 0; i < length; ++i) {
            switch (kind) {
            case 0:
                bytes.push_back(i % 7 == 6 ? ' ' : static_cast<unsigned char>('a' + m_random() % 26));
                break;
            case 1:
                bytes.push_back(0);
                break;
            case 2:
                bytes.push_back(static_cast<unsigned char>(m_random()));
                break;
            default:
                bytes.push_back(i % 2 == 0 ? static_cast<unsigned char>('A' + m_random() % 26) : 0);
                break;
            }
        }
    }
    ASSERT_TRUE(MatchesReference(bytes, m_random));
}

TEST(RecoveredWordsTest, GivesEachWordInOrder)
{
    RecoveredWords words(platform::FileBuffer{});
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(words.text(), "");
    int calls = 0;
    words.forEachWord([&](std::string_view) { ++calls; });
    EXPECT_EQ(calls, 0);

    const std::string text = "  Hello,  world!\r\n 42  ";
    platform::FileBuffer buffer = platform::FileBuffer::Allocate(text.size());
    std::memcpy(buffer.data(), text.data(), text.size());
    RecoveredWords recovered(std::move(buffer));
    EXPECT_EQ(recovered.text(), "Hello world 42");
    EXPECT_EQ(recovered.wordCount(), 3u);
    std::vector<std::string> seen;
    recovered.forEachWord([&](std::string_view word) { seen.emplace_back(word); });
    EXPECT_EQ(seen, (std::vector<std::string>{"Hello", "world", "42"}));
}

} // namespace
} // namespace cindervale::testing
