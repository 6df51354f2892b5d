// The streaming check for a container against a plain search of the whole file, fed in pieces
// of every small size so that each signature is cut at each of its bytes; and against the
// readers themselves: where the check finds nothing, neither reader recognises a container.
#include "ContainerSniff.h"
#include "UnpackTestSupport.h"
#include "WordWriter.h"
#include "xls/BiffWords.h"
#include "zip/ZipText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <span>

namespace cindervale::unpack::testing {
namespace {

// Tests ContainerSniff, fed a buffer in pieces, against HoldsSignature, a plain search over the
// whole buffer, and checks that where no signature is found neither ReadZipWords nor ReadBiffWords
// accepts the bytes. Cases() builds one shared table of hand-made buffers set at each boundary,
// plus fixture workbooks and defaced copies of them. The first two tests walk that table. The
// third builds random buffers and cuts them into pieces of random size.
const std::string kData = CINDERVALE_UNPACK_DATA;

Bytes ReadFixture(const std::string& name)
{
    std::ifstream in(kData + "/" + name, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// The conditions read straight off the whole file.
bool HoldsSignature(const Bytes& b)
{
    // A zip local header counts only when 30 bytes from its 'P' fit in the buffer. With 30 bytes
    // and the signature at 0, i=0 passes (0+30<=30); with 29 bytes no i passes, and the "30 bytes"
    // and "29 bytes" cases pin this.
    for (std::size_t i = 0; i + 30 <= b.size(); ++i) {
        if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 3 && b[i + 3] == 4)
            return true;
    }
    for (std::size_t i = 0; i + 6 <= b.size(); ++i) {
        // The length is little-endian from bytes 2 and 3, so {0x09,0x08,8,1,...} gives 8|(1<<8) =
        // 264, outside 8..32, which the "length 264" case relies on.
        const unsigned length = b[i + 2] | (b[i + 3] << 8);
        if (b[i] == 0x09 && b[i + 1] == 0x08 && length >= 8 && length <= 32 && b[i + 4] == 0 &&
            (b[i + 5] == 6 || b[i + 5] == 5))
            return true;
    }
    // An Excel 2.x-4.0 worksheet's BOF (id 0x0009, 0x0209 or 0x0409, a length of 4 to 16, type
    // 0x0010) as the file's first record.
    return b.size() >= 8 && b[0] == 0x09 && (b[1] == 0 || b[1] == 2 || b[1] == 4) && b[3] == 0 && b[2] >= 4 &&
           b[2] <= 16 && b[6] == 0x10 && b[7] == 0;
}

bool Sniffed(const Bytes& bytes, std::size_t piece)
{
    // A fresh sniffer for each call, so nothing carries over between piece sizes of the same case.
    ContainerSniff sniff;
    // The last piece is clipped to what is left: 200 bytes in pieces of 64 are fed as 64, 64, 64,
    // 8.
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        sniff.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    // fed() must count every byte handed in, including the clipped last piece.
    EXPECT_EQ(sniff.fed(), bytes.size());
    return sniff.found();
}

bool ReadersRecognise(const Bytes& bytes)
{
    const std::span<const unsigned char> file(bytes.data(), bytes.size());
    WordWriter zip;
    WordWriter biff;
    // Each reader gets its own WordWriter; || runs the BIFF reader only when the zip reader
    // declines.
    return ReadZipWords(file, zip) || ReadBiffWords(file, biff);
}

Bytes Text(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (unsigned char& b : out)
        b = static_cast<unsigned char>("PK\x03\x09\x08 ab\x06"[random() % 9]);
    return out;
}

Bytes With(Bytes bytes, std::size_t at, const Bytes& signature)
{
    // The signature must fit: at plus its size may not pass the end, e.g. With(text, 196, zip)
    // fills bytes 196..199 of 200.
    std::copy(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// Every occurrence of from replaced by to.
Bytes Defaced(Bytes bytes, const Bytes& from, const Bytes& to)
{
    // Each search resumes where the written replacement ends, so a replacement is not matched
    // again.
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end();)
        at = std::copy(to.begin(), to.end(), at);
    return bytes;
}

struct Case
{
    std::string name;
    Bytes bytes;
    bool found;
};

std::vector<Case> Cases()
{
    const Bytes zip = {'P', 'K', 3, 4};
    const Bytes bof = {0x09, 0x08, 0x10, 0x00, 0x00, 0x06};
    const Bytes text = Text(200, 1);
    // text is 200 bytes: zip at 170 leaves exactly 30 bytes and is found, at 171 only 29; a BOF at
    // 194 ends exactly at byte 200.
    std::vector<Case> cases = {
        {"empty", {}, false},
        {"text with near misses", text, false},
        {"zip at the start, 30 bytes", With(Bytes(30, ' '), 0, zip), true},
        {"zip at the start, 29 bytes", With(Bytes(29, ' '), 0, zip), false},
        {"zip 30 bytes before the end", With(text, 170, zip), true},
        {"zip 29 bytes before the end", With(text, 171, zip), false},
        {"zip in the last 4 bytes", With(text, 196, zip), false},
        {"zip cut by the end", With(text, 197, {'P', 'K', 3}), false},
        {"BOF in the last 6 bytes", With(text, 194, bof), true},
        {"BOF cut by the end", With(text, 195, Bytes(bof.begin(), bof.end() - 1)), false},
        {"BOF at the start", With(text, 0, bof), true},
        {"BOF, length 8", With(text, 50, {0x09, 0x08, 8, 0, 0, 6}), true},
        {"BOF, length 32", With(text, 51, {0x09, 0x08, 32, 0, 0, 6}), true},
        {"BOF, length 7", With(text, 52, {0x09, 0x08, 7, 0, 0, 6}), false},
        {"BOF, length 33", With(text, 53, {0x09, 0x08, 33, 0, 0, 6}), false},
        {"BOF, length 264", With(text, 53, {0x09, 0x08, 8, 1, 0, 6}), false},
        {"BOF, version 0x0500", With(text, 54, {0x09, 0x08, 16, 0, 0, 5}), true},
        {"BOF, version 0x0400", With(text, 54, {0x09, 0x08, 16, 0, 0, 4}), false},
        {"Excel 2.x worksheet", With(text, 0, {0x09, 0, 4, 0, 2, 0, 0x10, 0}), true},
        {"Excel 3.0 worksheet", With(text, 0, {0x09, 2, 6, 0, 0, 0, 0x10, 0}), true},
        {"Excel 4.0 worksheet", With(text, 0, {0x09, 4, 6, 0, 0, 0, 0x10, 0}), true},
        {"Excel 4.0 worksheet, 8 bytes", {0x09, 4, 6, 0, 0, 0, 0x10, 0}, true},
        {"Excel 4.0 worksheet, 7 bytes", {0x09, 4, 6, 0, 0, 0, 0x10}, false},
        {"Excel 4.0 workbook", With(text, 0, {0x09, 4, 6, 0, 0, 0, 0, 1}), false},
        {"Excel 4.0 worksheet, length 17", With(text, 0, {0x09, 4, 17, 0, 0, 0, 0x10, 0}), false},
        {"Excel 4.0 worksheet not at the start", With(text, 1, {0x09, 4, 6, 0, 0, 0, 0x10, 0}), false},
        {"BIFF5 BOF record id", With(text, 54, {0x09, 0x04, 16, 0, 0, 6}), false},
        // A signature that starts inside a near miss: the search goes on from the next byte.
        {"zip behind PK PK", With(text, 100, {'P', 'K', 'P', 'K', 3, 4}), true},
        {"BOF behind 09 09 08", With(text, 100, {0x09, 0x09, 0x08, 16, 0, 0, 6}), true},
    };
    // Every fixture must hold a signature, and ReadFixture fails the test if the file is empty.
    for (const std::string name : {"ledger.xlsx", "ledger.ods", "ledger.xls", "ledger-noheader.xls"})
        cases.push_back({name, ReadFixture(name), true});
    // Real workbooks with every signature defaced: nothing left for the readers either.
    cases.push_back({"ledger.xlsx without local headers",
                     Defaced(ReadFixture("ledger.xlsx"), {'P', 'K', 3, 4}, {'P', 'K', 3, 5}), false});
    // Rewriting 09 08 to 09 07 removes every BIFF5/8 BOF id, so only the search's other conditions
    // could still match.
    cases.push_back({"ledger.xls without BOF records",
                     Defaced(ReadFixture("ledger.xls"), {0x09, 0x08}, {0x09, 0x07}), false});
    return cases;
}

TEST(ContainerSniff, FindsTheSignaturesWhereverThePiecesCutThem)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Checks the table against the plain search first, so a wrong expectation stops before the
        // sniffer is blamed.
        ASSERT_EQ(HoldsSignature(c.bytes), c.found) << "the case itself";
        // Sizes around 4, 6 and 30 cut the signatures and the 30-byte zip span at every offset;
        // 4096 feeds most cases whole.
        for (const std::size_t piece : {1, 2, 3, 4, 5, 6, 7, 11, 29, 30, 31, 64, 4096})
            EXPECT_EQ(Sniffed(c.bytes, piece), c.found) << "piece " << piece;
    }
}

TEST(ContainerSniff, WithoutASignatureNeitherReaderRecognisesAContainer)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        if (!c.found) {
            EXPECT_FALSE(ReadersRecognise(c.bytes));
        } else if (c.bytes.size() > 1000) {
            EXPECT_TRUE(ReadersRecognise(c.bytes)) << "a whole workbook";
        }
    }
}

