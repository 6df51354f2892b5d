// Our own deflate decoder against zlib: whole streams made by zlib at several levels and
// strategies decode to the same bytes, every one known; a decoding started in the middle of a
// block with that block's codes gives the rest of the stream, known where the window it needs
// is known and unknown where it is not; data that is not deflate ends in an error or a lack of
// input, never in a crash.
#include "RawDeflate.h"
#include "UnpackTestSupport.h"
#include "deflate/Inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace cindervale::unpack::testing {
namespace {

Bytes Deflate(const Bytes& data, int level, int strategy)
{
    return RawDeflate(data.data(), data.size(), level, strategy);
}

// Text much like a workbook's strings, with runs of random bytes now and then.
Bytes Sample(std::size_t size, unsigned seed)
{
    static const char* const kWords[] = {"<si><t>", "</t></si>", "brass", "hinge", "Gdańsk", "replaced",
                                         "in",      "for",       "LX-",   "Łódź",  " ",      "東京"};
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        if (random() % 50 == 0) {
            for (unsigned i = random() % 300; i > 0; --i)
                out.push_back(static_cast<unsigned char>(random()));
        } else if (random() % 4 == 0) {
            const std::string number = std::to_string(random() % 100000);
            out.insert(out.end(), number.begin(), number.end());
        } else {
            const std::string word = kWords[random() % std::size(kWords)];
            out.insert(out.end(), word.begin(), word.end());
        }
    }
    out.resize(size);
    return out;
}

struct Decoded
{
    Bytes bytes;
    Bytes known;
    Inflater::Status status = Inflater::Status::Limit;
};

Decoded RunToEnd(Inflater& inflater, std::size_t piece)
{
    Decoded out;
    do
        out.status = inflater.run(piece, out.bytes, out.known);
    while (out.status == Inflater::Status::Limit);
    return out;
}

TEST(InflaterTest, DecodesWhatZlibMakesAtEveryLevelAndStrategy)
{
    const struct
    {
        int level;
        int strategy;
    } settings[] = {{0, Z_DEFAULT_STRATEGY},
                    {1, Z_DEFAULT_STRATEGY},
                    {6, Z_DEFAULT_STRATEGY},
                    {9, Z_DEFAULT_STRATEGY},
                    {6, Z_FIXED},
                    {6, Z_HUFFMAN_ONLY},
                    {6, Z_RLE},
                    {9, Z_FILTERED}};
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{300000}}) {
        const Bytes data = Sample(size, static_cast<unsigned>(size));
        for (const auto& s : settings) {
            const Bytes packed = Deflate(data, s.level, s.strategy);
            for (const std::size_t piece : {std::size_t{1}, std::size_t{65536}}) {
                if (piece == 1 && size > 1000)
                    continue;
                Inflater inflater(packed);
                const Decoded out = RunToEnd(inflater, piece);
                EXPECT_EQ(out.status, Inflater::Status::End) << size << " level " << s.level;
                EXPECT_EQ(out.bytes, data) << size << " level " << s.level << " strategy " << s.strategy;
                EXPECT_EQ(std::count(out.known.begin(), out.known.end(), 0), 0);
                EXPECT_EQ((inflater.bit() + 7) / 8, packed.size());
                EXPECT_EQ(inflater.longerMatches(), 0u)
                    << size << " level " << s.level << " strategy " << s.strategy;
            }
        }
    }
}

TEST(InflaterTest, RestartsInsideABlockWithItsCodes)
{
    const Bytes data = Sample(200000, 7);
    const Bytes packed = Deflate(data, 6, Z_DEFAULT_STRATEGY);
    // Decode to somewhere in the middle, noting the state there.
    Inflater whole(packed);
    Decoded head;
    while (head.bytes.size() < 120000)
        ASSERT_EQ(whole.run(1, head.bytes, head.known), Inflater::Status::Limit);
    ASSERT_TRUE(whole.inHuffmanBlock());
    const std::uint64_t bit = whole.bit();
    const std::uint64_t position = whole.position();
    const BlockCodes codes = whole.codes();
    const bool last = whole.lastBlock();
    const Bytes rest(data.begin() + static_cast<long>(position), data.end());

    // With the output before it at hand, the rest comes out whole.
    const Bytes all(head.known.size(), 1);
    Inflater placed(packed);
    placed.setBase(0, head.bytes, all);
    placed.restartAt(position);
    placed.startInBlock(bit, codes, last);
    const Decoded out = RunToEnd(placed, 4096);
    EXPECT_EQ(out.status, Inflater::Status::End);
    EXPECT_EQ(out.bytes, rest);
    EXPECT_EQ(std::count(out.known.begin(), out.known.end(), 0), 0);

    // With only part of it, or none, or out of step, a byte is either right or unknown.
    for (const std::size_t given : {std::size_t{0}, std::size_t{90000}, std::size_t{119000}}) {
        for (const std::uint64_t unsure : {std::uint64_t{0}, std::uint64_t{200}}) {
            Bytes known(head.known.size(), 1);
            std::fill(known.begin(), known.begin() + static_cast<long>(given), 0);
            Inflater partial(packed);
            partial.setBase(0, head.bytes, known);
            partial.restartAt(position, unsure);
            partial.startInBlock(bit, codes, last);
            const Decoded some = RunToEnd(partial, 4096);
            ASSERT_EQ(some.bytes.size(), rest.size());
            std::size_t unknown = 0;
            for (std::size_t i = 0; i < rest.size(); ++i) {
                if (some.known[i] == 0)
                    ++unknown;
                else
                    ASSERT_EQ(some.bytes[i], rest[i]) << "given " << given << " at " << i;
            }
            if (given > 0 || unsure > 0) {
                EXPECT_GT(unknown, 0u) << given;
            }
            EXPECT_LT(unknown, rest.size()) << given;
        }
    }
}

