#include "ResultsStore.h"
#include "RowSplit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Allocations of at least g_failFrom bytes fail while it is non-zero, so a test can make the
// store's next chunk or record block impossible to get.
namespace {
std::atomic<std::size_t> g_failFrom{0};

void* Allocate(std::size_t size)
{
    const std::size_t limit = g_failFrom.load();
    if (limit != 0 && size >= limit)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Not inlined: GCC would otherwise see free() given what operator new returned, not knowing that
// this operator new is malloc().
[[gnu::noinline]] void operator delete(void* memory) noexcept
{
    std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace cindervale::results {
namespace {

std::string RowText(const ResultsStore& store, std::size_t index)
{
    const ResultsStore::Row row = store.row(index);
    if (row.pathIndex == ResultsStore::kNoPath)
        return std::string(row.text);
    return std::string(row.path) + " " + std::string(row.text);
}

std::vector<std::string> AllRows(const ResultsStore& store)
{
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < store.size(); ++i)
        rows.push_back(RowText(store, i));
    return rows;
}

ResultsStore::Limits Tiny()
{
    ResultsStore::Limits limits;
    limits.blockRows = 4;
    limits.chunkBytes = 64;
    return limits;
}

TEST(ResultsStore, RowsReadBackWithAndWithoutTheirPath)
{
    ResultsStore store(Tiny());
    const std::uint32_t first = store.addPath("/data/My Files/a, b.xls");
    store.appendWord("alpha", first);
    store.appendWord("beta");
    const std::uint32_t second = store.addPath("/d\xC3\xA9j\xC3\xA0/\xE3\x83\x87.xls"); // déjà/デ
    store.appendWord("gamma", second);
    store.appendWord("delta", first);

    EXPECT_EQ(AllRows(store), (std::vector<std::string>{"/data/My Files/a, b.xls alpha", "beta",
                                                        "/d\xC3\xA9j\xC3\xA0/\xE3\x83\x87.xls gamma",
                                                        "/data/My Files/a, b.xls delta"}));
    EXPECT_EQ(store.wordBytes(), 19u);
    // The same path twice in a row is stored once.
    EXPECT_EQ(store.addPath("/d\xC3\xA9j\xC3\xA0/\xE3\x83\x87.xls"), second);
}

// An empty path is still a path: its rows read and copy as a blank and the word.
TEST(ResultsStore, RowsOfAnEmptyPathCopyAsABlankAndTheirWord)
{
    ResultsStore store(Tiny());
    const std::uint32_t empty = store.addPath("");
    ASSERT_NE(empty, ResultsStore::kNoPath);
    store.appendWord("alpha", empty);
    store.appendWords("b c", empty);
    EXPECT_EQ(AllRows(store), (std::vector<std::string>{" alpha", " b", " c"}));

    char out[64 + 16] = {};
    char* write = out;
    const char separator[16] = "\r\n";
    EXPECT_EQ(store.copyRows(0, store.size(), write, out + 64, separator, 2), store.size());
    EXPECT_EQ(std::string(out, write), " alpha\r\n b\r\n c\r\n");
}

TEST(ResultsStore, TextsLargerThanAChunkAndEmptyWords)
{
    ResultsStore store(Tiny()); // 64-byte chunks: a 1000-byte word spans many slots
    const std::string huge(1000, 'Q');
    const std::string medium(40, 'm');
    store.appendWord("a");
    store.appendWord(huge);
    store.appendWord("");
    store.appendWord(medium);
    store.appendWord("z");
    EXPECT_EQ(AllRows(store), (std::vector<std::string>{"a", huge, "", medium, "z"}));
}

TEST(ResultsStore, SizesBeyondTheRecordFieldAreKeptBesideTheText)
{
    ResultsStore::Limits limits = Tiny();
    limits.sizeEscape = 8;
    ResultsStore store(limits);
    const std::uint32_t path = store.addPath("/p");
    for (const std::string& word : {std::string("short"), std::string(8, 'e'), std::string(300, 'f')}) {
        store.appendWord(word);
        store.appendWord(word, path);
    }
    EXPECT_EQ(RowText(store, 2), std::string(8, 'e'));
    EXPECT_EQ(RowText(store, 3), "/p " + std::string(8, 'e'));
    EXPECT_EQ(RowText(store, 4), std::string(300, 'f'));
    EXPECT_EQ(RowText(store, 5), "/p " + std::string(300, 'f'));

    // Words of a recovered text at the escape's size or beyond, wherever they stand in the text,
    // with chunks large enough to take the text as one run.
    const std::vector<std::string> words = {
        "ab", std::string(8, 'g'), "cd", std::string(9, 'h'), std::string(7, 'i'), std::string(8, 'j')};
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    limits.chunkBytes = 4096;
    for (const bool withPath : {false, true}) {
        ResultsStore runs(limits);
        const std::uint32_t index = withPath ? runs.addPath("/p") : ResultsStore::kNoPath;
        runs.appendWords(text, index);
        std::vector<std::string> expected;
        for (const std::string& word : words)
            expected.push_back(withPath ? "/p " + word : word);
        EXPECT_EQ(AllRows(runs), expected);
    }
}

TEST(ResultsStore, WhenPathIndexesRunOutRowsKeepTheirWholeText)
{
    ResultsStore::Limits limits = Tiny();
    limits.maxPaths = 2;
    ResultsStore store(limits);
    EXPECT_EQ(store.addPath("/one"), 1u);
    EXPECT_EQ(store.addPath("/two"), 2u);
    EXPECT_EQ(store.addPath("/three"), ResultsStore::kNoPath);
    store.appendJoined("/three", "word");
    const ResultsStore::Row row = store.row(0);
    EXPECT_TRUE(row.whole);
    EXPECT_EQ(row.text, "/three word");
}

TEST(ResultsStore, NonAsciiWordsAreKeptAsWholeText)
{
    ResultsStore store(Tiny());
    const std::uint32_t path = store.addPath("/p q");
    store.appendWord("caf\xC3\xA9");
    store.appendWord("caf\xC3\xA9", path);
    EXPECT_TRUE(store.row(0).whole);
    EXPECT_EQ(RowText(store, 0), "caf\xC3\xA9");
    EXPECT_EQ(RowText(store, 1), "/p q caf\xC3\xA9");
}

// Appends, removals anywhere (first, last, middle of a block, a block's last row) and check marks,
// compared step by step against a plain vector.
TEST(ResultsStore, MatchesAPlainListThroughRandomEdits)
{
    ResultsStore store(Tiny());
    std::vector<std::string> expected;
    std::vector<bool> checked;
    std::mt19937 random(20210831);
    const std::uint32_t path = store.addPath("/f");
    int serial = 0;
    for (int round = 0; round < 4000; ++round) {
        const unsigned action = random() % 10;
        if (action < 5 || expected.empty()) {
            const std::string word = std::string("w").append(std::to_string(serial++));
            const bool withPath = random() % 2 == 0;
            store.appendWord(word, withPath ? path : ResultsStore::kNoPath);
            expected.push_back(withPath ? "/f " + word : word);
            checked.push_back(false);
        } else if (action < 8) {
            const std::size_t at = random() % expected.size();
            store.remove(at);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
            checked.erase(checked.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            const std::size_t at = random() % expected.size();
            const bool tick = random() % 2 == 0;
            store.setChecked(at, tick);
            checked[at] = tick;
        }
        ASSERT_EQ(store.size(), expected.size());
        if (round % 97 == 0 || round > 3900) {
            ASSERT_EQ(AllRows(store), expected) << "round " << round;
            std::size_t ticks = 0;
            for (std::size_t i = 0; i < checked.size(); ++i) {
                ASSERT_EQ(store.isChecked(i), checked[i]) << "row " << i;
                ticks += checked[i] ? 1 : 0;
            }
            ASSERT_EQ(store.checkedCount(), ticks);
        }
    }
    EXPECT_GT(store.blockCount(), 10u);
}

TEST(ResultsStore, RemovingRowsBackwardsReadsTheRestInOrder)
{
    // Reading order after the hint was left in a later block.
    ResultsStore store(Tiny());
    for (int i = 0; i < 40; ++i)
        store.appendWord(std::string("r").append(std::to_string(i)));
    EXPECT_EQ(RowText(store, 39), "r39");
    store.remove(37);
    store.remove(1);
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        if (i != 1 && i != 37)
            expected.push_back(std::string("r").append(std::to_string(i)));
    }
    EXPECT_EQ(AllRows(store), expected);
}

TEST(ResultsStore, RowNumbersOutsideTheListFail)
{
    ResultsStore store(Tiny());
    store.appendWord("only");
    for (const std::size_t bad : {std::size_t(1), std::size_t(5), std::size_t(-1)}) {
        try {
            (void)store.row(bad);
            ADD_FAILURE() << bad;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number, kIndexOutOfBounds);
            EXPECT_EQ(failure.description, "Index out of bounds");
        }
        EXPECT_THROW(store.remove(bad), Failure);
        EXPECT_THROW(store.setChecked(bad, true), Failure);
    }
    EXPECT_EQ(store.size(), 1u);
}

TEST(ResultsStore, AFailedAppendLeavesTheStoreAsItWas)
{
    ResultsStore::Limits limits;
    limits.blockRows = 4;
    limits.chunkBytes = 1024;
    ResultsStore store(limits);
    const std::uint32_t path = store.addPath("/folder/file.xls");
    for (int i = 0; i < 4; ++i)
        store.appendWord(std::string("w").append(std::to_string(i)), path);
    const std::vector<std::string> before = AllRows(store);

    // The next row needs a new record block (4 x 12 bytes) and a big word a block of its own.
    for (const std::string& word : {std::string("next"), std::string(5000, 'x')}) {
        g_failFrom = 48;
        EXPECT_THROW(store.appendWord(word, path), std::bad_alloc);
        g_failFrom = 0;
        EXPECT_EQ(AllRows(store), before);
        EXPECT_EQ(store.wordBytes(), 8u);
    }

    ResultsStore::Limits capped = limits;
    capped.maxRows = 4;
    ResultsStore full(capped);
    for (int i = 0; i < 4; ++i)
        full.appendWord("w");
    try {
        full.appendWord("more");
        ADD_FAILURE();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number, kOutOfMemory);
    }
    EXPECT_EQ(full.size(), 4u);

    // After the failures the store goes on normally.
    store.appendWord("next", path);
    EXPECT_EQ(RowText(store, 4), "/folder/file.xls next");
}

// A recovered text goes in as runs copied into the chunks; every run must end on a word, wherever
// the chunk boundaries fall, and words too long for a chunk must still come out whole.
TEST(ResultsStore, AppendingARecoveredTextGivesTheRowsOfItsWords)
{
    std::mt19937 random(7);
    for (const std::size_t chunkBytes :
         {std::size_t(64), std::size_t(128), std::size_t(1024), std::size_t(4096)}) {
        ResultsStore::Limits limits;
        limits.blockRows = 5;
        limits.chunkBytes = chunkBytes;
        // Large chunks with a small size escape: many words of a run reach it.
        if (chunkBytes == 4096)
            limits.sizeEscape = 8;
        ResultsStore bulk(limits);
        ResultsStore single(limits);
        const std::uint32_t bulkPath = bulk.addPath("/data/book.xls");
        single.addPath("/data/book.xls");
        for (int text = 0; text < 40; ++text) {
            std::string joined;
            std::vector<std::string> words;
            const int count = 1 + static_cast<int>(random() % 30);
            for (int i = 0; i < count; ++i) {
                // Mostly short words, now and then one longer than a small chunk.
                const std::size_t length = random() % 8 == 0 ? 40 + random() % 200 : 1 + random() % 12;
                words.push_back(std::string(length, static_cast<char>('a' + random() % 26)) +
                                std::to_string(i));
                joined += (i == 0 ? "" : " ") + words.back();
            }
            const bool withPath = text % 2 == 0;
            bulk.appendWords(joined, withPath ? bulkPath : ResultsStore::kNoPath);
            for (const std::string& word : words)
                single.appendWord(word, withPath ? 1 : ResultsStore::kNoPath);
        }
        EXPECT_EQ(AllRows(bulk), AllRows(single)) << "chunks of " << chunkBytes;
        EXPECT_EQ(bulk.wordBytes(), single.wordBytes());

        // The saves copy rows straight out of the store, whole runs of words at once where they
        // can: into a large buffer, into one that takes a few rows at a time, from a row in the
        // middle, and after rows were removed from a run.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                for (const std::size_t index : {std::size_t(3), std::size_t(17), bulk.size() / 2}) {
                    bulk.remove(index);
                    single.remove(index);
                }
            }
            const std::vector<std::string> rows = AllRows(single);
            for (const char* separator : {"\r\n", ","}) {
                const std::size_t separatorSize = std::strlen(separator);
                char separatorBytes[16] = {};
                std::memcpy(separatorBytes, separator, separatorSize);
                for (const std::size_t first : {std::size_t(0), std::size_t(7)}) {
                    std::string expected;
                    for (std::size_t i = first; i < rows.size(); ++i)
                        expected += rows[i] + separator;
                    for (const std::size_t room : {expected.size() + 64, std::size_t(300)}) {
                        std::string copied;
                        std::vector<char> out(room + 16);
                        for (std::size_t next = first; next < bulk.size();) {
                            char* write = out.data();
                            const std::size_t stop = bulk.copyRows(
                                next, bulk.size(), write, out.data() + room, separatorBytes, separatorSize);
                            ASSERT_GT(stop, next)
                                << "a buffer of " << room << " bytes takes at least one row";
                            copied.append(out.data(), write);
                            next = stop;
                        }
                        EXPECT_EQ(copied, expected)
                            << "chunks of " << chunkBytes << ", pass " << pass << ", separator size "
                            << separatorSize << ", room " << room;
                    }
                }
            }
        }
    }
}

