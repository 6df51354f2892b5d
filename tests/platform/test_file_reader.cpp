// The low level of reading: the file-number table, the open with its shared lock, the whole
// read, and the failures each of them gives.
#include "EngineTestSupport.h"

#include "FileReader.h"
#include "RecoverFileWords.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cindervale::testing {
namespace {

using platform::FileBuffer;
using platform::FileNumber;
using platform::FileReader;

TEST(FileNumberTest, TakesTheLowestFreeNumberOfEachRange)
{
    FileNumber first = FileNumber::TakeNormal();
    FileNumber second = FileNumber::TakeNormal();
    EXPECT_EQ(first.value(), 1);
    EXPECT_EQ(second.value(), 2);
    first.reset();
    EXPECT_EQ(FileNumber::TakeNormal().value(), 1) << "a released number is free again";
    EXPECT_EQ(FileNumber::TakeUpper().value(), 256);
}

TEST(FileNumberTest, ExhaustedRangeFailsWithTooManyFiles)
{
    std::vector<FileNumber> held;
    for (int i = FileNumber::kNormalFirst; i <= FileNumber::kNormalLast; ++i)
        held.push_back(FileNumber::TakeNormal());
    EXPECT_EQ(held.back().value(), 255);
    ExpectSameFailure(FailureOf([] { FileNumber::TakeNormal(); }), MakeFailure(kTooManyFiles));
    EXPECT_EQ(FailureOf([] { FileNumber::TakeNormal(); }).description, "Too many files");

    // The upper range is separate and runs out the same way.
    std::vector<FileNumber> upper;
    for (int i = FileNumber::kUpperFirst; i <= FileNumber::kUpperLast; ++i)
        upper.push_back(FileNumber::TakeUpper());
    EXPECT_EQ(upper.front().value(), 256);
    EXPECT_EQ(upper.back().value(), 511);
    EXPECT_EQ(FailureOf([] { FileNumber::TakeUpper(); }).number, kTooManyFiles);

    held.pop_back(); // releases 255
    EXPECT_EQ(FileNumber::TakeNormal().value(), 255);
}

TEST(FileNumberTest, MovingKeepsOneHolder)
{
    FileNumber a = FileNumber::TakeNormal();
    const int value = a.value();
    FileNumber b = std::move(a);
    EXPECT_FALSE(a.held());
    EXPECT_EQ(b.value(), value);
    b = FileNumber(); // releases
    EXPECT_EQ(FileNumber::TakeNormal().value(), value);
}

class FileReaderTest : public TempDirTest
{};

TEST_F(FileReaderTest, ReadsEveryByteAndSizesTheFile)
{
    Bytes bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.push_back(static_cast<unsigned char>(i * 7));
    const std::string file = writeFile("data.bin", bytes);
    FileReader reader(file);
    EXPECT_EQ(reader.size(), bytes.size());
    const FileBuffer buffer = reader.readAll();
    ASSERT_EQ(buffer.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.data()));
}

TEST_F(FileReaderTest, ReadSomeGoesOnWhereTheLastReadStopped)
{
    const std::string file = writeFile("abc.txt", "abcdefg");
    FileReader reader(file);
    unsigned char piece[4] = {};
    EXPECT_EQ(reader.readSome(piece, 4), 4u);
    EXPECT_EQ(std::string(piece, piece + 4), "abcd");
    EXPECT_EQ(reader.readSome(piece, 4), 3u) << "fewer only at the end of the file";
    EXPECT_EQ(std::string(piece, piece + 3), "efg");
    EXPECT_EQ(reader.readSome(piece, 4), 0u);
}

TEST_F(FileReaderTest, OpenFailuresCarryTheRuntimeNumbers)
{
    EXPECT_EQ(FailureOf([&] { FileReader reader(path("missing.txt")); }).number, kFileNotFound);
    // A folder is refused cleanly, not read.
    ExpectSameFailure(FailureOf([&] { FileReader reader(dir().string()); }),
                      MakeFailure(kPathFileAccessError));
}

TEST_F(FileReaderTest, ExclusiveLockOfAnotherHolderIsPermissionDenied)
{
    const std::string file = writeFile("locked.xls", "held by a writer");
    const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ExpectSameFailure(FailureOf([&] { FileReader reader(file); }), MakeFailure(kPermissionDenied));
    ::close(other);
    FileReader reader(file); // released: readable again
    EXPECT_EQ(reader.size(), 16u);
}

TEST_F(FileReaderTest, HoldsASharedLockWhileOpen)
{
    const std::string file = writeFile("shared.txt", "readers welcome");
    const int other = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0) << "another reader's shared lock";
    {
        FileReader reader(file); // shares with the other reader
        ::flock(other, LOCK_UN); // from here only our reader holds a lock
        const int writer = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        EXPECT_NE(::flock(writer, LOCK_EX | LOCK_NB), 0) << "a writer must be kept out while we read";
        reader.close();
        EXPECT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0) << "closing drops the lock";
        ::close(writer);
    }
    ::close(other);
}

