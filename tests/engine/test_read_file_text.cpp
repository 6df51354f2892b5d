// ReadFileText: the byte-order mark rule, the Windows-1252 conversion, the failures it passes
// on unchanged, and the file numbers and files it never keeps.
#include "EngineTestSupport.h"

#include "FileReader.h"
#include "ReadFileText.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace cindervale::testing {
namespace {

using platform::FileNumber;

// Counts the entries of /proc/self/fd, which is Linux only; the count includes the descriptor the
// iteration itself holds, the same on every call, so two counts can be compared.
std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class ReadFileTextTest : public TempDirTest
{};

struct ConversionCase
{
    const char* name;
    Bytes bytes;
    std::u16string text;
};

TEST_F(ReadFileTextTest, ConvertsAsTheMarkAndTheLengthSay)
{
    // The cases pin the mark rule: a leading FF FE or FE FF is dropped and the rest read as 2-byte
    // units only when the length is even and at least one unit follows. Otherwise each byte
    // becomes one Windows-1252 character. For example, FF FE 41 00 gives "A", but FF FE alone or
    // FF FE 41 00 42 keeps every byte as a character.
    const std::vector<ConversionCase> cases = {
        {"empty", {}, u""},
        {"lone little-endian mark is too short", {0xFF, 0xFE}, u"\u00FF\u00FE"},
        {"little-endian A", {0xFF, 0xFE, 0x41, 0x00}, u"A"},
        {"big-endian A", {0xFE, 0xFF, 0x00, 0x41}, u"A"},
        {"odd length ignores the mark",
         {0xFF, 0xFE, 0x41, 0x00, 0x42},
         std::u16string(u"\u00FF\u00FE"
                        u"A\0B",
                        5)},
        {"UTF-16 without mark is byte by byte", BytesOf(std::string_view("H\0i\0", 4)),
         std::u16string(u"H\0i\0", 4)},
        {"big-endian swaps the last pair too", {0xFE, 0xFF, 0x12, 0x34, 0x00, 0x42}, u"\u1234B"},
        {"little-endian wide unit", {0xFF, 0xFE, 0x34, 0x12, 0x3D, 0xD8}, u"\u1234\xD83D"},
        {"a mark after the mark is a character", {0xFF, 0xFE, 0xFF, 0xFE}, u"\uFEFF"},
        {"UTF-8 mark is not recognised",
         {0xEF, 0xBB, 0xBF, 0x41},
         u"\u00EF\u00BB\u00BF"
         u"A"},
        {"Windows-1252 high half",
         {0x80, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x9F, 0xA0, 0xFF, 0x00, 0x7F},
         std::u16string(u"\u20AC\u0081\u008D\u008F\u0090\u009D\u0178\u00A0\u00FF\0\u007F", 11)},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading through the file must give exactly what converting the same bytes in memory
        // gives, so the file path adds no conversion of its own.
        EXPECT_EQ(ReadFileText(writeFile("case.bin", c.bytes)), c.text);
        EXPECT_EQ(ConvertFileBytes(c.bytes), c.text);
    }
}

TEST_F(ReadFileTextTest, EveryByteOfTheCodePageBecomesOneCharacter)
{
    Bytes all;
    for (int b = 1; b < 256; ++b) // starts at 1 so no mark can form
        all.push_back(static_cast<unsigned char>(b));
    const std::u16string text = ReadFileText(writeFile("all.bin", all));
    ASSERT_EQ(text.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Only 0x80 to 0x9F differ from Latin-1 in this code page; some of them map to themselves
        // and some far higher, so the check asks only that none falls into ASCII.
        if (all[i] < 0x80 || all[i] > 0x9F)
            EXPECT_EQ(text[i], all[i]) << "byte " << int(all[i]);
        else
            EXPECT_GE(text[i], 0x80) << "byte " << int(all[i]) << " must not become ASCII";
    }
}

TEST_F(ReadFileTextTest, FailuresArePassedOnWithAllFiveFields)
{
    const std::string locked = writeFile("open-in-spreadsheet.xlsx", "workbook");
    // A second descriptor takes an exclusive non-blocking flock, so the file is held by a writer
    // while the cases run; it is released by the close at the end.
    const int writer = ::open(locked.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

    const struct
    {
        const char* name;
        std::string path;
        int number;
    } cases[] = {
        {"missing file", path("missing.xls"), kFileNotFound},
        {"missing folder", path("no-such-folder/book.xls"), kPathNotFound},
        {"empty path", "", kFileNotFound},
        {"folder", dir().string(), kPathFileAccessError},
        {"locked by a writer", locked, kPermissionDenied},
    };
    // Counted after writer is open, so that descriptor is part of the baseline every case is
    // compared with.
    const std::size_t descriptors = OpenDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The raised failure must equal MakeFailure of the number in all five fields, so
        // ReadFileText adds nothing to what the runtime builds.
        ExpectSameFailure(FailureOf([&] { ReadFileText(c.path); }), MakeFailure(c.number));
        EXPECT_EQ(OpenDescriptors(), descriptors) << "the file is closed on the way out";
    }
    EXPECT_FALSE(std::filesystem::exists(path("missing.xls"))) << "nothing is created";
    ::close(writer);
}

TEST_F(ReadFileTextTest, KeepsNoFileNumberAndNoFileOpen)
{
    const std::string file = writeFile("words.txt", "alpha beta");
    const std::size_t descriptors = OpenDescriptors();
    // Each call takes and should give back a file number, on success and on failure alike; a
    // number kept by any call would use up both ranges long before 600 calls.
    for (int i = 0; i < 600; ++i) { // more calls than there are numbers
        ASSERT_EQ(ReadFileText(file), u"alpha beta");
        EXPECT_EQ(FailureOf([&] { ReadFileText(path("gone.txt")); }).number, kFileNotFound);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(FileNumber::TakeNormal().value(), 1);
}

// Every normal number stays held in normal until the test ends, so each read below has to take its
// number from the upper range.
TEST_F(ReadFileTextTest, ExhaustedNormalRangeFallsBackToTheUpperRange)
{
    const std::string file = writeFile("words.txt", "still readable");
    std::vector<FileNumber> normal;
    for (int i = FileNumber::kNormalFirst; i <= FileNumber::kNormalLast; ++i)
        normal.push_back(FileNumber::TakeNormal());
    EXPECT_EQ(ReadFileText(file), u"still readable");
    // The fallback does not stop the not-found failure either.
    EXPECT_EQ(FailureOf([&] { ReadFileText(path("gone.txt")); }).number, kFileNotFound);

    std::vector<FileNumber> upper;
    for (int i = FileNumber::kUpperFirst; i <= FileNumber::kUpperLast; ++i)
        upper.push_back(FileNumber::TakeUpper());
    // With both ranges held, the read has no number left and must raise the runtime's
    // kTooManyFiles failure unchanged.
    ExpectSameFailure(FailureOf([&] { ReadFileText(file); }), MakeFailure(kTooManyFiles));

    // Dropping the last upper number frees kUpperLast only, so the read after it can succeed on
    // just that one number.
    upper.pop_back();
    EXPECT_EQ(ReadFileText(file), u"still readable");
    EXPECT_EQ(FileNumber::TakeUpper().value(), FileNumber::kUpperLast) << "the upper number was given back";
}

TEST_F(ReadFileTextTest, ReadFileBytesGivesTheBytesAsTheyAre)
{
    // A big-endian mark with an odd length: ReadFileBytes must neither strip the mark nor convert,
    // giving all five bytes.
    const Bytes bytes = {0xFE, 0xFF, 0x00, 0x41, 0x00};
    const platform::FileBuffer buffer = ReadFileBytes(writeFile("raw.bin", bytes));
    ASSERT_EQ(buffer.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.data()));
    EXPECT_TRUE(ReadFileBytes(writeFile("empty.bin", Bytes{})).empty());
}

} // namespace
} // namespace cindervale::testing
