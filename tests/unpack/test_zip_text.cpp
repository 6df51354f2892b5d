// Zip containers made here, member by member: found by their local headers with or without a
// central directory, stored or deflated, named or known by their content; a checksum that fails
// cuts the part where its XML stops being plausible, a part cut short keeps its whole words. The
// work of a file stays within its bound, and the one who asked for the words may stop it.
#include "EngineTestSupport.h"
#include "RawDeflate.h"
#include "RecoverWorkbookWords.h"
#include "TestZip.h"
#include "UnpackTestSupport.h"
#include "WorkMeter.h"
#include "zip/ZipText.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <set>

namespace cindervale::unpack::testing {
namespace {

std::string ZipWords(const Bytes& zip, bool* found = nullptr)
{
    WordWriter writer;
    const bool recognised = ReadZipWords(zip, writer);
    if (found != nullptr)
        *found = recognised;
    return std::string(writer.take().text());
}

// text with its first what replaced (a helper: std::string::replace draws a false warning from
// GCC 12 here).
std::string Replaced(const std::string& text, std::string_view what, std::string_view with)
{
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return text.substr(0, at) + std::string(with) + text.substr(at + what.size());
}

std::string SharedStrings(const std::vector<std::string>& strings)
{
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="urn:main">)";
    for (const std::string& s : strings)
        xml += "<si><t>" + s + "</t></si>";
    return xml + "</sst>";
}

TEST(ZipTextTest, TextPartsAreFoundByTheirLocalHeadersInStoredOrder)
{
    const std::vector<Member> members = {
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false, false},
        {"xl/workbook.xml", R"(<workbook><sheets><sheet name="First" sheetId="1"/></sheets></workbook>)",
         true, false},
        {"xl/styles.xml", "<styleSheet><t>styles</t></styleSheet>"},
        {"xl/media/image1.png", std::string("\x89PNG\r\n\x1a\n<t>no</t>", 18), false, false},
        {"xl/sharedStrings.xml", SharedStrings({"alpha", "Gdańsk"}), false, false},
        {"xl/worksheets/sheet1.xml", "<worksheet><c><is><t>inline</t></is></c><c><v>7</v></c></worksheet>"},
        // A name that damage made unreadable: the content tells what the part is.
        {std::string("x\x01/\x02\x03", 5), SharedStrings({"named", "by", "content"})},
        {"docProps/app.xml", "<Properties><TitlesOfParts><t>First</t></TitlesOfParts></Properties>"},
    };
    for (const bool directory : {true, false}) {
        bool found = false;
        EXPECT_EQ(ZipWords(MakeZip(members, directory), &found), "First alpha Gdańsk inline named by content")
            << "directory " << directory;
        EXPECT_TRUE(found);
    }
    // Only parts without text: no workbook.
    bool found = true;
    EXPECT_EQ(ZipWords(MakeZip({members[0], members[2], members[3]}), &found), "");
    EXPECT_FALSE(found);
}

