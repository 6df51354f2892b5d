#include "ZipText.h"

#include "InflateResync.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cindervale::unpack {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;    // PK\3\4
constexpr std::uint32_t kCentralHeader = 0x02014b50;  // PK\1\2
constexpr std::uint32_t kEndOfDirectory = 0x06054b50; // PK\5\6
constexpr std::uint32_t kDescriptor = 0x08074b50;     // PK\7\8
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncrypted = 1;
constexpr std::uint16_t kHasDescriptor = 8;
// Inflated text goes to the scanner in pieces of this size: the part is never held whole.
constexpr std::size_t kPiece = std::size_t{64} << 10;

std::uint16_t Le16(const unsigned char* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The first place at or after from where the 4-byte signature stands; size when there is none.
std::size_t FindSignature(std::span<const unsigned char> file, std::size_t from, std::uint32_t signature)
{
    const unsigned char* const base = file.data();
    const std::size_t size = file.size();
    while (from + 4 <= size) {
        const void* hit = std::memchr(base + from, 'P', size - from - 3);
        if (hit == nullptr)
            break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - base);
        if (Le32(base + at) == signature)
            return at;
        from = at + 1;
    }
    return size;
}

struct Sizes
{
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::optional<std::uint64_t> inflated;
};

// The central directory's word on each member, by the offset of its local header; empty when
// the directory or its end record is missing or damaged.
std::unordered_map<std::uint64_t, Sizes> ReadDirectory(std::span<const unsigned char> file)
{
    std::unordered_map<std::uint64_t, Sizes> members;
    const unsigned char* const base = file.data();
    const std::size_t size = file.size();
    if (size < 22)
        return members;
    // The end record sits within the last 64 KiB (its comment is at most that long).
    const std::size_t lowest = size - 22 > 0xFFFF ? size - 22 - 0xFFFF : 0;
    std::size_t end = size - 22 + 1;
    do {
        --end;
        if (Le32(base + end) == kEndOfDirectory)
            break;
    } while (end > lowest);
    if (Le32(base + end) != kEndOfDirectory)
        return members;
    std::size_t at = Le32(base + end + 16);
    const std::size_t count = Le16(base + end + 10);
    for (std::size_t i = 0; i < count && at + 46 <= end && Le32(base + at) == kCentralHeader; ++i) {
        const std::uint32_t compressed = Le32(base + at + 20);
        const std::uint32_t local = Le32(base + at + 42);
        // Zip64 sizes are left to the local header and the descriptor.
        if (compressed != 0xFFFFFFFF && local != 0xFFFFFFFF) {
            const std::uint32_t inflated = Le32(base + at + 24);
            members[local] = {Le32(base + at + 16), compressed,
                              inflated == 0xFFFFFFFF ? std::nullopt : std::optional<std::uint64_t>(inflated)};
        }
        at += 46 + std::size_t{Le16(base + at + 28)} + Le16(base + at + 30) + Le16(base + at + 32);
    }
    return members;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
               };
               return lower(x) == lower(y);
           });
}

enum class Outcome
{
    Clean,     // the member's data ended where its format says it ends
    Truncated, // the file ended first
    Damaged,   // the data broke off in an error, or its checksum differs
    Stopped,   // the part holds no text: read no further
};

class ZipReader
{
public:
    ZipReader(std::span<const unsigned char> file, WordWriter& out)
        : m_file(file), m_out(out), m_directory(ReadDirectory(file)),
          m_budget(8 * std::uint64_t{file.size()} + (1u << 20))
    {}

    bool run();

private:
    struct Member
    {
        std::size_t header = 0;
        std::size_t data = 0;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        bool sized = false; // compressed size and checksum known before the data is read
        Sizes sizes;
    };

