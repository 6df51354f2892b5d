// The strings of old binary workbooks, read from records made here: continuations that switch
// between 8-bit and 16-bit characters, formatting runs and phonetic data skipped, damage left
// behind at the next clean record, and a fragmented compound file read in its chain order.
#include "RecoverWorkbookWords.h"
#include "UnpackTestSupport.h"
#include "WorkMeter.h"
#include "xls/BiffWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace cindervale::unpack::testing {
namespace {

void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

Bytes Record(unsigned id, const Bytes& body)
{
    Bytes out(4 + body.size());
    out[0] = static_cast<unsigned char>(id & 0xFF);
    out[1] = static_cast<unsigned char>(id >> 8);
    out[2] = static_cast<unsigned char>(body.size() & 0xFF);
    out[3] = static_cast<unsigned char>(body.size() >> 8);
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

Bytes Bof()
{
    Bytes body;
    Put16(body, 0x0600);
    Put16(body, 0x0005);
    body.resize(16, 0);
    return Record(0x0809, body);
}

// Characters: 8-bit (Windows-1252) or 16-bit (UTF-16LE).
Bytes Chars(std::u16string_view text, bool wide)
{
    Bytes out;
    for (const char16_t c : text) {
        if (wide)
            Put16(out, c);
        else
            out.push_back(static_cast<unsigned char>(c));
    }
    return out;
}

// A string of the shared-string table: count, options, runs, phonetic size, characters; the
// runs' and phonetic bytes follow the characters.
Bytes TableString(std::u16string_view text, bool wide, unsigned runs = 0, std::uint32_t phonetic = 0)
{
    Bytes out;
    Put16(out, static_cast<unsigned>(text.size()));
    out.push_back(static_cast<unsigned char>((wide ? 0x01 : 0) | (runs ? 0x08 : 0) | (phonetic ? 0x04 : 0)));
    if (runs)
        Put16(out, runs);
    if (phonetic)
        Put32(out, phonetic);
    Append(out, Chars(text, wide));
    // Runs and phonetic data full of bytes that would read as letters.
    out.insert(out.end(), 4 * runs + phonetic, 'Q');
    return out;
}

Bytes SheetName(std::u16string_view name, bool wide)
{
    Bytes body(6, 0);
    body.push_back(static_cast<unsigned char>(name.size()));
    body.push_back(wide ? 1 : 0);
    Append(body, Chars(name, wide));
    return Record(0x0085, body);
}

Bytes Label(std::u16string_view text, bool wide)
{
    Bytes body(6, 0);
    Put16(body, static_cast<unsigned>(text.size()));
    body.push_back(wide ? 1 : 0);
    Append(body, Chars(text, wide));
    return Record(0x0204, body);
}

// A workbook stream: sheet name, a shared-string table in three records, a label cell.
struct Workbook
{
    Bytes stream;
    std::size_t firstTableRecord = 0; // where the SST record's body begins
};

Workbook MakeWorkbook()
{
    Workbook book;
    Append(book.stream, Bof());
    Append(book.stream, SheetName(u"Übersicht", true));
    Bytes sst;
    Put32(sst, 6);
    Put32(sst, 6);
    Append(sst, TableString(u"alpha", false));
    Append(sst, TableString(u"Gdańsk harbour", true, 2));
    Append(sst, TableString(u"Smith and Sons", false));
    // "Lumière" starts 8-bit; the CONTINUE sends the option byte again and goes on 16-bit.
    Bytes split = TableString(u"Lumière", false);
    split.resize(3 + 4);
    Append(sst, split);
    Bytes more;
    more.push_back(0x01);
    Append(more, Chars(u"ère", true));
    Append(more, TableString(u"Tokyo 東京", true, 0, 6));
    Bytes split2 = TableString(u"Dvořák quartet", true);
    split2.resize(3 + 2 * 9);
    Append(more, split2);
    Bytes last;
    last.push_back(0x00); // the rest is 8-bit: "artet"
    Append(last, Chars(u"artet", false));
    Append(last, TableString(u"omega", false));
    book.firstTableRecord = book.stream.size() + 4;
    Append(book.stream, Record(0x00FC, sst));
    Append(book.stream, Record(0x003C, more));
    Append(book.stream, Record(0x003C, last));
    Append(book.stream, Label(u"Zürich", false));
    Append(book.stream, Record(0x000A, {}));
    return book;
}

std::vector<std::string> BiffWords(const Bytes& file, bool* recognised = nullptr)
{
    WordWriter writer;
    const bool found = ReadBiffWords(file, writer);
    if (recognised != nullptr)
        *recognised = found;
    return WordsOf(writer.take());
}

const std::vector<std::string> kAllWords = {"Übersicht", "alpha",   "Gdańsk",  "harbour", "Smith",
                                            "and",       "Sons",    "Lumière", "Tokyo",   "東京",
                                            "Dvořák",    "quartet", "omega",   "Zürich"};

TEST(BiffTextTest, StringsFollowTheirContinuationsAndSkipRunsAndPhoneticData)
{
    const Workbook book = MakeWorkbook();
    bool recognised = false;
    EXPECT_EQ(BiffWords(book.stream, &recognised), kAllWords);
    EXPECT_TRUE(recognised);

    // Whatever stands before the workbook's first record does not matter.
    Bytes shifted(333, 0x5A);
    Append(shifted, book.stream);
    EXPECT_EQ(BiffWords(shifted), kAllWords);
}

TEST(BiffTextTest, DamageIsLeftBehindAtTheNextRecordThatParsesCleanly)
{
    const Workbook book = MakeWorkbook();
    // "Smith and Sons" gets an option byte no string has: it and the string before it go; the
    // next CONTINUE begins with the rest of a split string, which is skipped to the first
    // string that parses to the record's end.
    Bytes damaged = book.stream;
    const std::size_t smith = book.firstTableRecord + 8 + (3 + 5) + (3 + 2 + 2 * 14 + 8);
    damaged[smith + 2] = 0xF0;
    EXPECT_EQ(BiffWords(damaged), (std::vector<std::string>{"Übersicht", "alpha", "Tokyo", "東京", "Dvořák",
                                                            "quartet", "omega", "Zürich"}));

    // A record header overwritten: reading picks up at the next run of whole records.
    Bytes header = book.stream;
    const std::size_t sheet = Bof().size();
    header[sheet] = 0x77;
    header[sheet + 1] = 0x77;
    const std::vector<std::string> words = BiffWords(header);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front(), "alpha");
    EXPECT_EQ(words.back(), "Zürich");

    // The header of a table record overwritten: the strings behind it are read all the same,
    // but for the one the damage cut off from its start.
    Bytes continueHeader = book.stream;
    const std::size_t more = book.firstTableRecord + (8 + 8 + 41 + 17 + 7);
    ASSERT_EQ(continueHeader[more], 0x3C);
    continueHeader[more] = 0x77;
    continueHeader[more + 1] = 0x77;
    EXPECT_EQ(BiffWords(continueHeader),
              (std::vector<std::string>{"Übersicht", "alpha", "Gdańsk", "harbour", "Smith", "and", "Sons",
                                        "Tokyo", "東京", "Dvořák", "quartet", "omega", "Zürich"}));

    // Damage again in the record where reading picked up: the next record is searched afresh.
    Bytes twice = Bof();
    Bytes sst;
    Put32(sst, 12);
    Put32(sst, 12);
    Append(sst, TableString(u"alpha", false));
    Append(sst, Bytes{0x02, 0x00, 0xF0});
    Append(twice, Record(0x00FC, sst));
    Bytes again;
    std::vector<std::string> expected;
    for (int i = 0; i < 9; ++i) {
        const char16_t word[3] = {u'w', static_cast<char16_t>(u'0' + i), 0};
        Append(again, TableString(word, false));
        if (i < 8) // the string before the damage goes with it
            expected.push_back(std::string("w").append(std::to_string(i)));
    }
    Append(again, Bytes{0x02, 0x00, 0xF0, 'x', 'y'});
    Append(twice, Record(0x003C, again));
    Append(twice, Record(0x003C, TableString(u"omega", false)));
    Append(twice, Record(0x000A, {}));
    expected.push_back("omega");
    EXPECT_EQ(BiffWords(twice), expected);

    // Damage inside a record with whole strings after it: reading picks up past the damage in
    // the same record; the strings on either side of the damage go with it.
    Bytes inside = Bof();
    Bytes table;
    Put32(table, 12);
    Put32(table, 12);
    std::vector<std::string> survivors;
    for (int i = 0; i < 12; ++i) {
        const char16_t word[3] = {u's', static_cast<char16_t>(u'a' + i), 0};
        Bytes string = TableString(word, false);
        if (i == 3)
            string[2] = 0xF0;
        Append(table, string);
        if (i < 2 || i > 4)
            survivors.push_back(std::string("s").append(1, static_cast<char>('a' + i)));
    }
    Append(inside, Record(0x00FC, table));
    Append(inside, Record(0x000A, {}));
    EXPECT_EQ(BiffWords(inside), survivors);

    // Cut inside the table: the strings that are whole stay, the cut one goes.
    const Bytes cut(book.stream.begin(),
                    book.stream.begin() + static_cast<long>(book.firstTableRecord + 8 + 8 + 10));
    EXPECT_EQ(BiffWords(cut), (std::vector<std::string>{"Übersicht", "alpha"}));
}

TEST(BiffTextTest, DamageInOneTableNeverCutsIntoTheWordsWrittenAfterIt)
{
    // The first table's last string is damaged, so reading goes back to where the one before it
    // began; label cells follow, then a second table whose first string is damaged too. Where the
    // reader of the first table lived on, the second one cut the output back to a place of the
    // first, which now lies inside the label words: at every length of the string before the
    // damage, the label words stay whole, and the text is valid words with their true count.
    for (std::size_t length = 1; length <= 12; ++length) {
        Bytes stream = Bof();
        Bytes first;
        Put32(first, 3);
        Put32(first, 3);
        Append(first, TableString(u"Alpha", false));
        Append(first, TableString(std::u16string(length, u'b'), false));
        Append(first, Bytes{0x07, 0x00, 0xF0, 'c', 'h', 'a', 'r', 'l', 'i', 'e'});
        Append(stream, Record(0x00FC, first));
        Append(stream, Label(u"Xy", false));
        Append(stream, Label(u"Zürich Straße", true));
        Bytes second;
        Put32(second, 1);
        Put32(second, 1);
        Append(second, Bytes{0x05, 0x00, 0xF0, 'd', 'e', 'l', 't', 'a'});
        Append(stream, Record(0x00FC, second));
        Append(stream, Record(0x000A, {}));

        WordWriter writer;
        ASSERT_TRUE(ReadBiffWords(stream, writer));
        const RecoveredWords words = writer.take();
        EXPECT_EQ(words.text(), std::string_view("Alpha Xy Zürich Straße")) << "length " << length;
        EXPECT_EQ(words.wordCount(), 4u) << "length " << length;
    }
}

TEST(BiffTextTest, AnEncryptedWorkbookGivesNoWords)
{
    // After the FILEPASS record the records' bodies are encrypted: bytes that would read as
    // letters of any script, but are none.
    const Workbook book = MakeWorkbook();
    Bytes encrypted = Bof();
    Append(encrypted, Record(0x002F, Bytes(54, 0x11)));
    Append(encrypted, Bytes(book.stream.begin() + static_cast<long>(Bof().size()), book.stream.end()));
    bool recognised = false;
    EXPECT_TRUE(BiffWords(encrypted, &recognised).empty());
    EXPECT_TRUE(recognised);
}

TEST(BiffTextTest, NoWorkbookIsNoWorkbook)
{
    bool recognised = true;
    EXPECT_TRUE(BiffWords(Bytes{'p', 'l', 'a', 'i', 'n'}, &recognised).empty());
    EXPECT_FALSE(recognised);
    Bytes noise(5000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    BiffWords(noise, &recognised);
    EXPECT_FALSE(recognised);
}

// A compound file of 512-byte sectors: the sector table in sector 0, the directory in sector 1,
// the workbook stream's sectors stored last first.
Bytes CompoundFile(const Bytes& stream, bool pairsSwapped = false)
{
    const std::size_t count = (stream.size() + 511) / 512;
    // Stream sector k lies in physical sector physical(k): last first, or each pair swapped.
    const auto physical = [&](std::size_t k) {
        if (pairsSwapped)
            return static_cast<std::uint32_t>(2 + ((k ^ 1) < count ? k ^ 1 : k));
        return static_cast<std::uint32_t>(2 + (count - 1 - k));
    };
    Bytes file(512, 0);
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, file.begin());
    const auto set16 = [&](std::size_t at, unsigned v) {
        file[at] = v & 0xFF;
        file[at + 1] = (v >> 8) & 0xFF;
    };
    const auto set32 = [&](std::size_t at, std::uint32_t v) {
        set16(at, v & 0xFFFF);
        set16(at + 2, v >> 16);
    };
    set16(0x18, 0x3E);
    set16(0x1A, 3);
    set16(0x1C, 0xFFFE);
    set16(0x1E, 9);
    set16(0x20, 6);
    set32(0x2C, 1);
    set32(0x30, 1);
    set32(0x38, 4096);
    set32(0x3C, 0xFFFFFFFE);
    set32(0x44, 0xFFFFFFFE);
    for (std::size_t i = 0; i < 109; ++i)
        set32(0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);

    Bytes fat;
    std::vector<std::uint32_t> entries(128, 0xFFFFFFFF);
    entries[0] = 0xFFFFFFFD;
    entries[1] = 0xFFFFFFFE;
    for (std::size_t k = 0; k < count; ++k)
        entries[physical(k)] = k + 1 < count ? physical(k + 1) : 0xFFFFFFFE;
    for (const std::uint32_t e : entries)
        Put32(fat, e);
    Append(file, fat);

    Bytes directory(512, 0);
    const auto entry = [&](std::size_t index, std::u16string_view name, unsigned char type,
                           std::uint32_t start, std::uint32_t size) {
        unsigned char* e = directory.data() + 128 * index;
        for (std::size_t i = 0; i < name.size(); ++i) {
            e[2 * i] = static_cast<unsigned char>(name[i]);
        }
        e[0x40] = static_cast<unsigned char>(2 * (name.size() + 1));
        e[0x42] = type;
        for (int b = 0; b < 4; ++b) {
            e[0x74 + b] = static_cast<unsigned char>(start >> (8 * b));
            e[0x78 + b] = static_cast<unsigned char>(size >> (8 * b));
        }
    };
    entry(0, u"Root Entry", 5, 0xFFFFFFFE, 0);
    entry(1, u"Workbook", 2, physical(0), static_cast<std::uint32_t>(stream.size()));
    Append(file, directory);

    Bytes padded = stream;
    padded.resize(count * 512, 0);
    file.resize(512 * (count + 3), 0);
    for (std::size_t k = 0; k < count; ++k)
        std::copy(padded.begin() + static_cast<long>(512 * k),
                  padded.begin() + static_cast<long>(512 * (k + 1)),
                  file.begin() + static_cast<long>(512 * (physical(k) + 1)));
    return file;
}

TEST(BiffTextTest, AFragmentedStreamIsReadInTheOrderOfItsSectorChain)
{
    Workbook book = MakeWorkbook();
    // Formatting records enough to make the stream ten sectors long, before the label cell.
    Bytes tail(book.stream.end() - static_cast<long>(Label(u"Zürich", false).size() + 4), book.stream.end());
    book.stream.resize(book.stream.size() - tail.size());
    while (book.stream.size() < 4800)
        Append(book.stream, Record(0x00E0, Bytes(20, 0x41)));
    Append(book.stream, tail);

    const Bytes file = CompoundFile(book.stream);
    EXPECT_EQ(BiffWords(file), kAllWords);

    // A file cut short: the chain is followed as far as the file goes.
    Workbook straddling = MakeWorkbook();
    // Formatting records before the table, so that it straddles the first two sectors.
    Bytes head(straddling.stream.begin(), straddling.stream.begin() + static_cast<long>(Bof().size()));
    Bytes rest(straddling.stream.begin() + static_cast<long>(Bof().size()), straddling.stream.end());
    while (head.size() < 400)
        Append(head, Record(0x00E0, Bytes(20, 0x41)));
    Append(head, rest);
    while (head.size() < 4800)
        Append(head, Record(0x00E0, Bytes(20, 0x41)));
    const Bytes swapped = CompoundFile(head, true);
    EXPECT_EQ(BiffWords(swapped), kAllWords);
    // The strings lie in the sectors that are left; read as they lie, the table would break.
    const Bytes cut(swapped.begin(), swapped.begin() + 512 * 9);
    EXPECT_EQ(BiffWords(cut), kAllWords);

    // With the header zeroed the sector table is found by its content, the directory by its
    // root entry: the chain order holds all the same.
    Bytes headless = file;
    std::fill(headless.begin(), headless.begin() + 512, 0);
    EXPECT_EQ(BiffWords(headless), kAllWords);

    // With the sector table gone too, the sectors are put in order by what they hold: each
    // record that runs over a sector's end says where the next record starts in the sector
    // that follows.
    std::fill(headless.begin() + 512, headless.begin() + 1024, 0);
    bool recognised = false;
    EXPECT_EQ(BiffWords(headless, &recognised), kAllWords);
    EXPECT_TRUE(recognised);
}

TEST(BiffTextTest, LookingForStringsAfterDamageCostsAFewTimesTheTableRecords)
{
    // After a damaged first string, each place in each record of the table is tried as a
    // string's start. From every other place here a string of 16,641 two-byte characters
    // begins that the record's end cuts: each such trial would read on to the record's end.
    Bytes stream = Bof();
    Bytes sst;
    Put32(sst, 1);
    Put32(sst, 1);
    Append(sst, Bytes{0x02, 0x00, 0xF0});
    for (int i = 0; i < 4000; ++i)
        Append(sst, Bytes{0x01, 0x41});
    Append(stream, Record(0x00FC, sst));
    Bytes run;
    for (int i = 0; i < 4112; ++i)
        Append(run, Bytes{0x01, 0x41});
    for (int i = 0; i < 24; ++i)
        Append(stream, Record(0x003C, run));
    Append(stream, Label(u"Zürich", false));
    Append(stream, Record(0x000A, {}));

    WorkMeter meter(stream.size(), {});
    WordWriter writer;
    EXPECT_TRUE(ReadBiffWords(stream, writer, meter));
    EXPECT_EQ(WordsOf(writer.take()), std::vector<std::string>{"Zürich"});
    EXPECT_LE(meter.work(), 64 * stream.size());
}

TEST(BiffTextTest, GoOnIsAskedWhileTheRecordsAreReadAndFalseStopsIt)
{
    // A workbook stream of 2 MB of label cells, without a compound file: looked for as sectors
    // first, then read in physical order.
    Bytes stream = Bof();
    std::size_t labels = 0;
    while (stream.size() < (std::size_t{2} << 20)) {
        Append(stream, Label(u"Zürich", false));
        ++labels;
    }
    Append(stream, Record(0x000A, {}));
    const auto buffer = [&] {
        platform::FileBuffer bytes = platform::FileBuffer::Allocate(stream.size());
        std::copy(stream.begin(), stream.end(), bytes.data());
        return bytes;
    };
    std::size_t asks = 0;
    UnpackBounds bounds;
    bounds.goOn = [&] {
        ++asks;
        return true;
    };
    const std::optional<RecoveredWords> words = RecoverWorkbookWords(buffer(), bounds);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->wordCount(), labels);
    EXPECT_GE(asks, stream.size() / UnpackBounds::kAskEvery);
    for (const std::size_t stopAt : {std::size_t{1}, asks / 2, asks}) {
        std::size_t asked = 0;
        bounds.goOn = [&] { return ++asked < stopAt; };
        EXPECT_FALSE(RecoverWorkbookWords(buffer(), bounds).has_value()) << "stopped at " << stopAt;
        EXPECT_EQ(asked, stopAt);
    }
}