TEST(ResultsStore, AFailedTextAppendKeepsTheRowsBeforeIt)
{
    ResultsStore::Limits capped = Tiny();
    capped.maxRows = 5;
    ResultsStore store(capped);
    store.appendWords("one two");
    try {
        store.appendWords("three four five six seven");
        ADD_FAILURE() << "the sixth row must not fit";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number, kOutOfMemory);
    }
    EXPECT_EQ(AllRows(store), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    EXPECT_EQ(store.wordBytes(), 19u);

    // A record block that cannot be had stops the text at the rows already added.
    ResultsStore blocked(Tiny());
    blocked.appendWords("a b c d");
    g_failFrom = 48;
    EXPECT_THROW(blocked.appendWords("e f"), std::bad_alloc);
    g_failFrom = 0;
    EXPECT_EQ(AllRows(blocked), (std::vector<std::string>{"a", "b", "c", "d"}));
    blocked.appendWords("e f");
    EXPECT_EQ(blocked.size(), 6u);
    EXPECT_EQ(RowText(blocked, 5), "f");
}

// Every row copied out as a save does it, in one buffer, each followed by the separator.
std::string SavedText(const ResultsStore& store, const char* separator)
{
    char separatorBytes[16] = {};
    std::memcpy(separatorBytes, separator, std::strlen(separator));
    std::vector<char> out(store.wordBytes() + store.size() * 64 + 1024);
    char* write = out.data();
    EXPECT_EQ(store.copyRows(0, store.size(), write, out.data() + out.size() - 16, separatorBytes,
                             std::strlen(separator)),
              store.size());
    return std::string(out.data(), write);
}