    // Reads one member's text; returns where the next member may begin.
    std::size_t readMember(const Member& member, PartKind kind);
    Outcome inflateMember(const Member& member, XmlTextScanner& scanner, std::uint32_t& crc,
                          std::size_t& end);
    Outcome readStored(const Member& member, XmlTextScanner& scanner, std::uint32_t& crc, std::size_t& end);
    // The sizes and checksum of the descriptor that stands after the member's data, looked for
    // from the given place on.
    std::optional<Sizes> laterDescriptor(const Member& member, std::size_t from);
    // Adds the words a damaged deflated member holds after its damage.
    void readPastDamage(const Member& member, const std::optional<Sizes>& expected, bool ended,
                        std::size_t end, PartKind kind);

    std::span<const unsigned char> m_file;
    WordWriter& m_out;
    std::unordered_map<std::uint64_t, Sizes> m_directory;
    std::vector<unsigned char> m_piece;
    bool m_found = false;
    // Compressed bytes that may still be inflated. A damaged member is read again from its
    // header on, so the members after it are found; this keeps files made of nothing but such
    // members from costing time in the square of their size.
    std::uint64_t m_budget = 0;
};

bool ZipReader::run()
{
    const unsigned char* const base = m_file.data();
    const std::size_t size = m_file.size();
    std::size_t from = 0;
    while (m_budget > 0) {
        const std::size_t at = FindSignature(m_file, from, kLocalHeader);
        if (at + 30 > size)
            break;
        Member member;
        member.header = at;
        member.flags = Le16(base + at + 6);
        member.method = Le16(base + at + 8);
        const std::size_t nameSize = Le16(base + at + 26);
        member.data = at + 30 + nameSize + Le16(base + at + 28);
        if (member.data > size) {
            from = at + 4;
            continue;
        }
        if (const auto entry = m_directory.find(at); entry != m_directory.end()) {
            member.sized = true;
            member.sizes = entry->second;
        } else if ((member.flags & kHasDescriptor) == 0 && Le32(base + at + 18) != 0xFFFFFFFF) {
            member.sized = true;
            const std::uint32_t inflated = Le32(base + at + 22);
            member.sizes = {Le32(base + at + 14), Le32(base + at + 18),
                            inflated == 0xFFFFFFFF ? std::nullopt : std::optional<std::uint64_t>(inflated)};
        }
        const PartKind kind = KindOfMemberName(m_file.subspan(at + 30, nameSize));
        const bool readable =
            (member.flags & kEncrypted) == 0 && (member.method == kStored || member.method == kDeflated);
        if (kind == PartKind::None || !readable) {
            const bool skippable = member.sized && member.sizes.compressed <= size - member.data;
            from = skippable ? member.data + static_cast<std::size_t>(member.sizes.compressed) : at + 4;
            continue;
        }
        from = readMember(member, kind);
    }
    return m_found;
}

std::size_t ZipReader::readMember(const Member& member, PartKind kind)
{
    XmlTextScanner scanner(m_out, kind);
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::size_t end = member.header + 4;
    Outcome outcome = member.method == kStored ? readStored(member, scanner, crc, end)
                                               : inflateMember(member, scanner, crc, end);
    if (scanner.kind() != PartKind::Unknown && scanner.kind() != PartKind::None)
        m_found = true;
    if (outcome == Outcome::Stopped)
        return member.sized ? end : member.header + 4;

    std::optional<Sizes> expected;
    if (member.sized)
        expected = member.sizes;
    const unsigned char* const base = m_file.data();
    const std::size_t size = m_file.size();
    if (outcome == Outcome::Clean && (member.flags & kHasDescriptor) != 0) {
        // The descriptor after the data: with or without its signature, 32-bit sizes.
        std::size_t at = end;
        if (at + 4 <= size && Le32(base + at) == kDescriptor)
            at += 4;
        if (at + 12 <= size && Le32(base + at + 4) == end - member.data) {
            if (!expected)
                expected = Sizes{Le32(base + at), Le32(base + at + 4), Le32(base + at + 8)};
            end = at + 12;
        } else if (!expected && member.method == kDeflated) {
            // No descriptor where the data ended: if one stands further on, the data ended early,
            // in damage that happened to decode to an end.
            if (const auto later = laterDescriptor(member, end)) {
                expected = later;
                outcome = Outcome::Damaged;
            }
        }
    }
    const bool ended = outcome == Outcome::Clean;
    if (outcome == Outcome::Clean && expected && expected->crc != crc)
        outcome = Outcome::Damaged;

    switch (outcome) {
    case Outcome::Clean:
        scanner.finish(true);
        return end;
    case Outcome::Truncated:
        // What came before the end of the file is as it was written, unless it says otherwise.
        scanner.finish(false);
        if (const auto fault = scanner.firstFault())
            m_out.cutTo(*fault);
        return end;
    case Outcome::Damaged: {
        // The damage lies somewhere inside: the text is trusted up to where it stops looking like
        // the text it was.
        WordWriter::Mark cut = scanner.openTextStart();
        scanner.finish(false);
        for (const auto& mark : {scanner.firstFault(), scanner.firstSuspect()}) {
            if (mark && mark->length < cut.length)
                cut = *mark;
        }
        m_out.cutTo(cut);
        if (member.method == kDeflated)
            readPastDamage(member, expected, ended, end, scanner.kind());
        return member.header + 4;
    }
    case Outcome::Stopped:
        break;
    }
    return member.header + 4;
}