// The words of a workbook's strings are those of its cells' text: a formula's text result is text,
// the runs of one rich string are one text (a word split across them is one word), phonetic runs
// are not part of it, _xHHHH_ escapes are decoded and CDATA sections are text; as the cells have it.
TEST(ZipTextTest, WorkbookStringsGiveTheWordsOfTheirCellsText)
{
    const struct
    {
        const char* what;
        std::string strings; // the <si> of xl/sharedStrings.xml
        std::string cells;   // the <c> of one row of a sheet
        const char* words;
    } cases[] = {
        {"a formula's text result, but no number, index or formula", "<si><t>shared</t></si>",
         R"(<c r="A1" t="str"><f>LEFT(B1,4)</f><v>text here</v></c><c r="B1"><f>1+1</f><v>2</v></c>)"
         R"(<c r="C1" t="s"><v>0</v></c><c r="D1" t="e"><v>#N/A</v></c><c r="E1" t="b"><v>1</v></c>)",
         "shared text here"},
        {"rich runs of one string are one text; phonetic runs are left out",
         R"(<si><r><t>Hel</t></r><r><rPr><b/><sz val="11"/></rPr><t>lo</t></r><rPh sb="0" eb="1"><t>ZZ</t></rPh>)"
         R"(<r><t xml:space="preserve">wor</t></r><phoneticPr fontId="1"/><r><t>ld</t></r></si><si><t>next</t></si>)",
         R"(<c r="A1" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r><rPh><t>YY</t></rPh></is></c>)"
         R"(<c r="B1" t="inlineStr"><is><t>own</t></is></c>)",
         "Helloworld next inline own"},
        {"escapes, as a character or as a literal", "<si><t>one_x000D_two_x0009_three _x005F_x0041_</t></si>",
         R"(<c r="A1" t="inlineStr"><is><t>four_x000a_five_x0041_</t></is></c>)"
         R"(<c r="B1" t="str"><f>A1</f><v>six_x0020_seven</v></c>)",
         "one two three x0041 four fiveA six seven"},
        {"an escape is decoded within one run", "<si><r><t>_x00</t></r><r><t>41_</t></r></si>", "", "x0041"},
        {"CDATA sections, their brackets and escapes",
         "<si><t><![CDATA[a]]b]]>c<![CDATA[d_x0045_]]></t></si>",
         R"(<c r="A1" t="inlineStr"><is><t>x<![CDATA[y]]]]></t></is></c>)", "a bcdE xy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Member> members = {
            {"xl/sharedStrings.xml", "<sst>" + c.strings + "</sst>"},
            {"xl/worksheets/sheet1.xml",
             R"(<worksheet><sheetData><row r="1">)" + c.cells + "</row></sheetData></worksheet>"},
        };
        EXPECT_EQ(ZipWords(MakeZip(members)), c.words);
    }
}

TEST(ZipTextTest, AFailedChecksumCutsThePartWhereItsXmlStopsBeingPlausible)
{
    // zlib sees nothing wrong: the stored bytes decompress cleanly, only the checksum differs.
    std::vector<std::string> strings;
    for (int i = 0; i < 200; ++i)
        strings.push_back(std::string("w").append(std::to_string(i)));
    for (const char* text : {"alpha", "beta gamma", "delta", "epsilon"})
        strings.emplace_back(text);
    const std::string intact = SharedStrings(strings);
    const std::string damaged = Replaced(intact, "gamma", "ga\x01m<");
    const std::vector<std::string> before(strings.begin(), strings.begin() + 201); // w0 ... alpha
    for (const bool deflate : {true, false}) {
        Member part{"xl/sharedStrings.xml", intact, deflate};
        part.written = damaged;
        // The element the damage lies in goes whole: "beta" may be cut short for all we know. A
        // deflated part is trusted only up to a little before that (damage decoded in step may
        // look like text for a while): at most the words there go too.
        // The checksum comes from the directory or, without one, from the descriptor.
        for (const bool directory : {true, false}) {
            const std::vector<std::string> words = WordsOf(ZipWords(MakeZip({part}, directory)));
            ASSERT_LE(words.size(), before.size());
            EXPECT_TRUE(std::equal(words.begin(), words.end(), before.begin()))
                << "deflate " << deflate << " directory " << directory;
            EXPECT_EQ(words.size(), deflate ? words.size() : before.size());
            EXPECT_GE(words.size(), 150u) << "deflate " << deflate << " directory " << directory;
        }
        // The same bytes with a checksum that agrees are the part as written: nothing is cut,
        // and what is malformed only breaks words.
        Member agreed{"xl/sharedStrings.xml", damaged, deflate};
        const std::vector<std::string> words = WordsOf(ZipWords(MakeZip({agreed})));
        const std::vector<std::string> tail(words.end() - 7, words.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"alpha", "beta", "ga", "m", "t", "delta", "epsilon"}))
            << "deflate " << deflate;
    }
    // Without a malformed byte the cut falls where the damage leaves the part's vocabulary.
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(std::string("w").append(std::to_string(i)));
    const std::string big = SharedStrings(many);
    const std::string renamed =
        Replaced(Replaced(big, "<si><t>w250<", "<zz><t>w250<"), "w250</t></si>", "w250</t></zz>");
    Member part{"xl/sharedStrings.xml", big};
    part.written = renamed;
    // The damaged string never comes back, nor any other but in the part's order.
    const std::vector<std::string> words = WordsOf(ZipWords(MakeZip({part})));
    const auto [ours, theirs] = std::mismatch(words.begin(), words.end(), many.begin(), many.end());
    EXPECT_GE(ours - words.begin(), 200);
    EXPECT_LE(ours - words.begin(), 250);
    EXPECT_EQ(std::find(words.begin(), words.end(), "w250"), words.end());
    EXPECT_TRUE(std::is_sorted(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
        return std::find(many.begin(), many.end(), a) < std::find(many.begin(), many.end(), b);
    }));
}