TEST_F(FileReaderTest, NamedPipeDoesNotWaitForAWriter)
{
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileReader reader(fifo);
    EXPECT_EQ(reader.size(), 0u);
    EXPECT_TRUE(reader.readAll().empty());
}

TEST(FileBufferTest, ImpossibleSizeIsOutOfMemory)
{
    ExpectSameFailure(FailureOf([] { FileBuffer::Allocate(std::uint64_t{1} << 62); }),
                      MakeFailure(kOutOfMemory));
    EXPECT_TRUE(FileBuffer::Allocate(0).empty());
    ExpectSameFailure(FailureOf([] { FileBuffer::AllocateLarge(std::uint64_t{1} << 62); }),
                      MakeFailure(kOutOfMemory));
}

// Large blocks are whole pages on a huge-page boundary, which give their tail back when they
// shrink; small ones come from the heap and stay as they are. A file buffer hands its storage over.
TEST(MemoryBlockTest, LargeBlocksArePagesThatShrinkSmallOnesStay)
{
    using platform::MemoryBlock;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    MemoryBlock large = MemoryBlock::Large(MemoryBlock::kLargeBytes + 1);
    ASSERT_TRUE(large.ownPages());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.data()) % MemoryBlock::kLargeBytes, 0u);
    EXPECT_EQ(large.size(), MemoryBlock::kLargeBytes + page);
    std::fill(large.data(), large.data() + large.size(), static_cast<unsigned char>('w'));
    large.shrink(page + 1);
    EXPECT_EQ(large.size(), 2 * page);
    EXPECT_EQ(std::count(large.data(), large.data() + large.size(), 'w'),
              static_cast<std::ptrdiff_t>(2 * page));
    const MemoryBlock moved = std::move(large);
    EXPECT_EQ(large.data(), nullptr);
    EXPECT_EQ(moved.size(), 2 * page);

    MemoryBlock small = MemoryBlock::Large(1000);
    EXPECT_FALSE(small.ownPages());
    small.shrink(10);
    EXPECT_EQ(small.size(), 1000u);

    FileBuffer buffer = FileBuffer::AllocateLarge(3 << 20);
    unsigned char* const start = buffer.data();
    const MemoryBlock storage = buffer.release();
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(storage.data(), start);
    EXPECT_TRUE(storage.ownPages());
    EXPECT_GE(storage.size(), std::size_t{3} << 20);
}

// Pages made beside the writing keep what the writer put there, wherever the two meet; a filler
// that stops early, or one given a heap block, leaves the bytes alone too.
TEST(MemoryBlockTest, PagesMadeBesideTheWritingKeepWhatWasWritten)
{
    using platform::MemoryBlock;
    for (const std::size_t fillTo : {std::size_t{0}, std::size_t{3} << 20, std::size_t{16} << 20}) {
        for (const bool large : {true, false}) {
            MemoryBlock block =
                large ? MemoryBlock::Large(std::size_t{12} << 20) : MemoryBlock::Heap(std::size_t{3} << 20);
            {
                platform::PageFiller filler(block, 4096);
                filler.fillTo(fillTo);
                for (std::size_t i = 0; i < block.size(); ++i)
                    block.data()[i] = static_cast<unsigned char>(i % 251);
            }
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < block.size(); ++i)
                wrong += block.data()[i] != static_cast<unsigned char>(i % 251);
            EXPECT_EQ(wrong, 0u) << "fill to " << fillTo << (large ? ", pages of its own" : ", heap");
        }
    }
}

// Sizes past the 32-bit signed count are read whole, not refused or cut. The file is sparse and
// goes the way every recovery reads a file (RecoverFileWords, the window's step 108 and
// cindervale-words): its buffer is sized for the whole file but only the pages that the words and
// one piece of input need are ever touched, so the test needs no 2 GiB of memory. The last word
// sits in the file's last bytes, past 2 GiB.
TEST_F(FileReaderTest, FilesOfTwoGibibytesAndMoreAreReadWhole)
{
    const std::string file = path("big.bin");
    const std::uint64_t size = (std::uint64_t{1} << 31) + 5;
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "Head ", 5, 0), 5);
        ASSERT_EQ(::pwrite(fd, " Tail", 5, static_cast<off_t>(size - 5)), 5); // the rest is a hole
        ::close(fd);
    }
    EXPECT_EQ(FileReader(file).size(), size);
    const RecoveredWords words = RecoverFileWords(file);
    EXPECT_EQ(words.text(), "Head Tail");
    EXPECT_EQ(words.wordCount(), 2u);
}

} // namespace
} // namespace cindervale::testing