TEST(ContainerSniff, PiecesOfRandomSizesGiveTheWholeFilesAnswer)
{
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        // Sizes run from 0 to 399, and seeding with the round number gives each round different
        // text.
        Bytes bytes = Text(random() % 400, static_cast<unsigned>(round));
        // Plant a signature now and then, anywhere, cut short or not.
        if (round % 3 == 0 && bytes.size() >= 6) {
            // at is at most size-6, so even the 6-byte BOF fits inside the buffer.
            const std::size_t at = random() % (bytes.size() - 5);
            bytes = With(bytes, at, round % 2 == 0 ? Bytes{'P', 'K', 3, 4} : Bytes{0x09, 0x08, 20, 0, 0, 6});
        } else if (round % 3 == 1 && bytes.size() >= 8) {
            // Bytes 0x09, 2 with length 6 and type 0x10 make a first-record worksheet BOF that the
            // third condition of HoldsSignature accepts.
            bytes = With(bytes, 0, Bytes{0x09, 2, 6, 0, 0, 0, 0x10, 0});
        }
        ContainerSniff sniff;
        for (std::size_t at = 0; at < bytes.size();) {
            // Pieces of 1 to 40 bytes, clipped to what remains.
            const std::size_t piece = std::min<std::size_t>(1 + random() % 40, bytes.size() - at);
            sniff.feed(bytes.data() + at, piece);
            at += piece;
        }
        // Compared with the whole-buffer search rather than with what was planted, since random
        // text may also hold a signature.
        EXPECT_EQ(sniff.found(), HoldsSignature(bytes)) << "round " << round;
    }
}

} // namespace
} // namespace cindervale::unpack::testing