// Strings much like a ledger's: a code, a description, a town, in many rows.
std::vector<std::string> LedgerStrings(std::size_t rows)
{
    static const char* const kAdjectives[] = {"brass", "oaken", "forged", "polished", "tarred", "knurled"};
    static const char* const kNouns[] = {"hinge", "lathe", "rivet", "gasket", "spindle", "anvil", "winch"};
    static const char* const kTowns[] = {"Gdańsk", "Łódź", "Kraków", "Zürich", "東京", "Москва", "İzmir"};
    std::vector<std::string> strings;
    for (std::size_t i = 0; i < rows; ++i) {
        strings.push_back("LX-" + std::to_string(4100 + i));
        strings.push_back(std::string(kAdjectives[(i * 7) % 6]) + " " + kNouns[(i * 5) % 7] +
                          " replaced in " + kTowns[(i * 3) % 7]);
    }
    return strings;
}

// The words of those strings, the dash of a code read as a space.
std::set<std::string> LedgerWords(const std::vector<std::string>& strings)
{
    std::set<std::string> words;
    for (std::string s : strings) {
        std::replace(s.begin(), s.end(), '-', ' ');
        for (const std::string& word : WordsOf(s))
            words.insert(word);
    }
    return words;
}

// A zip of the shared strings xml, deflated, with hole random bytes written over its compressed data
// from the fraction at of the way in.
Bytes DamagedZip(const std::string& xml, bool directory, double at, std::size_t hole, std::mt19937& random)
{
    std::vector<std::size_t> dataAt;
    Bytes zip = MakeZip({{"xl/sharedStrings.xml", xml}}, directory, &dataAt);
    const std::size_t size = RawDeflate(xml).size();
    const std::size_t from = dataAt[0] + static_cast<std::size_t>(at * static_cast<double>(size));
    for (std::size_t i = from; i < from + hole; ++i)
        zip[i] = static_cast<unsigned char>(random());
    return zip;
}

TEST(ZipTextTest, DecodingStartsAgainAfterDamageInsideTheDeflatedData)
{
    const std::vector<std::string> strings = LedgerStrings(3000);
    const std::string xml = SharedStrings(strings);
    const std::set<std::string> document = LedgerWords(strings);
    std::mt19937 random(5);
    for (const bool directory : {true, false}) {
        for (const double at : {0.3, 0.6}) {
            for (const std::size_t hole : {std::size_t{64}, std::size_t{512}}) {
                const std::vector<std::string> words =
                    WordsOf(ZipWords(DamagedZip(xml, directory, at, hole, random)));
                // Codes of the strings well after the hole are found: more than a cut at the
                // damage gives; and no word that the strings do not hold.
                std::size_t last = 0;
                std::size_t foreign = 0;
                for (const std::string& word : words) {
                    foreign += document.count(word) == 0 ? 1 : 0;
                    if (word.size() == 4 && std::isdigit(static_cast<unsigned char>(word[0])))
                        last = std::max<std::size_t>(last, std::stoul(word) - 4100);
                }
                EXPECT_EQ(foreign, 0u) << "directory " << directory << " at " << at << " hole " << hole;
                EXPECT_GT(static_cast<double>(last), (at + 0.2) * 3000)
                    << "directory " << directory << " at " << at << " hole " << hole;
            }
        }
    }
}

// Past a short hole the output is trusted from a little after the end of the damage as the
// writer's rules show it, and the intact output up to a little before the damage showed: the
// codes whose strings come soon after the hole, or copy from the text before it, are read.
TEST(ZipTextTest, TheTextCloseToAShortHoleIsRead)
{
    const std::vector<std::string> strings = LedgerStrings(3000);
    const std::string xml = SharedStrings(strings);
    const std::set<std::string> document = LedgerWords(strings);
    const struct
    {
        double at;
        std::size_t hole;
        unsigned seed;
        std::size_t codes; // of the 3000, at least
    } cases[] = {{0.1, 128, 1, 670}, {0.25, 128, 2, 1430}, {0.2, 512, 3, 515}};
    for (const auto& c : cases) {
        std::mt19937 random(c.seed);
        std::set<std::string> codes;
        std::size_t foreign = 0;
        for (const std::string& word : WordsOf(ZipWords(DamagedZip(xml, true, c.at, c.hole, random)))) {
            foreign += document.count(word) == 0 ? 1 : 0;
            if (word.size() == 4 && std::isdigit(static_cast<unsigned char>(word[0])))
                codes.insert(word);
        }
        EXPECT_EQ(foreign, 0u) << "at " << c.at << " hole " << c.hole;
        EXPECT_GE(codes.size(), c.codes) << "at " << c.at << " hole " << c.hole;
    }
}

