#include "ZipText.h"

#include "InflateResync.h"
#include "WorkMeter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cindervale::unpack {

namespace {

constexpr std::uint32_t kCentralHeader = 0x02014b50;  // PK\1\2
constexpr std::uint32_t kEndOfDirectory = 0x06054b50; // PK\5\6
constexpr std::uint32_t kDescriptor = 0x08074b50;     // PK\7\8
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncrypted = 1;
constexpr std::uint16_t kHasDescriptor = 8;
// Inflated text goes to the scanner in pieces of this size: the part is never held whole.
constexpr std::size_t kPiece = std::size_t{64} << 10;
// Compressed bytes go to zlib in pieces of at most this size, so that the work between two looks
// at the bound stays small whatever the data inflates to.
constexpr std::size_t kInputPiece = std::size_t{1} << 20;
// Bytes looked through for a signature between two looks at whether to go on.
constexpr std::size_t kSearchPiece = std::size_t{1} << 20;
// Signed data descriptors indexed at most: a million is far more than any writer makes.
constexpr std::size_t kMostDescriptors = std::size_t{1} << 20;

std::uint16_t Le16(const unsigned char* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool IsLocalHeader(unsigned char third, unsigned char fourth) noexcept
{
    return third == 3 && fourth == 4;
}

bool IsDescriptor(unsigned char third, unsigned char fourth) noexcept
{
    return third == 7 && fourth == 8;
}

// Where a stored member without sizes ends: at the next local header, central header or data
// descriptor.
bool IsZipStructure(unsigned char third, unsigned char fourth) noexcept
{
    return (third == 1 && fourth == 2) || IsLocalHeader(third, fourth) || IsDescriptor(third, fourth);
}

// The first place in [from, to) where a signature stands whose last two bytes wanted accepts
// ("PK" and two more, whole inside the file); to when there is none, or when the meter says to
// stop, which it is asked a piece at a time.
std::size_t FindSignature(std::span<const unsigned char> file, std::size_t from, std::size_t to,
                          WorkMeter& meter, bool (*wanted)(unsigned char, unsigned char))
{
    const unsigned char* const base = file.data();
    const std::size_t end = std::min(to, file.size() >= 4 ? file.size() - 3 : 0);
    while (from < end) {
        const std::size_t stop = end - from > kSearchPiece ? from + kSearchPiece : end;
        for (std::size_t at = from; at < stop; ++at) {
            const void* hit = std::memchr(base + at, 'P', stop - at);
            if (hit == nullptr)
                break;
            at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - base);
            if (base[at + 1] == 'K' && wanted(base[at + 2], base[at + 3]))
                return at;
        }
        if (!meter.pace(stop - from))
            break;
        from = stop;
    }
    return to;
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
    ZipReader(std::span<const unsigned char> file, WordWriter& out, WorkMeter& meter)
        : m_file(file), m_out(out), m_meter(meter), m_directory(ReadDirectory(file))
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
    void findDescriptors();
    // Adds the words a damaged deflated member holds after its damage.
    void readPastDamage(const Member& member, const std::optional<Sizes>& expected, bool ended,
                        std::size_t end, PartKind kind,
                        const std::function<void(std::uint64_t)>& trustedUpTo);

    std::span<const unsigned char> m_file;
    WordWriter& m_out;
    // The file's bound on the work of inflating, reading stored parts and searching past damage.
    // A damaged member is read again from its header on, so the members after it are found; the
    // bound keeps files made of nothing but such members, overlapping, from costing time in the
    // square of their size.
    WorkMeter& m_meter;
    std::unordered_map<std::uint64_t, Sizes> m_directory;
    std::vector<unsigned char> m_piece;
    bool m_found = false;
    // Signed data descriptors as (the data start each names, its place), sorted: a descriptor
    // names its data by its compressed size, the distance back to that data. Found in one pass,
    // the first time a member that lost its end needs one, so that looking for the descriptors of
    // many members costs one pass over the file rather than one each.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_descriptors;
    bool m_descriptorsFound = false;
};

bool ZipReader::run()
{
    const unsigned char* const base = m_file.data();
    const std::size_t size = m_file.size();
    std::size_t from = 0;
    while (!m_meter.done()) {
        const std::size_t at = FindSignature(m_file, from, size, m_meter, IsLocalHeader);
        if (at + 30 > size || !m_meter.pace(at - from + 30))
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
    const WordWriter::Mark memberStart = m_out.mark();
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
        // The search past the damage may find that it began earlier than the text shows.
        if (member.method == kDeflated)
            readPastDamage(member, expected, ended, end, scanner.kind(), [&](std::uint64_t trusted) {
                m_out.cutTo(scanner.markAt(trusted).value_or(memberStart));
            });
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
    // The first signed descriptor from there on that names the distance from the data to itself.
    if (!m_descriptorsFound)
        findDescriptors();
    const auto found = std::lower_bound(m_descriptors.begin(), m_descriptors.end(),
                                        std::make_pair(std::uint64_t{member.data}, std::uint64_t{from}));
    if (found == m_descriptors.end() || found->first != member.data)
        return std::nullopt;
    const unsigned char* const at = m_file.data() + found->second;
    return Sizes{Le32(at + 4), Le32(at + 8), Le32(at + 12)};
}

void ZipReader::findDescriptors()
{
    m_descriptorsFound = true;
    const unsigned char* const base = m_file.data();
    const std::size_t size = m_file.size();
    for (std::size_t at = FindSignature(m_file, 0, size, m_meter, IsDescriptor);
         at + 16 <= size && m_descriptors.size() < kMostDescriptors;
         at = FindSignature(m_file, at + 4, size, m_meter, IsDescriptor)) {
        const std::uint32_t compressed = Le32(base + at + 8);
        if (compressed <= at)
            m_descriptors.emplace_back(at - compressed, at);
    }
    std::sort(m_descriptors.begin(), m_descriptors.end());
}

void ZipReader::readPastDamage(const Member& member, const std::optional<Sizes>& expected, bool ended,
                               std::size_t end, PartKind kind,
                               const std::function<void(std::uint64_t)>& trustedUpTo)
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
    // The search's work counts against the file's bound as it goes.
    part.floorWork = m_meter.bounds().searchFloorWork;
    part.mostWork = m_meter.left();
    std::uint64_t told = 0;
    part.goOn = [&](std::uint64_t work) {
        m_meter.spend(work - told);
        told = work;
        return !m_meter.done();
    };
    ReadWordsPastDamage(part, m_out, trustedUpTo);
}

Outcome ZipReader::readStored(const Member& member, XmlTextScanner& scanner, std::uint32_t& crc,
                              std::size_t& end)
{
    const std::size_t available = m_file.size() - member.data;
    // What the bound still allows: a member that goes on past it is cut short there.
    const std::size_t allowed = static_cast<std::size_t>(std::min<std::uint64_t>(m_meter.left(), available));
    std::size_t length = 0;
    Outcome outcome = Outcome::Clean;
    if (member.sized && member.sizes.compressed <= available) {
        length = static_cast<std::size_t>(member.sizes.compressed);
    } else if (member.sized) {
        length = available;
        outcome = Outcome::Truncated;
    } else {
        // No size anywhere: the member ends where the next zip structure begins (its descriptor,
        // when it has one). The search goes no further than the bytes it may read, so it costs
        // no more than reading them.
        const std::size_t limit = member.data + allowed;
        length = FindSignature(m_file, member.data, limit < m_file.size() ? limit + 1 : limit, m_meter,
                               IsZipStructure) -
                 member.data;
    }
    if (length > allowed) {
        length = allowed;
        outcome = Outcome::Truncated;
    }
    const unsigned char* p = m_file.data() + member.data;
    for (std::size_t done = 0; done < length;) {
        const std::size_t piece = std::min(length - done, kPiece);
        crc = static_cast<std::uint32_t>(crc32(crc, p + done, static_cast<uInt>(piece)));
        scanner.feed(p + done, piece);
        done += piece;
        // The length is within the bound, so only a stop from outside ends the reading early.
        const bool goOn = m_meter.spend(piece);
        if (!scanner.wantsMore()) {
            end = member.data + length;
            return Outcome::Stopped;
        }
        if (!goOn && done < length) {
            end = member.data + done;
            return Outcome::Truncated;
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
    std::size_t remaining = m_file.size() - member.data;
    Outcome outcome = Outcome::Truncated;
    for (;;) {
        // The bytes inflated and the compressed bytes read count against the file's bound; what
        // lies beyond it is cut off, as a part the file's end cut short.
        const std::uint64_t left = m_meter.left();
        if (m_meter.done()) {
            outcome = Outcome::Truncated;
            break;
        }
        if (stream.avail_in == 0 && remaining > 0) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>({remaining, kInputPiece, left}));
            stream.next_in = const_cast<Bytef*>(input);
            stream.avail_in = static_cast<uInt>(take);
            input += take;
            remaining -= take;
        }
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, left));
        const uInt before = stream.avail_in;
        stream.next_out = m_piece.data();
        stream.avail_out = static_cast<uInt>(room);
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = room - stream.avail_out;
        m_meter.spend(produced + (before - stream.avail_in));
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
    WorkMeter meter(file.size(), {});
    return ReadZipWords(file, out, meter);
}

bool ReadZipWords(std::span<const unsigned char> file, WordWriter& out, WorkMeter& meter)
{
    ZipReader reader(file, out, meter);
    return reader.run();
}

} // namespace cindervale::unpack
