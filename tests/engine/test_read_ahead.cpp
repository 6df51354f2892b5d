// Reading a long source on a second thread: the parts handed over, and what happens when the
// source fails, shrinks or the one taking the words fails, are those of reading it in turn.
#include "ReadAhead.h"
#include "StreamFileWords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace cindervale::testing {
namespace {

constexpr std::size_t kPiece = 64;

std::string Text(std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += "w" + std::to_string(i * 7919 % 100003) + (i % 5 == 0 ? " ,  " : " ");
    text.resize(size);
    return text;
}

struct SourceError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A source over text that fails on its failAt-th read, or gives nothing from its shrinkAt-th.
struct Source
{
    std::string text;
    std::size_t failAt = SIZE_MAX;
    std::size_t shrinkAt = SIZE_MAX;
    std::size_t offset = 0;
    std::atomic<std::size_t> calls{0};

    std::size_t readSome(unsigned char* dest, std::size_t count)
    {
        const std::size_t call = calls++;
        if (call == failAt)
            throw SourceError("read failed");
        if (call >= shrinkAt)
            return 0;
        const std::size_t got = std::min(count, text.size() - offset);
        std::memcpy(dest, text.data() + offset, got);
        offset += got;
        return got;
    }
};

struct Outcome
{
    std::string words;
    std::uint64_t wordCount = 0;
    std::uint64_t read = 0;
    std::string error;
};

Outcome StreamOf(Source& source, bool ahead, std::size_t failTextAt = SIZE_MAX)
{
    StreamingSieve sieve(kPiece);
    sieve.setReadAhead(ahead);
    Outcome outcome;
    std::size_t parts = 0;
    try {
        outcome.wordCount = StreamSourceWords(
            source.text.size(),
            [&](unsigned char* dest, std::size_t count) { return source.readSome(dest, count); }, sieve,
            [&](std::string_view part) {
                if (parts++ == failTextAt)
                    throw std::runtime_error("output failed");
                outcome.words.append(part);
            },
            [&](std::size_t count) { outcome.read += count; });
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

TEST(ReadAheadTest, LongSourcesGiveWhatReadingInTurnGives)
{
    const std::size_t size = kReadAheadPieces * kPiece * 3 + 17;
    struct Case
    {
        const char* name;
        std::size_t failAt;
        std::size_t shrinkAt;
        std::size_t failTextAt;
    };
    const Case cases[] = {
        {"whole", SIZE_MAX, SIZE_MAX, SIZE_MAX},
        {"read fails in the first piece", 0, SIZE_MAX, SIZE_MAX},
        {"read fails just ahead", 1, SIZE_MAX, SIZE_MAX},
        {"read fails far in", 30, SIZE_MAX, SIZE_MAX},
        {"read fails at the last piece", size / kPiece, SIZE_MAX, SIZE_MAX},
        {"source shrinks", SIZE_MAX, 25, SIZE_MAX},
        {"words not taken", SIZE_MAX, SIZE_MAX, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source inTurn{Text(size), c.failAt, c.shrinkAt};
        Source ahead{Text(size), c.failAt, c.shrinkAt};
        const Outcome expected = StreamOf(inTurn, false, c.failTextAt);
        const Outcome got = StreamOf(ahead, true, c.failTextAt);
        EXPECT_EQ(got.words, expected.words);
        EXPECT_EQ(got.wordCount, expected.wordCount);
        EXPECT_EQ(got.read, expected.read);
        EXPECT_EQ(got.error, expected.error);
        // The second thread reads a few pieces ahead at most, and never after the run has ended.
        const std::size_t callsAtEnd = ahead.calls;
        EXPECT_LE(callsAtEnd, inTurn.calls + kReadAheadSlots + 1);
        EXPECT_EQ(ahead.calls, callsAtEnd);
    }
}

TEST(ReadAheadTest, ShortSourcesAreReadInTurn)
{
    Source source{Text(kReadAheadPieces * kPiece)};
    StreamingSieve sieve(kPiece);
    sieve.setReadAhead(true);
    const std::thread::id caller = std::this_thread::get_id();
    std::size_t offThread = 0;
    StreamSourceWords(
        source.text.size(),
        [&](unsigned char* dest, std::size_t count) {
            offThread += std::this_thread::get_id() != caller;
            return source.readSome(dest, count);
        },
        sieve, [](std::string_view) {});
    EXPECT_EQ(offThread, 0u); // its first piece read, less than kReadAheadPieces are left
}

// Stopped while the reading thread waits for room: it ends without reading on.
TEST(ReadAheadTest, StoppingWithPiecesUnusedEndsTheReading)
{
    Source source{Text(kPiece * 100)};
    {
        ReadAhead ahead(source.text.size(), kPiece, 2,
                        [&](unsigned char* dest, std::size_t count) { return source.readSome(dest, count); });
        const auto first = ahead.next();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data()), first.size()),
                  source.text.substr(0, kPiece));
    }
    EXPECT_LE(source.calls, 3u);
}

} // namespace
} // namespace cindervale::testing