TEST(ZipTextTest, APartCutShortKeepsItsWholeWordsAndTheDirectoryIsNotNeeded)
{
    const std::string strings = SharedStrings({"alpha", "beta gamma delta", "epsilon"});
    for (const bool deflate : {false, true}) {
        std::vector<std::size_t> dataAt;
        const Bytes zip = MakeZip(
            {{"xl/sharedStrings.xml", strings, deflate, false}, {"content.xml", "<x/>"}}, true, &dataAt);
        if (!deflate) {
            // Cut inside "delta": the unfinished word is no word of the document.
            const std::size_t cut = dataAt[0] + strings.find("delta") + 3;
            EXPECT_EQ(ZipWords(Bytes(zip.begin(), zip.begin() + static_cast<long>(cut))), "alpha beta gamma");
        }
        // Cut at every length: never a word that the part does not hold, never a crash.
        const std::vector<std::string> all = {"alpha", "beta", "gamma", "delta", "epsilon"};
        for (std::size_t cut = 0; cut <= zip.size(); ++cut) {
            const std::vector<std::string> words =
                WordsOf(ZipWords(Bytes(zip.begin(), zip.begin() + static_cast<long>(cut))));
            ASSERT_LE(words.size(), all.size());
            EXPECT_TRUE(std::equal(words.begin(), words.end(), all.begin())) << "cut at " << cut;
        }
    }
}

TEST(ZipTextTest, MemberNamesDecideWhatIsRead)
{
    const auto kind = [](std::string_view name) {
        return KindOfMemberName({reinterpret_cast<const unsigned char*>(name.data()), name.size()});
    };
    EXPECT_EQ(kind("xl/sharedStrings.xml"), PartKind::SharedStrings);
    EXPECT_EQ(kind("XL/SHAREDSTRINGS.XML"), PartKind::SharedStrings);
    EXPECT_EQ(kind("xl/worksheets/sheet12.xml"), PartKind::Worksheet);
    EXPECT_EQ(kind("xl/worksheets/_rels/sheet1.xml.rels"), PartKind::None);
    EXPECT_EQ(kind("xl/workbook.xml"), PartKind::Workbook);
    EXPECT_EQ(kind("content.xml"), PartKind::OpenDocument);
    EXPECT_EQ(kind("word/document.xml"), PartKind::WordProcessing);
    EXPECT_EQ(kind("xl/theme/theme1.xml"), PartKind::Unknown); // XML: its root decides
    EXPECT_EQ(kind("Thumbnails/thumbnail.png"), PartKind::None);
    EXPECT_EQ(kind(std::string_view("a\0b", 3)), PartKind::Unknown);
    EXPECT_EQ(kind(""), PartKind::Unknown);
}

// Bounds of a size that tests reach with small files: a floor of 1 MiB and 8 per byte.
UnpackBounds SmallBounds()
{
    UnpackBounds bounds;
    bounds.floorWork = std::uint64_t{1} << 20;
    bounds.workPerByte = 8;
    return bounds;
}

struct Bounded
{
    std::vector<std::string> words;
    std::uint64_t spent = 0; // the work the bound counts
    std::uint64_t work = 0;  // all of it
    std::uint64_t limit = 0;
};

Bounded ZipWordsWithin(const Bytes& zip, const UnpackBounds& bounds)
{
    WorkMeter meter(zip.size(), bounds);
    WordWriter writer;
    ReadZipWords(zip, writer, meter);
    return {WordsOf(writer.take()), meter.spent(), meter.work(), meter.limit()};
}

