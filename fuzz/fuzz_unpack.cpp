// The container reader on any bytes, taken as a file's content: the zip reader, the old binary
// workbook reader and, where neither recognises a container, the raw scan, in the order the
// program tries them. Neither reader may crash, hang or grow without bound, and what they write
// must be words as the rows show them: valid UTF-8, one space between two words, every character
// a letter, digit or combining mark, no word starting with a mark. A reader that declines a file
// must have written nothing. Each reader also runs on every input on its own, so the workbook
// reader sees zip-like inputs too. Where neither recognises a container, the unpacking must give
// exactly the raw scan's words of the same bytes read from a file; and a stop at the first
// question whether to go on must leave no words, whatever the bytes.
//
// The same bytes also go to the deflate decoder on its own, as raw deflate data from their first
// bit, and to the search past damage, spliced into the middle of a deflated strings part as if they
// had overwritten it there: whatever they are, the words that come out are words, in bounded time
// and memory.
//
// Every input runs within small bounds of work (FuzzBounds): a fixed floor that fits a fuzzer and
// a small multiple of its size, so that the fuzzer runs hundreds of inputs a second.
//
// The seeds are small workbooks of tools/make-unpack-fixtures.sh (LEDGER_ROWS=3) and some of its
// damaged copies (one with random bytes inside its deflated strings part), raw deflate data, a
// plain text file, and the containers of fuzz/make-unpack-seeds.py: compound files of 512- and
// 4096-byte sectors (one with an Excel 5.0/95 Book stream), bare BIFF8 and BIFF5 streams and an
// Excel 3.0 worksheet, zips with and without sizes, directory and descriptors, stored and
// deflated members, damaged and overlapping ones.
#include "HoleCheck.h"
#include "RecoverFileWords.h"
#include "RecoverWorkbookWords.h"
#include "RecoveredWords.h"
#include "Utf8Text.h"
#include "WordCharacters.h"
#include "WordWriter.h"
#include "WorkMeter.h"
#include "deflate/InflateResync.h"
#include "deflate/Inflater.h"
#include "xls/BiffWords.h"
#include "zip/PastDamageWords.h"
#include "zip/ZipText.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace {

using namespace cindervale;

[[noreturn]] void Fail(const char* reader, const char* what, std::string_view text, std::size_t at)
{
    std::fprintf(stderr, "%s: %s at byte %zu of its %zu bytes of words:", reader, what, at, text.size());
    for (std::size_t i = at < 8 ? 0 : at - 8; i < at + 8 && i < text.size(); ++i)
        std::fprintf(stderr, i == at ? " [%02x]" : " %02x", static_cast<unsigned char>(text[i]));
    std::fputc('\n', stderr);
    std::abort();
}

void CheckWords(const char* reader, const RecoveredWords& words)
{
    const std::string_view text = words.text();
    std::uint64_t count = 0;
    bool inWord = false;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == ' ') {
            if (!inWord)
                Fail(reader, "a space not between two words", text, at);
            inWord = false;
            ++at;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = filelist::DecodeUtf8(text, at, c);
        if (length == 0)
            Fail(reader, "invalid UTF-8", text, at);
        const unpack::WordRole role = unpack::RoleOf(c);
        if (role == unpack::WordRole::Separator)
            Fail(reader, "a character that separates words inside a word", text, at);
        if (!inWord) {
            if (role != unpack::WordRole::Starts)
                Fail(reader, "a word that starts with a combining mark", text, at);
            inWord = true;
            ++count;
        }
        at += length;
    }
    if (!text.empty() && !inWord)
        Fail(reader, "a space at the end", text, text.size());
    if (count != words.wordCount()) {
        std::fprintf(stderr, "%s: %llu words in the text, %llu counted\n", reader,
                     static_cast<unsigned long long>(count),
                     static_cast<unsigned long long>(words.wordCount()));
        std::abort();
    }
}

// Bounds of work that fit a fuzzer: a fixed floor and a small multiple of the input's size, for the
// inflating and the search past damage together.
unpack::UnpackBounds FuzzBounds()
{
    unpack::UnpackBounds bounds;
    bounds.floorWork = std::uint64_t{1} << 15;
    bounds.workPerByte = 2;
    bounds.searchFloorWork = std::uint64_t{1} << 12;
    bounds.askEvery = std::uint64_t{1} << 12;
    return bounds;
}

// Runs one reader; returns whether it recognised a container.
bool Run(const char* reader,
         bool (*read)(std::span<const unsigned char>, unpack::WordWriter&, unpack::WorkMeter&),
         std::span<const unsigned char> file)
{
    unpack::WordWriter out;
    unpack::WorkMeter meter(file.size(), FuzzBounds());
    const bool recognised = read(file, out, meter);
    const RecoveredWords words = out.take();
    if (!recognised && (words.wordCount() != 0 || !words.text().empty())) {
        std::fprintf(stderr, "%s: declined the file but wrote %llu words\n", reader,
                     static_cast<unsigned long long>(words.wordCount()));
        std::abort();
    }
    CheckWords(reader, words);
    return recognised;
}

// A strings part much like a workbook's, and its raw deflated bytes.
struct StringsPart
{
    std::string xml;
    std::vector<unsigned char> deflated;
};