// A recovered text of size bytes or a little more at the start of storage of the given kind.
std::string_view RecoveredText(platform::MemoryBlock& storage, std::size_t size, bool ownPages,
                               std::mt19937& random)
{
    std::string text;
    while (text.size() < size) {
        text += text.empty() ? "" : " ";
        text += std::string(1 + random() % 14, static_cast<char>('a' + random() % 26));
    }
    // Room past the words as the sieve leaves it: the bytes it dropped.
    const std::size_t room = text.size() + (std::size_t{8} << 20);
    storage = ownPages ? platform::MemoryBlock::Large(room) : platform::MemoryBlock::Heap(room);
    std::memcpy(storage.data(), text.data(), text.size());
    return {reinterpret_cast<const char*>(storage.data()), text.size()};
}

// A large text in pages of its own becomes the rows' storage; any other text is copied. Both
// must give the rows and the saves of copying the text, between rows copied as before.
TEST(ResultsStore, AKeptRecoveredTextGivesTheRowsOfACopiedOne)
{
    struct Case
    {
        const char* what;
        std::size_t textBytes;
        bool ownPages;
        bool kept;
    };
    const Case cases[] = {
        {"a large text in pages of its own", std::size_t{3} << 20, true, true},
        {"a large text on the heap", std::size_t{3} << 20, false, false},
        {"a small text in pages of its own", 4000, true, false},
    };
    std::mt19937 random(5);
    for (const Case& c : cases) {
        for (const std::size_t chunkBytes : {std::size_t(64), std::size_t(4) << 20}) {
            for (const bool withPath : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << c.what << ", chunks of " << chunkBytes << (withPath ? ", with a path" : ""));
                ResultsStore::Limits limits;
                limits.chunkBytes = chunkBytes;
                ResultsStore kept(limits);
                ResultsStore copied(limits);
                const std::uint32_t path = withPath ? kept.addPath("/data/big.bin") : ResultsStore::kNoPath;
                if (withPath)
                    copied.addPath("/data/big.bin");
                kept.appendWords("before it", path);
                copied.appendWords("before it", path);

                platform::MemoryBlock storage;
                const std::string_view text = RecoveredText(storage, c.textBytes, c.ownPages, random);
                const std::size_t rowsCopiedBefore = copied.size();
                copied.appendWords(text, path);
                const std::size_t rowsBefore = kept.size();
                const std::size_t memoryBefore = kept.memoryBytes();
                kept.appendWords(text, copied.size() - rowsCopiedBefore, storage, path);
                EXPECT_EQ(storage.data() == nullptr, c.kept);
                // The pages past the words go back: what stays is the words, their records and
                // at most a few slabs and pages more.
                if (c.kept) {
                    EXPECT_LT(kept.memoryBytes() - memoryBefore,
                              text.size() + 12 * (kept.size() - rowsBefore) + (std::size_t{4} << 20));
                }

                kept.appendWords("after it", path);
                copied.appendWords("after it", path);
                ASSERT_EQ(kept.size(), copied.size());
                EXPECT_EQ(kept.wordBytes(), copied.wordBytes());
                EXPECT_EQ(AllRows(kept), AllRows(copied));
                for (const char* separator : {"\r\n", ",", " | "})
                    EXPECT_EQ(SavedText(kept, separator), SavedText(copied, separator));

                // Removed rows and a clear work on kept rows as on any others.
                kept.remove(kept.size() / 2);
                copied.remove(copied.size() / 2);
                EXPECT_EQ(SavedText(kept, "\r\n"), SavedText(copied, "\r\n"));
                kept.clear();
                EXPECT_EQ(kept.memoryBytes(), 0u);
            }
        }
    }
}