TEST(ZipTextTest, StoredMembersWithoutSizesEndAtTheNextZipStructure)
{
    // Sizes only in descriptors, and no directory: each member ends where the next local header,
    // its own descriptor or the central directory begins, or at the file's end.
    const std::vector<Member> members = {
        {"xl/sharedStrings.xml", SharedStrings({"alpha", "beta"}), false, true},
        {"xl/worksheets/sheet1.xml", "<worksheet><c><is><t>gamma</t></is></c></worksheet>", false, true},
        {"xl/sharedStrings.xml", SharedStrings({"delta"}), false, true},
    };
    Bytes zip = MakeZip(members, false);
    EXPECT_EQ(ZipWords(zip), "alpha beta gamma delta");
    // Followed by the directory, whose sizes are not taken: the local header offsets are off.
    Bytes shifted = MakeZip(members, true);
    shifted.insert(shifted.begin(), 'x');
    EXPECT_EQ(ZipWords(shifted), "alpha beta gamma delta");
    // The descriptors gone: the next local header ends each member.
    for (std::size_t at = 0; at + 16 <= zip.size(); ++at) {
        if (zip[at] == 'P' && zip[at + 1] == 'K' && zip[at + 2] == 7 && zip[at + 3] == 8)
            zip.erase(zip.begin() + static_cast<long>(at), zip.begin() + static_cast<long>(at + 16));
    }
    EXPECT_EQ(ZipWords(zip), "alpha beta gamma delta");

    // Many such members one after another: finding where each ends costs a pass over the file,
    // not a pass over the rest of the file for each one.
    std::vector<Member> many;
    std::vector<std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        expected.push_back(std::string("w").append(std::to_string(i)));
        many.push_back({"xl/sharedStrings.xml", SharedStrings({expected.back()}), false, false});
    }
    Bytes manyZip = MakeZip(many, false);
    for (std::size_t at = 0; at + 30 <= manyZip.size(); ++at) {
        if (manyZip[at] == 'P' && manyZip[at + 1] == 'K' && manyZip[at + 2] == 3 && manyZip[at + 3] == 4) {
            manyZip[at + 6] = 8; // sizes in a descriptor that never comes
            std::fill(manyZip.begin() + static_cast<long>(at + 14),
                      manyZip.begin() + static_cast<long>(at + 26), 0);
        }
    }
    const Bounded read = ZipWordsWithin(manyZip, UnpackBounds());
    EXPECT_EQ(read.words, expected);
    EXPECT_LE(read.work, 4 * manyZip.size());
}

// A shared-strings part of count copies of one string, which deflate takes down to a tiny part of
// its size.
std::string RepeatedStrings(std::size_t count)
{
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="urn:main">)";
    for (std::size_t i = 0; i < count; ++i)
        xml += "<si><t>abc def</t></si>";
    return xml + "</sst>";
}

TEST(ZipTextTest, InflatingStopsAtTheFilesBoundAsIfTheFileEndedThere)
{
    // 400,000 strings, 9 MB inflated from some 9 KB: the bound lets about a tenth of it through.
    const std::string xml = RepeatedStrings(400000);
    for (const bool goodChecksum : {true, false}) {
        Member part{"xl/sharedStrings.xml", xml, true, false};
        Bytes zip = MakeZip({part}, false);
        if (!goodChecksum)
            zip[14] ^= 0xFF;
        const Bounded read = ZipWordsWithin(zip, SmallBounds());
        SCOPED_TRACE(goodChecksum ? "good checksum" : "wrong checksum");
        EXPECT_LE(read.spent, read.limit + (std::uint64_t{1} << 16));
        // The words up to the cut, whole: each string inflates to 23 bytes and gives two words.
        const std::uint64_t strings = read.words.size() / 2;
        EXPECT_LE(strings * 23, read.limit);
        EXPECT_GE(strings * 23, read.limit / 2);
        for (std::size_t i = 0; i < read.words.size(); ++i)
            ASSERT_EQ(read.words[i], i % 2 == 0 ? "abc" : "def") << i;
    }
}