// Excel 5.0 and 95 (BIFF5) hold their text as byte strings in the code page their CODEPAGE record
// names: a count, then a byte a character. Sheet names and labels give their words, decoded, so
// that a word with letters beyond ASCII is one word; an RSTRING's formatting runs give none.
Bytes Biff5Bof(unsigned type)
{
    Bytes body;
    Put16(body, 0x0500);
    Put16(body, type);
    body.resize(8, 0);
    return Record(0x0809, body);
}

Bytes Biff5Text(unsigned id, std::string_view bytes, std::size_t at, bool shortCount)
{
    Bytes body(at, 0);
    if (shortCount)
        body.push_back(static_cast<unsigned char>(bytes.size()));
    else
        Put16(body, static_cast<unsigned>(bytes.size()));
    body.insert(body.end(), bytes.begin(), bytes.end());
    return Record(id, body);
}

std::vector<std::string> Biff5Words(unsigned codePage, const std::vector<std::string>& labels)
{
    Bytes stream = Biff5Bof(0x0005);
    Bytes page;
    Put16(page, codePage);
    Append(stream, Record(0x0042, page));
    Append(stream, Biff5Text(0x0085,
                             "\xDC"
                             "bersicht",
                             6, true));
    Append(stream, Record(0x000A, {}));
    Append(stream, Biff5Bof(0x0010));
    for (const std::string& label : labels)
        Append(stream, Biff5Text(0x0204, label, 6, false));
    // An RSTRING: its string, then a count of runs and the runs, whose bytes read as letters.
    Bytes rich = Biff5Text(0x00D6, "caf\xE9", 6, false);
    rich[2] = static_cast<unsigned char>(rich[2] + 5);
    Append(rich, Bytes{2, 'Q', 'Q', 'Q', 'Q'});
    Append(stream, rich);
    Append(stream, Record(0x000A, {}));
    bool recognised = false;
    const std::vector<std::string> words = BiffWords(stream, &recognised);
    EXPECT_TRUE(recognised);
    return words;
}