std::optional<Sizes> ZipReader::laterDescriptor(const Member& member, std::size_t from)
{
    if ((member.flags & kHasDescriptor) == 0)
        return std::nullopt;
    // The first signed descriptor that names the distance from the data to itself.
    const unsigned char* const base = m_file.data();
    const std::size_t size = m_file.size();
    const std::size_t limit =
        from + static_cast<std::size_t>(std::min<std::uint64_t>(m_budget, size - std::min(from, size)));
    std::size_t at = FindSignature(m_file, from, kDescriptor);
    for (; at + 16 <= limit; at = FindSignature(m_file, at + 1, kDescriptor)) {
        if (Le32(base + at + 8) == at - member.data)
            break;
    }
    m_budget -= std::min<std::uint64_t>(m_budget, std::min(at, limit) - std::min(from, limit));
    if (at + 16 > limit)
        return std::nullopt;
    return Sizes{Le32(base + at + 4), Le32(base + at + 8), Le32(base + at + 12)};
}

void ZipReader::readPastDamage(const Member& member, const std::optional<Sizes>& expected, bool ended,
                               std::size_t end, PartKind kind)
{
    const std::size_t size = m_file.size();
    DamagedPart part;
    part.kind = kind;
    std::size_t stop = size;
    if (expected && expected->compressed <= size - member.data) {
        stop = member.data + static_cast<std::size_t>(expected->compressed);
        part.endKnown = true;
        part.size = expected->inflated;
    } else if (ended) {
        stop = end;
        part.endKnown = true;
    } else if (const auto later = laterDescriptor(member, member.data)) {
        stop = member.data + static_cast<std::size_t>(later->compressed);
        part.endKnown = true;
        part.size = later->inflated;
    }
    part.data = m_file.subspan(member.data, stop - member.data);
    const std::uint64_t read = ReadWordsPastDamage(part, m_out);
    m_budget -= std::min<std::uint64_t>(m_budget, read);
}

Outcome ZipReader::readStored(const Member& member, XmlTextScanner& scanner, std::uint32_t& crc,
                              std::size_t& end)
{
    const std::size_t available = m_file.size() - member.data;
    std::size_t length = 0;
    Outcome outcome = Outcome::Clean;
    if (member.sized && member.sizes.compressed <= available) {
        length = static_cast<std::size_t>(member.sizes.compressed);
    } else if (member.sized) {
        length = available;
        outcome = Outcome::Truncated;
    } else {
        // No size anywhere: the member ends where the next zip structure begins (its descriptor,
        // when it has one).
        length = std::min({FindSignature(m_file, member.data, kLocalHeader),
                           FindSignature(m_file, member.data, kCentralHeader),
                           FindSignature(m_file, member.data, kDescriptor)}) -
                 member.data;
    }
    m_budget -= std::min<std::uint64_t>(m_budget, length);
    const unsigned char* p = m_file.data() + member.data;
    for (std::size_t done = 0; done < length;) {
        const std::size_t piece = std::min(length - done, kPiece);
        crc = static_cast<std::uint32_t>(crc32(crc, p + done, static_cast<uInt>(piece)));
        scanner.feed(p + done, piece);
        done += piece;
        if (!scanner.wantsMore()) {
            end = member.data + length;
            return Outcome::Stopped;
        }
    }
    end = member.data + length;
    return outcome;
}