TEST(ZipTextTest, OverlappingMembersCostNoMoreThanTheFilesBound)
{
    // Forty local headers, each with an extra field over the headers after it, so that all of
    // them name the same deflated data; their checksums are wrong, so each is read as damaged and
    // searched past. Read one after another they would inflate the part forty times.
    const std::string xml = RepeatedStrings(20000);
    const Bytes data = RawDeflate(xml);
    constexpr std::size_t kMembers = 40;
    const std::string name = "xl/sharedStrings.xml";
    Bytes zip;
    for (std::size_t k = 0; k < kMembers; ++k) {
        Put32(zip, 0x04034b50);
        Put16(zip, 20);
        Put16(zip, 0);
        Put16(zip, 8);
        Put32(zip, 0);
        Put32(zip, static_cast<std::uint32_t>(k + 1)); // no checksum of the part
        Put32(zip, static_cast<std::uint32_t>(data.size()));
        Put32(zip, static_cast<std::uint32_t>(xml.size()));
        Put16(zip, static_cast<unsigned>(name.size()));
        Put16(zip, static_cast<unsigned>((kMembers - 1 - k) * (30 + name.size())));
        zip.insert(zip.end(), name.begin(), name.end());
    }
    zip.insert(zip.end(), data.begin(), data.end());
    const Bounded read = ZipWordsWithin(zip, SmallBounds());
    // A member's search past damage may pass the bound by one of its steps.
    EXPECT_LE(read.spent, read.limit + (std::uint64_t{1} << 17));
    EXPECT_LE(read.words.size() / 2 * 23, read.limit);
    // The first member was read whole: the part is intact, only its checksum is wrong.
    ASSERT_GE(read.words.size(), 2 * 20000u);
    for (std::size_t i = 0; i < read.words.size(); ++i)
        ASSERT_EQ(read.words[i], i % 2 == 0 ? "abc" : "def") << i;
}

class ZipStopTest : public cindervale::testing::TempDirTest
{
protected:
    static platform::FileBuffer BufferOf(const Bytes& bytes)
    {
        platform::FileBuffer buffer = platform::FileBuffer::Allocate(bytes.size());
        std::copy(bytes.begin(), bytes.end(), buffer.data());
        return buffer;
    }

    // How often goOn is asked while the file is unpacked with nothing stopping it; and whether a
    // false answer to a question early, midway or last stops it with no words.
    static std::size_t asks(const Bytes& zip)
    {
        std::size_t count = 0;
        UnpackBounds bounds;
        bounds.goOn = [&] {
            ++count;
            return true;
        };
        EXPECT_TRUE(RecoverWorkbookWords(BufferOf(zip), bounds).has_value());
        return count;
    }
    static void expectEveryAskStops(const Bytes& zip, std::size_t count)
    {
        for (const std::size_t stopAt : {std::size_t{1}, std::size_t{2}, count / 3, 2 * count / 3, count}) {
            std::size_t asked = 0;
            UnpackBounds bounds;
            bounds.goOn = [&] { return ++asked < stopAt; };
            EXPECT_FALSE(RecoverWorkbookWords(BufferOf(zip), bounds).has_value()) << "stopped at " << stopAt;
            EXPECT_EQ(asked, stopAt);
        }
    }
};

TEST_F(ZipStopTest, GoOnIsAskedWhileOnePartInflatesAndIsSearchedAndFalseStopsIt)
{
    // One part that inflates to 2.3 MB: asked many times on the way, not only between parts.
    const std::string xml = RepeatedStrings(100000);
    const Bytes zip = MakeZip({{"xl/sharedStrings.xml", xml, true, false}}, false);
    const std::size_t intact = asks(zip);
    EXPECT_GE(intact, xml.size() / UnpackBounds::kAskEvery);
    expectEveryAskStops(zip, intact);

    // Its checksum wrong: the search past damage reads the part again, and is asked on the way.
    Bytes damaged = zip;
    damaged[14] ^= 0xFF;
    const std::size_t searched = asks(damaged);
    EXPECT_GE(searched, intact + xml.size() / UnpackBounds::kAskEvery / 2);
    expectEveryAskStops(damaged, searched);

    // The same from a file: its read is asked about too, and a stop leaves no words.
    const std::string path = writeFile("book.xlsx", zip);
    std::size_t count = 0;
    const std::optional<RecoveredWords> words = RecoverWorkbookWords(path, [&] {
        ++count;
        return true;
    });
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->text(), RecoverWorkbookWords(path).text());
    EXPECT_GE(count, intact);
    EXPECT_FALSE(RecoverWorkbookWords(path, [] { return false; }).has_value());
}

} // namespace
} // namespace cindervale::unpack::testing