const StringsPart& Strings()
{
    static const StringsPart part = [] {
        StringsPart made;
        made.xml = R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="urn:main" count="150">)";
        const char* const towns[] = {"Gdańsk", "Łódź", "Zürich", "東京", "Москва"};
        for (int i = 0; i < 150; ++i)
            made.xml += "<si><t xml:space=\"preserve\">LX-" + std::to_string(4100 + i) + " brass hinge in " +
                        towns[i % 5] + "</t></si>";
        made.xml += "</sst>";
        z_stream stream{};
        if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            std::abort();
        made.deflated.resize(deflateBound(&stream, static_cast<uLong>(made.xml.size())));
        stream.next_in = reinterpret_cast<Bytef*>(made.xml.data());
        stream.avail_in = static_cast<uInt>(made.xml.size());
        stream.next_out = made.deflated.data();
        stream.avail_out = static_cast<uInt>(made.deflated.size());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
            std::abort();
        made.deflated.resize(stream.total_out);
        deflateEnd(&stream);
        return made;
    }();
    return part;
}

// The decoder from the first bit, with its output bounded.
void RunInflater(std::span<const unsigned char> data)
{
    unpack::Inflater inflater(data);
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> known;
    for (int round = 0; round < 16; ++round) {
        bytes.clear();
        known.clear();
        if (inflater.run(4096, bytes, known) != unpack::Inflater::Status::Limit)
            break;
        if (bytes.size() != known.size())
            std::abort();
    }
}

// The bytes over the middle of the deflated part: the search past them, its words checked.
void RunPastDamage(std::span<const unsigned char> data)
{
    const StringsPart& part = Strings();
    const std::size_t at = part.deflated.size() / 3;
    const std::size_t take = std::min(data.size(), part.deflated.size() / 2);
    std::vector<unsigned char> damaged(part.deflated);
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take),
              damaged.begin() + static_cast<std::ptrdiff_t>(at));
    unpack::DamagedPart damagedPart;
    damagedPart.data = damaged;
    damagedPart.endKnown = true;
    damagedPart.size = part.xml.size();
    damagedPart.kind = unpack::PartKind::SharedStrings;
    // The search's work grows with the part; its fixed floor would make every input cost as much
    // as a large part, so a small one is used here, and a small most.
    damagedPart.floorWork = std::uint64_t{1} << 15;
    damagedPart.mostWork = std::uint64_t{1} << 14;
    unpack::WordWriter out;
    unpack::ReadWordsPastDamage(damagedPart, out);
    CheckWords("the search past damage", out.take());
    // Every byte it hands over as known is the intact part's at its place, and the intact start
    // is never trusted past where the bytes changed.
    std::size_t first = at;
    while (first < at + take && damaged[first] == part.deflated[first])
        ++first;
    if (first == at + take)
        return;
    unpack::testing::Part intact;
    intact.data = part.deflated;
    intact.intact.assign(part.xml.begin(), part.xml.end());
    intact.kind = unpack::PartKind::SharedStrings;
    const unpack::testing::Outcome outcome = unpack::testing::DecodeDamaged(intact, damagedPart, first);
    if (outcome.wrong > 0 || outcome.prefixTrustedTooFar) {
        std::fprintf(stderr, "the search past damage: %llu wrong known bytes%s\n",
                     static_cast<unsigned long long>(outcome.wrong),
                     outcome.prefixTrustedTooFar ? ", the intact start trusted past the damage" : "");
        std::abort();
    }
}

platform::FileBuffer BufferOf(std::span<const unsigned char> file)
{
    platform::FileBuffer buffer = platform::FileBuffer::Allocate(file.size());
    if (!file.empty())
        std::memcpy(buffer.data(), file.data(), file.size());
    return buffer;
}

// The raw scan's words of the input read from a file, as the program reads one. The file goes
// at once: a fuzzer's run may end without running exit handlers.
RecoveredWords RawScanOfFile(std::span<const unsigned char> file)
{
    std::string path = (std::filesystem::temp_directory_path() / "fuzz-unpack-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        std::abort();
    for (std::size_t done = 0; done < file.size();) {
        const ssize_t wrote = ::write(fd, file.data() + done, file.size() - done);
        if (wrote <= 0)
            std::abort();
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    RecoveredWords words = RecoverFileWords(path);
    std::remove(path.c_str());
    return words;
}

// No container: the unpacking gives the raw scan's words of the file, exactly.
void CheckRawScan(std::span<const unsigned char> file)
{
    const std::optional<RecoveredWords> unpacked = unpack::RecoverWorkbookWords(BufferOf(file), FuzzBounds());
    const RecoveredWords raw = RawScanOfFile(file);
    if (!unpacked || unpacked->text() != raw.text() || unpacked->wordCount() != raw.wordCount()) {
        std::fprintf(stderr, "no container, but the unpacking's %llu words are not the raw scan's %llu\n",
                     unpacked ? static_cast<unsigned long long>(unpacked->wordCount()) : 0ull,
                     static_cast<unsigned long long>(raw.wordCount()));
        std::abort();
    }
}

// A stop at the first question leaves no words; a file too small to be asked about is read.
void CheckStop(std::span<const unsigned char> file)
{
    unpack::UnpackBounds bounds = FuzzBounds();
    bool asked = false;
    bounds.goOn = [&] {
        asked = true;
        return false;
    };
    const std::optional<RecoveredWords> words = unpack::RecoverWorkbookWords(BufferOf(file), bounds);
    if (asked == words.has_value()) {
        std::fprintf(stderr, "asked to stop: %s, yet %s\n", asked ? "yes" : "no",
                     asked ? "words" : "no words");
        std::abort();
    }
    if (words)
        CheckWords("the unpacking", *words);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const unsigned char> file(data, size);
    RunInflater(file);
    RunPastDamage(file);
    const bool zip = Run("the zip reader", &unpack::ReadZipWords, file);
    const bool biff = Run("the workbook reader", &unpack::ReadBiffWords, file);
    CheckStop(file);
    if (!zip && !biff)
        CheckRawScan(file);
    return 0;
}
