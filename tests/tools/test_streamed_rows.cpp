// The streamed run against the whole-file one: for a table of awkward files and pieces down to
// one byte, the rows a RowWriter writes from the parts StreamFileWords hands over equal, byte
// for byte, the rows it writes from RecoverFileWords, under every option that shapes a row.
#include "EngineTestSupport.h"

#include "OutputSink.h"
#include "RecoverFileWords.h"
#include "RowWriter.h"
#include "StreamFileWords.h"

#include <random>
#include <sstream>
#include <thread>

namespace cindervale::testing {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so line ends and NUL bytes come back exactly as written.
std::string Slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes a byte-order mark, then each UTF-16 code unit in the chosen order; for example, u"A"
// big-endian gives FE FF 00 41. Surrogates are written unit by unit, so an unpaired one stays in
// the bytes.
Bytes Utf16(std::u16string_view text, bool bigEndian)
{
    Bytes out = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
    for (const char16_t c : text) {
        const auto high = static_cast<unsigned char>(c >> 8);
        const auto low = static_cast<unsigned char>(c & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }
    return out;
}

// The seeded mt19937 makes the same bytes on every run. Each byte is drawn from the alphabet, and
// a string_view alphabet can hold NUL.
Bytes Random(std::size_t size, std::string_view alphabet, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (unsigned char& b : out)
        b = static_cast<unsigned char>(alphabet[random() % alphabet.size()]);
    return out;
}

// Returns the Failure that f throws. If f throws nothing, it records a test failure and returns a
// default Failure; any other exception passes through.
template <class F> Failure CatchFailure(F&& f)
{
    try {
        f();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return {};
}

struct Case
{
    std::string name;
    Bytes bytes;
};

// The cases are edge cases for splitting. They cover an empty file, files shorter than a piece,
// words far longer than any piece, and Windows-1252 bytes with NUL. They also cover marks with
// nothing, NUL or an odd byte after them, and an unpaired high surrogate.
std::vector<Case> TrickyFiles()
{
    using namespace std::string_view_literals;
    std::vector<Case> cases = {
        {"empty", {}},
        {"one letter", BytesOf("a")},
        {"three bytes", BytesOf("ab!")},
        {"words and gaps", BytesOf("  Hello, world --- foo_bar\tbaz9 .. 42  ")},
        {"long word", BytesOf(" " + std::string(3000, 'x') + " y " + std::string(700, 'Z'))},
        {"windows-1252", BytesOf("caf\xe9 na\xefve \x80\x9f\xff ok\x00zz\x85q"sv)},
        {"mark only", {0xFF, 0xFE}},
        {"mark and NUL unit", {0xFF, 0xFE, 0x00, 0x00}},
        {"big-endian mark, 4 bytes", {0xFE, 0xFF, 0x00, 'A'}},
        {"mark, odd length", {0xFF, 0xFE, 'a', 0x00, 'b', 0x00, 'c'}},
        {"no mark, ends in space", BytesOf("word another   ")},
    };
    const std::u16string text = u"Ab\u00e9cd ef\xD83D\xDE00gh \xD800 ij-kl\u4e2dmn  op";
    cases.push_back({"UTF-16LE with surrogates", Utf16(text, false)});
    cases.push_back({"UTF-16BE with surrogates", Utf16(text, true)});
    // A stray byte after the last full code unit gives a UTF-16 file of odd length.
    Bytes odd = Utf16(text, false);
    odd.push_back('z');
    cases.push_back({"UTF-16LE mark, odd length", odd});
    cases.push_back({"random ANSI", Random(5000, "ab9 -\xe9\x00\xff\xfe"sv, 1)});
    Bytes randomUtf16 = Random(5000, "ab9 -\x00\x01\xd8\xfe"sv, 2);
    // The first two bytes are overwritten with the big-endian mark so that the random bytes are
    // read as UTF-16BE.
    randomUtf16[0] = 0xFE;
    randomUtf16[1] = 0xFF;
    cases.push_back({"random UTF-16BE", randomUtf16});
    return cases;
}

struct Options
{
    bool csv;
    bool lf;
    std::size_t minLength;
    bool showFilename;
};

class StreamedRowsTest : public TempDirTest
{
protected:
    // Writes rows through a RowWriter into a file under the test's folder. It finishes the writer
    // before the sink, then reads back what reached the file.
    std::string rows(const Options& o, const std::function<void(tools::RowWriter&)>& write,
                     const std::string& name)
    {
        const std::string target = path(name);
        tools::OutputSink sink(target);
        tools::RowWriter writer(sink, o.csv, o.lf, o.minLength);
        write(writer);
        writer.finish();
        sink.finish();
        return Slurp(target);
    }
};

TEST_F(StreamedRowsTest, PiecesGiveTheRowsOfTheWholeFile)
{
    // Combines CSV and line-feed choices with minimum lengths of 1, 3, 5 and 1000. At 1000, only
    // the 3000-letter word of "long word" is long enough.
    const Options options[] = {
        {false, false, 1, false}, {true, false, 1, false}, {false, true, 1, true},
        {true, true, 3, false},   {false, false, 5, true}, {false, false, 1000, false},
    };
    // Pieces run from one byte up, with odd sizes, so multi-byte characters, UTF-16 units and
    // marks are split at many different offsets.
    const std::size_t pieces[] = {1, 2, 3, 4, 5, 7, 16, 17, 64, 4096};
    for (const Case& c : TrickyFiles()) {
        const std::string file = writeFile("input", c.bytes);
        // The whole-file recovery gives the reference rows, text and word count that every
        // streamed run must match.
        const RecoveredWords whole = RecoverFileWords(file);
        for (const Options& o : options) {
            const std::string expected = rows(
                o, [&](tools::RowWriter& w) { w.writeWords(whole, file, o.showFilename); }, "expected");
            for (const std::size_t piece : pieces) {
                // Read ahead on a second thread too: small pieces make most of these files long sources.
                for (const bool ahead : {false, true}) {
                    SCOPED_TRACE(c.name + ", piece " + std::to_string(piece) + ", csv " +
                                 std::to_string(o.csv) + ", -n " + std::to_string(o.minLength) + ", -H " +
                                 std::to_string(o.showFilename) + ", ahead " + std::to_string(ahead));
                    StreamingSieve sieve(piece);
                    sieve.setReadAhead(ahead);
                    // Text must be handed over on the calling thread even when a second thread
                    // reads ahead.
                    const std::thread::id caller = std::this_thread::get_id();
                    std::string joined;
                    std::uint64_t read = 0;
                    const std::string streamed = rows(
                        o,
                        [&](tools::RowWriter& w) {
                            w.beginFile(file, o.showFilename);
                            StreamFileWords(
                                file, sieve,
                                [&](std::string_view text) {
                                    EXPECT_EQ(std::this_thread::get_id(), caller);
                                    // At most a space kept back from the piece before.
                                    EXPECT_LE(text.size(), piece + 1);
                                    // The joined parts must equal the whole file's text, so no
                                    // piece may be lost or repeated across splits.
                                    joined.append(text);
                                    w.writeText(text);
                                },
                                [&](std::size_t got) { read += got; });
                            w.endFile();
                        },
                        "streamed");
                    EXPECT_EQ(streamed, expected);
                    EXPECT_EQ(joined, whole.text());
                    EXPECT_EQ(sieve.words(), whole.wordCount());
                    EXPECT_EQ(read, c.bytes.size());
                }
            }
        }
    }
}

// A word held back because it is still shorter than the minimum length passes from memory into
// a spool file at kHeldInMemory bytes: the rows stay those of the whole file on both sides of
// that bound, for lengths just below, at and above the word's.
TEST_F(StreamedRowsTest, LongWordsHeldForTheMinimumLengthGiveTheSameRows)
{
    constexpr std::size_t kBound = tools::RowWriter::kHeldInMemory;
    // The lengths sit just below, at and above the bound, and one is more than twice it, so the
    // held word crosses into the spool file in some runs and not in others.
    for (const std::size_t length : {kBound - 1, kBound, kBound + 1, 2 * kBound + 3}) {
        std::string text = "a bb ";
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(static_cast<char>('a' + i % 26));
        // A second word of kBound + 7 letters after the long word is held across the bound again,
        // after the first has been written or dropped.
        text += " cc " + std::string(kBound + 7, 'Z') + " d";
        const std::string file = writeFile("input", text);
        const RecoveredWords whole = RecoverFileWords(file);
        // With 2, every word but "a" passes. Length - 1 and length let the long word through, and
        // length + 1 drops it along with any shorter word.
        for (const std::size_t minLength : {std::size_t{2}, length - 1, length, length + 1}) {
            for (const bool showFilename : {false, true}) {
                const Options o{false, true, minLength, showFilename};
                const std::string expected = rows(
                    o, [&](tools::RowWriter& w) { w.writeWords(whole, file, o.showFilename); }, "expected");
                // Pieces of 4093 and 65536 bytes, and one just over the bound, end in different
                // places relative to the bound.
                for (const std::size_t piece : {std::size_t{4093}, std::size_t{1} << 16, kBound + 1}) {
                    SCOPED_TRACE("word of " + std::to_string(length) + ", -n " + std::to_string(minLength) +
                                 ", piece " + std::to_string(piece) + ", -H " + std::to_string(showFilename));
                    StreamingSieve sieve(piece);
                    const std::string streamed = rows(
                        o,
                        [&](tools::RowWriter& w) {
                            w.beginFile(file, o.showFilename);
                            StreamFileWords(file, sieve, [&](std::string_view part) { w.writeText(part); });
                            w.endFile();
                        },
                        "streamed");
                    // The sizes are compared first and equality is checked with EXPECT_TRUE, so a
                    // mismatch does not print rows that run to many kilobytes.
                    EXPECT_EQ(streamed.size(), expected.size());
                    EXPECT_TRUE(streamed == expected);
                }
            }
        }
    }
}

TEST_F(StreamedRowsTest, MissingFileFailsAsTheWholeFileRead)
{
    // A missing file must throw from the streamed read with the same error number and description
    // as from the whole-file read.
    StreamingSieve sieve(16);
    const std::string missing = path("missing");
    const Failure whole = CatchFailure([&] { RecoverFileWords(missing); });
    const Failure streamed = CatchFailure([&] { StreamFileWords(missing, sieve, [](std::string_view) {}); });
    EXPECT_EQ(streamed.number, whole.number);
    EXPECT_EQ(streamed.description, whole.description);
}

} // namespace
} // namespace cindervale::testing