Outcome ZipReader::inflateMember(const Member& member, XmlTextScanner& scanner, std::uint32_t& crc,
                                 std::size_t& end)
{
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        throw std::bad_alloc();
    m_piece.resize(kPiece);
    const unsigned char* input = m_file.data() + member.data;
    std::size_t remaining =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_file.size() - member.data, m_budget));
    Outcome outcome = Outcome::Truncated;
    for (;;) {
        if (stream.avail_in == 0 && remaining > 0) {
            const std::size_t take = std::min<std::size_t>(remaining, std::numeric_limits<uInt>::max() / 2);
            stream.next_in = const_cast<Bytef*>(input);
            stream.avail_in = static_cast<uInt>(take);
            input += take;
            remaining -= take;
        }
        stream.next_out = m_piece.data();
        stream.avail_out = static_cast<uInt>(kPiece);
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = kPiece - stream.avail_out;
        if (produced > 0) {
            crc = static_cast<std::uint32_t>(crc32(crc, m_piece.data(), static_cast<uInt>(produced)));
            scanner.feed(m_piece.data(), produced);
        }
        if (result == Z_STREAM_END) {
            outcome = Outcome::Clean;
            break;
        }
        if (result == Z_MEM_ERROR) {
            inflateEnd(&stream);
            throw std::bad_alloc();
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            outcome = Outcome::Damaged;
            break;
        }
        if (!scanner.wantsMore()) {
            outcome = Outcome::Stopped;
            break;
        }
        if (stream.avail_in == 0 && remaining == 0 && produced == 0) {
            outcome = Outcome::Truncated;
            break;
        }
    }
    end = member.data + static_cast<std::size_t>(stream.total_in);
    m_budget -= std::min<std::uint64_t>(m_budget, stream.total_in);
    inflateEnd(&stream);
    if (outcome == Outcome::Stopped && member.sized)
        end = member.data + static_cast<std::size_t>(std::min<std::uint64_t>(member.sizes.compressed,
                                                                             m_file.size() - member.data));
    return outcome;
}

} // namespace

PartKind KindOfMemberName(std::span<const unsigned char> name)
{
    const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
    if (text.empty())
        return PartKind::Unknown;
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return PartKind::Unknown; // a damaged name: the content decides
    }
    if (EqualsIgnoringCase(text, "xl/sharedStrings.xml"))
        return PartKind::SharedStrings;
    if (EqualsIgnoringCase(text, "xl/workbook.xml"))
        return PartKind::Workbook;
    if (EqualsIgnoringCase(text, "content.xml"))
        return PartKind::OpenDocument;
    if (EqualsIgnoringCase(text, "word/document.xml"))
        return PartKind::WordProcessing;
    const std::string_view sheets = "xl/worksheets/";
    const bool xml = text.size() > 4 && EqualsIgnoringCase(text.substr(text.size() - 4), ".xml");
    if (xml && text.size() > sheets.size() && EqualsIgnoringCase(text.substr(0, sheets.size()), sheets) &&
        text.find('/', sheets.size()) == std::string_view::npos)
        return PartKind::Worksheet;
    return xml ? PartKind::Unknown : PartKind::None;
}

bool ReadZipWords(std::span<const unsigned char> file, WordWriter& out)
{
    ZipReader reader(file, out);
    return reader.run();
}

} // namespace cindervale::unpack