TEST(ResultsStore, AKeptTextStopsAtTheRowLimitWithTheRowsBeforeIt)
{
    ResultsStore::Limits capped;
    capped.maxRows = 100000;
    ResultsStore store(capped);
    store.appendWords("first");
    std::mt19937 random(9);
    platform::MemoryBlock storage;
    const std::string_view text = RecoveredText(storage, std::size_t{2} << 20, true, random);
    try {
        store.appendWords(text, std::count(text.begin(), text.end(), ' ') + 1, storage);
        ADD_FAILURE() << "the text has more words than the list may hold";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number, kOutOfMemory);
    }
    ASSERT_EQ(store.size(), capped.maxRows);
    EXPECT_EQ(RowText(store, 0), "first");
    // The last row is the text's word number maxRows - 2, counted from 0.
    std::size_t end = 0;
    for (std::size_t row = 2; row < store.size(); ++row)
        end = text.find(' ', end) + 1;
    EXPECT_EQ(RowText(store, store.size() - 1), std::string(text.substr(end, text.find(' ', end) - end)));
}

TEST(ResultsStore, ClearForgetsRowsPathsAndMemory)
{
    ResultsStore store(Tiny());
    store.appendWord("a", store.addPath("/x"));
    store.setChecked(0, true);
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.checkedCount(), 0u);
    EXPECT_EQ(store.wordBytes(), 0u);
    EXPECT_EQ(store.memoryBytes(), 0u);
    EXPECT_EQ(store.addPath("/y"), 1u);
    store.appendWord("b", 1);
    EXPECT_EQ(RowText(store, 0), "/y b");
}

} // namespace
} // namespace cindervale::results