TEST(BiffTextTest, Biff5ByteStringsGiveTheirWordsInTheirCodePage)
{
    EXPECT_EQ(Biff5Words(1252, {"Lumi\xE8re", "Stra\xDF"
                                              "e \x8Cuvre"}),
              (std::vector<std::string>{"Übersicht", "Lumière", "Straße", "Œuvre", "café"}));
    EXPECT_EQ(Biff5Words(1251, {"\xCF\xF0\xE8\xE2\xE5\xF2 world"}),
              (std::vector<std::string>{"Ьbersicht", "Привет", "world", "cafй"}));
    // Shift-JIS, whose two-byte characters no table here reads: a string with such bytes gives
    // no words, a string of ASCII gives its own.
    EXPECT_EQ(Biff5Words(932, {"\x93\x8C\x8B\x9E Tokyo", "Osaka"}), std::vector<std::string>{"Osaka"});

    // A workbook Gnumeric wrote as Excel 95 (tools/make-biff5-cells-fixtures.py).
    std::ifstream in(std::string(CINDERVALE_CELLS_DATA) + "/biff5-every-type.xls", std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    const std::vector<std::string> words = BiffWords(file);
    for (const char* word : {"Ledger", "Notes", "ü", "Ünïcödé", "ß", "Œuvre", "Lumière", "naïve", "café",
                             "Straße", "Zweites", "Blatt"})
        EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << word;
}

} // namespace
} // namespace cindervale::unpack::testing
