#include "RecordFlow.h"

#include "BiffRecords.h"
#include "Windows1252.h"

#include <algorithm>
#include <cstring>

namespace cindervale::unpack::xls {

namespace {

// Bytes looked through between two looks at whether to go on.
constexpr std::size_t kPacePiece = std::size_t{1} << 20;

constexpr std::uint64_t kFnvBasis = 0xCBF29CE484222325ull;

bool IsWordCharacter(char32_t c) noexcept
{
    return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7 && (c < 0x2000 || c > 0x2BFF) && (c < 0x3000 || c > 0x303F));
}

// A word of a string ends: a word that began in an earlier stretch is looked up, the others are
// noted.
void EndWord(Flow& f, const WordHashes* seen, WordHashes* note) noexcept
{
    if (f.wordLength == 0)
        return;
    if (f.joinWord) {
        if (seen != nullptr && f.joined == 0 && f.wordLetter)
            f.joined = seen->has(f.word) ? 1 : -1;
    } else if (note != nullptr) {
        note->add(f.word);
    }
    f.word = kFnvBasis;
    f.wordLength = 0;
    f.wordLetter = false;
    f.joinWord = false;
}

} // namespace

// Follows the stream through n more bytes: false when they cannot go on from where flow stands
// (a record header no workbook holds, a string that breaks the table's rules).
bool Follow(Flow& f, const unsigned char* p, std::size_t n, const WordHashes* seen, WordHashes* note) noexcept
{
    f.landmarks = 0;
    f.firstPair = 0;
    f.joined = 0;
    f.joinWord = f.wordLength > 0;
    std::size_t i = 0;
    while (i < n) {
        if (f.recordLeft == 0) {
            f.header[f.headerHave++] = p[i++];
            if (f.headerHave < 4)
                continue;
            f.headerHave = 0;
            const std::uint16_t id = Le16(f.header);
            const std::uint16_t size = Le16(f.header + 2);
            if (!IsKnownId(id) || size > kMaxRecord)
                return false;
            if (f.landmarks++ == 0)
                f.firstPair = (std::uint32_t{f.id} << 16) | id;
            f.id = id;
            if (id == kContinue && f.table) {
                f.optionNext = f.phase == Flow::Phase::Chars;
            } else {
                // The table may not end inside a string.
                if (f.table && (f.phase == Flow::Phase::Chars || f.have != 0))
                    return false;
                f.table = id == kSst;
                f.emptySeen = f.emptySeen && !f.table;
                f.wordLength = 0;
                f.prefixLeft = f.table ? 8 : 0;
                f.phase = Flow::Phase::Header;
                f.have = 0;
                f.optionNext = false;
            }
            f.recordLeft = size;
            continue;
        }
        if (!f.table) {
            const std::size_t take = std::min<std::size_t>(f.recordLeft, n - i);
            i += take;
            f.recordLeft -= static_cast<std::uint32_t>(take);
            continue;
        }
        if (f.recordLeft >= kUnknownLeft && f.phase != Flow::Phase::Skip && !f.half && f.have == 0 &&
            i + 4 <= n && Le16(p + i) == kContinue && Le16(p + i + 2) <= kMaxRecord) {
            // Where the record ends is not known: a continuation's header is taken where it
            // stands (in 8-bit text it cannot, as no character is 0; in 16-bit text it is '<').
            f.recordLeft = 0;
            continue;
        }
        const unsigned char b = p[i++];
        --f.recordLeft;
        if (f.prefixLeft > 0) {
            --f.prefixLeft;
            continue;
        }
        if (f.optionNext) {
            if ((b & ~0x01) != 0)
                return false;
            f.wide = (b & 0x01) != 0;
            f.optionNext = false;
            continue;
        }
        switch (f.phase) {
        case Flow::Phase::Header:
            f.text[f.have++] = b;
            if (f.have == 3) {
                // A table holds each string once: one empty string at most.
                if ((b & ~0x0D) != 0 || Le16(f.text) > 32767 || (Le16(f.text) == 0 && f.emptySeen))
                    return false;
                f.emptySeen = f.emptySeen || Le16(f.text) == 0;
                f.need = 3 + ((b & 0x08) != 0 ? 2 : 0) + ((b & 0x04) != 0 ? 4 : 0);
            }
            if (f.have >= 3 && f.have == f.need) {
                const unsigned char flags = f.text[2];
                const std::uint32_t runs = (flags & 0x08) != 0 ? Le16(f.text + 3) : 0;
                const std::uint32_t phonetic = (flags & 0x04) != 0 ? Le32(f.text + f.need - 4) : 0;
                if (phonetic > 0xFFFF)
                    return false;
                f.chars = Le16(f.text);
                f.wide = (flags & 0x01) != 0;
                f.skip = 4 * runs + phonetic;
                f.have = 0;
                f.half = false;
                f.phase = f.chars != 0  ? Flow::Phase::Chars
                          : f.skip != 0 ? Flow::Phase::Skip
                                        : Flow::Phase::Header;
                ++f.landmarks;
            }
            break;
        case Flow::Phase::Chars: {
            char32_t c = 0;
            if (f.wide) {
                if (!f.half) {
                    // A character cut in half by a record boundary breaks the table.
                    if (f.recordLeft == 0)
                        return false;
                    f.low = b;
                    f.half = true;
                    break;
                }
                f.half = false;
                c = static_cast<char32_t>(f.low | (b << 8));
                // 8-bit text read two bytes a character makes up CJK ideographs; real ones
                // seldom come many in a row with both bytes printable ASCII.
                const bool printable = f.low >= 0x20 && f.low < 0x7F && b >= 0x20 && b < 0x7F;
                f.pairs = printable ? f.pairs + 1 : 0;
                if (f.pairs >= 6)
                    return false;
            } else {
                if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
                    return false;
                c = Windows1252ToUnicode(b);
            }
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF)
                return false;
            if (IsWordCharacter(c)) {
                if (f.wordLength++ == 0)
                    f.word = kFnvBasis;
                f.word = (f.word ^ c) * 0x100000001B3ull;
                f.wordLetter = f.wordLetter || c > U'9';
            } else {
                EndWord(f, seen, note);
            }
            if (--f.chars == 0) {
                EndWord(f, seen, note);
                f.phase = f.skip != 0 ? Flow::Phase::Skip : Flow::Phase::Header;
            }
            break;
        }
        case Flow::Phase::Skip:
            if (--f.skip == 0)
                f.phase = Flow::Phase::Header;
            break;
        }
    }
    return true;
}