TEST(InflaterTest, DataThatIsNotDeflateEndsInAnErrorOrALackOfInput)
{
    const Bytes packed = Deflate(Sample(20000, 3), 6, Z_DEFAULT_STRATEGY);
    // Cut short anywhere: what came out is the start of the data, then the input runs out.
    const Bytes data = Sample(20000, 3);
    for (std::size_t cut = 0; cut < packed.size(); cut += 97) {
        Inflater inflater(std::span<const unsigned char>(packed.data(), cut));
        const Decoded out = RunToEnd(inflater, 512);
        EXPECT_EQ(out.status, Inflater::Status::Input) << cut;
        ASSERT_LE(out.bytes.size(), data.size());
        EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), data.begin())) << cut;
    }
    // Random bytes from every bit: an end, an error or a lack of input, with bounded output.
    std::mt19937 random(11);
    Bytes noise(4096);
    for (unsigned char& b : noise)
        b = static_cast<unsigned char>(random());
    for (std::uint64_t bit = 0; bit < 256; ++bit) {
        Inflater inflater(noise);
        inflater.restartAt(std::uint64_t{1} << 20);
        inflater.startAtHeader(bit);
        Decoded out;
        Inflater::Status status = Inflater::Status::Limit;
        for (int i = 0; i < 1000 && status == Inflater::Status::Limit; ++i)
            status = inflater.run(4096, out.bytes, out.known);
        EXPECT_NE(status, Inflater::Status::Limit) << bit;
    }
}

TEST(InflaterTest, ReferencesBeforeTheOutputNeedTheBase)
{
    // A stream made with a preset dictionary refers to bytes before its own start.
    const std::string dictionary = "brass hinge replaced in Gdańsk for Łódź; ";
    const std::string text = "brass hinge replaced in Łódź for Gdańsk";
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    ASSERT_EQ(deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                                   static_cast<uInt>(dictionary.size())),
              Z_OK);
    Bytes packed(256);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    packed.resize(stream.total_out);
    deflateEnd(&stream);

    // From the start of the output: too far back, as zlib says.
    Inflater alone(packed);
    EXPECT_EQ(RunToEnd(alone, 4096).status, Inflater::Status::Error);
    // With the dictionary as the base: the text, known.
    const Bytes base(dictionary.begin(), dictionary.end());
    const Bytes known(base.size(), 1);
    Inflater placed(packed);
    placed.setBase(0, base, known);
    placed.restartAt(base.size());
    const Decoded out = RunToEnd(placed, 4096);
    EXPECT_EQ(out.status, Inflater::Status::End);
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), text);
    EXPECT_EQ(std::count(out.known.begin(), out.known.end(), 0), 0);
    // Placed far on: every byte taken from before is unknown, every literal known.
    Inflater far(packed);
    far.setBase(0, base, known);
    far.restartAt(std::uint64_t{1} << 20);
    const Decoded guessless = RunToEnd(far, 4096);
    EXPECT_EQ(guessless.status, Inflater::Status::End);
    ASSERT_EQ(guessless.bytes.size(), text.size());
    EXPECT_GT(std::count(guessless.known.begin(), guessless.known.end(), 0), 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (guessless.known[i] != 0) {
            EXPECT_EQ(guessless.bytes[i], static_cast<unsigned char>(text[i])) << i;
        }
    }
}

} // namespace
} // namespace cindervale::unpack::testing