namespace {

using Pieces = std::vector<std::pair<std::size_t, std::size_t>>;

// The run is copied into a buffer with 16 bytes of spaces after it: the vector loop reads past
// the run's end, and spaces there must not become rows.
template <class Split> Pieces SplitPadded(const std::string& run, Split split)
{
    std::string buffer = run + std::string(16, ' ');
    Pieces pieces;
    split(buffer.data(), run.size(),
          [&](std::size_t start, std::size_t size) { pieces.emplace_back(start, size); });
    return pieces;
}

// Every piece is free of spaces and the pieces with one space between two of them are the run.
void ExpectCutAtEverySpace(const std::string& run, const Pieces& pieces)
{
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string piece = run.substr(pieces[i].first, pieces[i].second);
        EXPECT_EQ(piece.find(' '), std::string::npos) << "run \"" << run << "\"";
        joined += (i == 0 ? "" : " ") + piece;
    }
    EXPECT_EQ(joined, run);
}

} // namespace

// The store cuts its runs with the vector loop or its scalar twin, whichever the kernel level
// says; the two must give the same rows on every input, including spaces at a block's edges.
TEST(ResultsStoreRowSplit, ScalarAndVectorLoopsGiveTheSameRows)
{
    std::vector<std::string> runs = {
        "",
        "a",
        " ",
        "  ",
        "a b",
        " a",
        "a ",
        "one two three",
        std::string(15, 'x') + " y",
        std::string(16, 'x') + " y",
        std::string(17, 'x') + " y",
        std::string(16, 'x'),
        std::string(31, 'x') + " " + std::string(32, 'y'),
        std::string(48, ' '),
        "caf\xC3\xA9 \xA0nbsp\xA0 \x7F\x80",
    };
    std::mt19937 random(13);
    const char alphabet[] = {' ', ' ', 'a', 'Z', '0', '\xA0', '\x80', '\x1F', '!', '\xFF'};
    for (int i = 0; i < 2000; ++i) {
        std::string run(random() % 70, 'a');
        for (char& c : run)
            c = alphabet[random() % sizeof(alphabet)];
        runs.push_back(std::move(run));
    }

    for (const std::string& run : runs) {
        const Pieces scalar = SplitPadded(run, [](const char* in, std::size_t size, auto&& row) {
            cindervale::results::row_split::SplitScalar(in, size, row);
        });
        ExpectCutAtEverySpace(run, scalar);
#if defined(__SSE2__)
        const Pieces vector = SplitPadded(run, [](const char* in, std::size_t size, auto&& row) {
            cindervale::results::row_split::SplitSse2(in, size, row);
        });
        EXPECT_EQ(vector, scalar) << "run \"" << run << "\"";
#endif
    }
}
