// RecoverFileWords on real files: the reference's words, read in pieces for large files, and
// exactly the failures ReadFileText raises.
#include "EngineTestSupport.h"

#include "FileReader.h"
#include "KernelChoice.h"
#include "ReadFileText.h"
#include "RecoverFileWords.h"
#include "Sieve.h"
#include "SpaceCollapse.h"
#include "SplitWords.h"
#include "WordKernel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <vector>

namespace cindervale::testing {
namespace {

// Expected words by the slow path: the whole file as text, then KeepAlphanumeric, the space
// collapse and SplitWords. Collapse failures go to the reporter instead of being raised, and
// Utf8Of fails the test if a word holds a non-ASCII unit.
std::vector<std::string> ReferenceWords(const std::string& path)
{
    RecordingReporter reporter;
    std::u16string text = KeepAlphanumeric(ReadFileText(path));
    text = RemoveAllSpacesExceptForSingleSpaceBetweenWords(text, reporter);
    std::vector<std::string> words;
    for (const std::u16string& word : SplitWords(text))
        words.push_back(Utf8Of(word));
    return words;
}

// Words from the recovery under test; it also checks that wordCount agrees with the number of
// words forEachWord visits.
std::vector<std::string> FastWords(const std::string& path)
{
    const RecoveredWords recovered = RecoverFileWords(path);
    std::vector<std::string> words;
    recovered.forEachWord([&](std::string_view word) { words.emplace_back(word); });
    EXPECT_EQ(recovered.wordCount(), words.size());
    return words;
}

class RecoverFileWordsTest : public TempDirTest
{};

TEST_F(RecoverFileWordsTest, SmallFilesGiveTheReferenceWords)
{
    // Covers empty, punctuation, a newline, a lone mark, marks of both orders, an odd length after
    // a mark, 2-byte text without a mark, and spaces only.
    const std::vector<Bytes> files = {
        {},
        BytesOf("Hello, world!"),
        BytesOf("one\ntwo"),
        {0xFF, 0xFE},
        {0xFF, 0xFE, 'A', 0x00},
        {0xFE, 0xFF, 0x00, 'A', 0x00, ' ', 0x01, 'B', 0x00, 'C'},
        {0xFF, 0xFE, 'A', 0x00, 'B'},
        BytesOf(std::string_view("W\0o\0r\0d\0 \0t\0w\0o\0", 16)),
        BytesOf("   "),
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string file = writeFile("small.bin", files[i]);
        EXPECT_EQ(FastWords(file), ReferenceWords(file)) << "file " << i;
    }
}

TEST_F(RecoverFileWordsTest, LargeFilesReadInPiecesGiveTheReferenceWords)
{
    // A fixed seed keeps the generated files the same on every run.
    std::mt19937_64 random(7);
    // Sizes beyond the read piece, odd and even, as ANSI and as UTF-16 in both orders; the last
    // one large enough for a buffer of pages of its own.
    for (const std::size_t size : {std::size_t{262144} + 1, std::size_t{3} * 262144 + 10,
                                   std::size_t{1000001}, std::size_t{9} * 262144 + 3}) {
        for (const int layout : {0, 1, 2}) {
            Bytes bytes;
            if (layout == 1)
                bytes = {0xFF, 0xFE};
            if (layout == 2)
                bytes = {0xFE, 0xFF};
            while (bytes.size() < size) {
                const auto r = random() % 100;
                // About 60% letters, 15% spaces, 10% zero bytes and 15% random bytes, so words are
                // broken by separators of every kind.
                const unsigned char c = r < 60   ? static_cast<unsigned char>('a' + r % 26)
                                        : r < 75 ? ' '
                                        : r < 85 ? 0
                                                 : static_cast<unsigned char>(random());
                // Roughly one unit in nine gets a high byte of 0x01, making it a 2-byte unit that
                // is not a letter; for layout 0 the value is not used.
                const unsigned char high = r % 9 == 0 ? 0x01 : 0x00;
                if (layout == 2)
                    bytes.push_back(high);
                bytes.push_back(c);
                if (layout == 1)
                    bytes.push_back(high);
            }
            // The 2-byte layouts push two bytes at a time after the mark and can overshoot an odd
            // size by one, so they are cut to an even length, which keeps the mark honoured. For
            // example, 262145 stops at 262146 and is cut to 262144.
            bytes.resize(layout == 0 ? size : size & ~std::size_t{1});
            const std::string file = writeFile("large.bin", bytes);
            SCOPED_TRACE(::testing::Message() << "size " << bytes.size() << " layout " << layout);
            const std::vector<std::string> fast = FastWords(file);
            // Guards against the comparison passing on two empty lists.
            EXPECT_FALSE(fast.empty());
            EXPECT_EQ(fast, ReferenceWords(file));
        }
    }
}

// Words, spaces and bytes that are neither, as a damaged file holds them (no byte-order mark).
Bytes MixedBytes(std::size_t size, std::mt19937_64& random)
{
    // About 70% letters, 15% spaces and 15% random bytes.
    Bytes bytes(size);
    for (unsigned char& c : bytes) {
        const auto r = random() % 100;
        c = r < 70   ? static_cast<unsigned char>('a' + r % 26)
            : r < 85 ? ' '
                     : static_cast<unsigned char>(random());
    }
    // A first byte of FE or FF could begin a mark, so it is replaced; files shorter than two bytes
    // cannot hold a mark and are left as they are.
    if (bytes.size() >= 2 && bytes[0] >= 0xFE)
        bytes[0] = 'x';
    return bytes;
}

// A file is read as it was when opened: bytes added while it is read are not, a file cut short
// gives the words of what is left, and a stop between two pieces gives no words; for small files
// and for those large enough for a buffer of pages of its own.
TEST_F(RecoverFileWordsTest, FilesThatChangeOrStopWhileReadGiveTheWordsReadBeforeIt)
{
    enum class Change
    {
        Grows,
        Shrinks,
        Stops,
    };
    std::mt19937_64 random(11);
    // One file just over one 256 KiB piece, cut to just over one piece, and one of 3 MiB, cut to 2
    // MiB, large enough for a buffer of pages of its own.
    for (const auto& [size, cut] :
         {std::pair<std::size_t, std::size_t>{300000, 270000},
          std::pair<std::size_t, std::size_t>{std::size_t{3} << 20, std::size_t{2} << 20}}) {
        for (const Change change : {Change::Grows, Change::Shrinks, Change::Stops}) {
            SCOPED_TRACE(::testing::Message() << "size " << size << ", change " << static_cast<int>(change));
            const Bytes bytes = MixedBytes(size, random);
            const std::string file = writeFile("changing.bin", bytes);
            int questions = 0;
            // The callback is asked between pieces; only its first call changes the file, and
            // returning false asks the recovery to stop with no words.
            const std::optional<RecoveredWords> words = RecoverFileWords(file, [&] {
                if (++questions == 1) {
                    if (change == Change::Grows) {
                        // The appended text comes after the file was opened, so the expected bytes
                        // below are the original ones only.
                        std::ofstream(file, std::ios::binary | std::ios::app) << " added words";
                    } else if (change == Change::Shrinks) {
                        std::filesystem::resize_file(file, cut);
                    }
                }
                return change != Change::Stops;
            });
            // One question after each piece but the last; pieces are 256 KiB.
            const auto pieces = [](std::size_t bytes) { return int((bytes + 262143) / 262144); };
            EXPECT_EQ(questions, change == Change::Stops     ? 1
                                 : change == Change::Shrinks ? pieces(cut)
                                                             : pieces(size) - 1);
            if (change == Change::Stops) {
                EXPECT_FALSE(words.has_value());
                continue;
            }
            ASSERT_TRUE(words.has_value());
            // What the recovery should have seen: the first cut bytes after a shrink, otherwise
            // the whole original file.
            const Bytes expected(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                    change == Change::Shrinks ? cut : size));
            std::vector<std::string> got;
            words->forEachWord([&](std::string_view word) { got.emplace_back(word); });
            // The reference runs on a separate file holding exactly those bytes, so both sides
            // read the same content.
            EXPECT_EQ(got, ReferenceWords(writeFile("expected.bin", expected)));
        }
    }
}

// Files with no word at all, small and large, as bytes and as 2-byte text.
TEST_F(RecoverFileWordsTest, FilesOfOnlySeparatorsGiveNoWords)
{
    for (const std::size_t size : {std::size_t{5}, std::size_t{3} << 20}) {
        // Only spaces and one '!', which is not alphanumeric, so no word can form.
        Bytes spaces(size, ' ');
        spaces[size / 2] = '!';
        Bytes wide = {0xFF, 0xFE};
        // A little-endian mark, then pairs of a space and the unit 01 00, repeated until the file
        // is at least size + 2 bytes; the length stays even, so the mark is honoured.
        while (wide.size() < size + 2)
            wide.insert(wide.end(), {' ', 0x00, 0x01, 0x00});
        for (const Bytes& bytes : {spaces, wide}) {
            const RecoveredWords words = RecoverFileWords(writeFile("separators.bin", bytes));
            EXPECT_TRUE(words.empty()) << "size " << bytes.size();
            // No word must also mean no stray separator in the text.
            EXPECT_EQ(words.text(), "");
        }
    }
}

TEST_F(RecoverFileWordsTest, FailsExactlyAsReadFileTextFails)
{
    const std::string locked = writeFile("locked.xls", "workbook");
    const int writer = ::open(locked.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    // The same paths as the ReadFileText failure test; the reference failure is taken per path, so
    // the recovery must match whatever ReadFileText raises, in all five fields.
    for (const std::string& path :
         {path("missing.xls"), path("missing-folder/book.xls"), std::string(), dir().string(), locked}) {
        SCOPED_TRACE(path);
        const Failure reference = FailureOf([&] { ReadFileText(path); });
        ExpectSameFailure(FailureOf([&] { RecoverFileWords(path); }), reference);
    }
    ::close(writer);
}

// Every normal number stays held in normal, so the recovery must take an upper number; the double
// space still collapses to one.
TEST_F(RecoverFileWordsTest, ExhaustedNormalRangeFallsBackToTheUpperRange)
{
    const std::string file = writeFile("words.txt", "alpha  beta");
    std::vector<platform::FileNumber> normal;
    for (int i = platform::FileNumber::kNormalFirst; i <= platform::FileNumber::kNormalLast; ++i)
        normal.push_back(platform::FileNumber::TakeNormal());
    EXPECT_EQ(RecoverFileWords(file).text(), "alpha beta");
}

// Run once per kernel variant with CINDERVALE_KERNEL set: the setting must reach the kernel the
// recovery uses, or every run would test the same one.
TEST(RecoverFileWords, TheKernelIsTheVariantTheSettingNames)
{
    const char* const setting = std::getenv("CINDERVALE_KERNEL");
    // Without the setting there is no variant to check, so the test is skipped and not failed.
    if (setting == nullptr || *setting == '\0')
        GTEST_SKIP() << "CINDERVALE_KERNEL is not set";
    const std::optional<kernel::Level> named = kernel::LevelNamed(setting);
    ASSERT_TRUE(named.has_value()) << setting;
    EXPECT_EQ(kernel::ChosenLevel(), *named);
    // Starts at the scalar kernel, and each SIMD variant is considered only when it is built in; a
    // named variant that is not built leaves the expected kernel scalar.
    kernel::ChunkFunction expected = &kernel::ChunkScalar;
#if defined(__SSE2__)
    if (*named == kernel::Level::Sse2)
        expected = &kernel::ChunkSse2;
#endif
#if defined(CINDERVALE_KERNEL_SSSE3)
    if (*named == kernel::Level::Ssse3)
        expected = &kernel::ChunkSsse3;
#endif
#if defined(CINDERVALE_KERNEL_AVX2)
    if (*named == kernel::Level::Avx2)
        expected = &kernel::ChunkAvx2;
#endif
#if defined(CINDERVALE_KERNEL_AVX512BW)
    if (*named == kernel::Level::Avx512Bw)
        expected = &kernel::ChunkAvx512Bw;
#endif
#if defined(CINDERVALE_KERNEL_AVX512)
    if (*named == kernel::Level::Avx512)
        expected = &kernel::ChunkAvx512;
#endif
    EXPECT_EQ(kernel::BestChunk(), expected);
}

} // namespace
} // namespace cindervale::testing