std::uint64_t FindBof(const cfb::StreamView& stream, WorkMeter& meter)
{
    if (stream.sectors().empty()) {
        // Physical order: every file without a container comes this way, so search fast, a
        // piece at a time.
        const unsigned char* const base = stream.file().data();
        for (std::size_t from = 0; from + 6 <= stream.file().size();) {
            const std::size_t stop = std::min(stream.file().size() - 5, from + kPacePiece);
            const void* hit = std::memchr(base + from, 0x09, stop - from);
            if (hit == nullptr) {
                if (!meter.pace(stop - from))
                    break;
                from = stop;
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - base);
            if (IsWorkbookBof(base + at))
                return at;
            if (!meter.pace(at + 1 - from))
                break;
            from = at + 1;
        }
        return stream.size();
    }
    for (std::uint64_t pos = 0; pos + 6 <= stream.size(); ++pos) {
        unsigned char bytes[6];
        if (stream.read(pos, bytes, 6) == 6 && IsWorkbookBof(bytes))
            return pos;
        if (!meter.pace(1))
            break;
    }
    return stream.size();
}

bool JoinRefuted(const cfb::StreamView& stream, WorkMeter& meter)
{
    if (stream.sectors().empty())
        return false;
    const std::size_t sectorSize = std::size_t{1} << stream.shift();
    const std::uint64_t bof = FindBof(stream, meter);
    if (bof >= stream.size())
        return false;
    Flow flow;
    for (auto k = static_cast<std::size_t>(bof >> stream.shift()); k < stream.sectors().size(); ++k) {
        const std::size_t from =
            k == (bof >> stream.shift()) ? static_cast<std::size_t>(bof & (sectorSize - 1)) : 0;
        const std::size_t at = stream.sectors()[k] + from;
        if (at >= stream.file().size() || (std::uint64_t{k} << stream.shift()) + from >= stream.size())
            return false;
        const std::size_t n =
            std::min({sectorSize - from, stream.file().size() - at,
                      static_cast<std::size_t>(stream.size() - (std::uint64_t{k} << stream.shift()) - from)});
        if (!Follow(flow, stream.file().data() + at, n))
            return k > 0 && stream.sectors()[k] != stream.sectors()[k - 1] + sectorSize &&
                   k + 1 < stream.sectors().size();
        if (!meter.pace(n))
            return false;
    }
    return false;
}

Landmark NextLandmark(const Flow& f, std::size_t sectorSize) noexcept
{
    if (f.recordLeft == 0)
        return f.headerHave == 0 ? Landmark{Landmark::Kind::Record, 0} : Landmark{};
    if (f.recordLeft < sectorSize)
        return {Landmark::Kind::Record, f.recordLeft};
    if (!f.table)
        return {};
    // Where the next string starts when the characters' width is told only by a byte of the
    // next sector: a string cut in its header (its count under 256, without formatting runs or
    // phonetic data) or a continuation that starts with its option byte.
    const auto eitherWidth = [&](std::uint64_t before, std::uint64_t chars) -> Landmark {
        if (before + chars >= sectorSize)
            return {};
        Landmark landmark{Landmark::Kind::String, static_cast<std::size_t>(before + chars)};
        if (before + 2 * chars < sectorSize)
            landmark.alternative = static_cast<std::size_t>(before + 2 * chars);
        return landmark;
    };
    if (f.optionNext)
        return f.phase == Flow::Phase::Chars ? eitherWidth(1, f.chars) : Landmark{};
    std::uint64_t at = f.prefixLeft;
    switch (f.phase) {
    case Flow::Phase::Header:
        if (f.have == 1)
            return eitherWidth(2, f.text[0]);
        if (f.have == 2)
            return eitherWidth(1, Le16(f.text));
        if (f.have != 0)
            return {};
        break;
    case Flow::Phase::Chars:
        at += std::uint64_t{f.chars} * (f.wide ? 2 : 1) - (f.half ? 1 : 0) + f.skip;
        break;
    case Flow::Phase::Skip:
        at += f.skip;
        break;
    }
    if (at >= sectorSize)
        return {};
    return {Landmark::Kind::String, static_cast<std::size_t>(at)};
}

} // namespace cindervale::unpack::xls
