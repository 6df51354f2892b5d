#include "ZipArchive.h"

#include "MemberInflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

namespace cindervale::unpack {

namespace {

constexpr std::uint32_t kCentralHeader = 0x02014b50;  // PK\1\2
constexpr std::uint32_t kEndOfDirectory = 0x06054b50; // PK\5\6
constexpr std::uint32_t kDescriptor = 0x08074b50;     // PK\7\8
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncrypted = 1;
constexpr std::uint16_t kHasDescriptor = 8;
// A stored member's bytes go to the consumer in pieces of this size, as an inflated one's do.
constexpr std::size_t kPiece = MemberInflate::kPiece;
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

// The central directory's word on each member, by the offset of its local header and by its
// name; empty when the directory or its end record is missing or damaged. The directory is looked
// for where the end record says it starts, and else where its size puts it, just before the end
// record: bytes lost or repeated earlier in the file move it, and every local header before it
// by as much.
ZipDirectory ReadDirectory(std::span<const unsigned char> file)
{
    ZipDirectory directory;
    const unsigned char* const base = file.data();
    const std::size_t size = file.size();
    if (size < 22)
        return directory;
    // The end record sits within the last 64 KiB (its comment is at most that long).
    const std::size_t lowest = size - 22 > 0xFFFF ? size - 22 - 0xFFFF : 0;
    std::size_t end = size - 22 + 1;
    do {
        --end;
        if (Le32(base + end) == kEndOfDirectory)
            break;
    } while (end > lowest);
    if (Le32(base + end) != kEndOfDirectory)
        return directory;
    const std::size_t recorded = Le32(base + end + 16);
    const std::size_t length = Le32(base + end + 12);
    std::size_t at = recorded;
    if ((at + 4 > end || Le32(base + at) != kCentralHeader) && length <= end &&
        Le32(base + end - length) == kCentralHeader)
        at = end - length;
    // How far the local headers before the directory moved, the same for all where the damage
    // lies before the first of them.
    const std::int64_t moved = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(recorded);
    const std::size_t count = Le16(base + end + 10);
    std::unordered_map<std::string_view, int> seen;
    for (std::size_t i = 0; i < count && at + 46 <= end && Le32(base + at) == kCentralHeader; ++i) {
        const std::uint32_t compressed = Le32(base + at + 20);
        const std::uint32_t local = Le32(base + at + 42);
        const std::size_t nameSize = Le16(base + at + 28);
        const std::string_view name(reinterpret_cast<const char*>(base + at + 46),
                                    std::min(nameSize, end - (at + 46)));
        // Zip64 sizes are left to the local header and the descriptor.
        if (compressed != 0xFFFFFFFF && local != 0xFFFFFFFF) {
            const std::uint32_t inflated = Le32(base + at + 24);
            const ZipSizes sizes{Le32(base + at + 16), compressed,
                                 inflated == 0xFFFFFFFF ? std::nullopt
                                                        : std::optional<std::uint64_t>(inflated)};
            directory.byOffset[local] = sizes;
            if (++seen[name] == 1)
                directory.byName[std::string(name)] = {sizes, static_cast<std::uint64_t>(local + moved)};
            else
                directory.byName.erase(std::string(name)); // which of two is meant, nothing tells
        }
        at += 46 + nameSize + Le16(base + at + 30) + Le16(base + at + 32);
    }
    return directory;
}

} // namespace

bool ZipMember::readable() const noexcept
{
    return (flags & kEncrypted) == 0 && (method == kStored || method == kDeflated);
}

ZipArchive::ZipArchive(std::span<const unsigned char> file, WorkMeter& meter)
    : m_file(file), m_meter(meter), m_directory(ReadDirectory(file))
{}

bool ZipArchive::listed(const ZipMember& member) const
{
    const auto named = m_directory.byName.find(std::string(member.nameText()));
    return named != m_directory.byName.end() && named->second.second == member.header;
}

std::optional<ZipMember> ZipArchive::memberFrom(std::size_t from)
{
    const unsigned char* const base = m_file.data();
    const std::size_t size = m_file.size();
    while (!m_meter.done()) {
        const std::size_t at = FindSignature(m_file, from, size, m_meter, IsLocalHeader);
        if (at + 30 > size || !m_meter.pace(at - from + 30))
            break;
        ZipMember member;
        member.header = at;
        member.flags = Le16(base + at + 6);
        member.method = Le16(base + at + 8);
        const std::size_t nameSize = Le16(base + at + 26);
        member.data = at + 30 + nameSize + Le16(base + at + 28);
        if (member.data > size) {
            from = at + 4;
            continue;
        }
        member.name = m_file.subspan(at + 30, nameSize);
        if (const auto entry = m_directory.byOffset.find(at); entry != m_directory.byOffset.end()) {
            member.sized = true;
            member.sizes = entry->second;
        } else if (const auto named = m_directory.byName.find(std::string(member.nameText()));
                   named != m_directory.byName.end() && named->second.second == at) {
            // The directory moved with the member: damage before it shifted both.
            member.sized = true;
            member.sizes = named->second.first;
        } else if ((member.flags & kHasDescriptor) == 0 && Le32(base + at + 18) != 0xFFFFFFFF) {
            member.sized = true;
            const std::uint32_t inflated = Le32(base + at + 22);
            member.sizes = {Le32(base + at + 14), Le32(base + at + 18),
                            inflated == 0xFFFFFFFF ? std::nullopt : std::optional<std::uint64_t>(inflated)};
        }
        return member;
    }
    return std::nullopt;
}

std::size_t ZipArchive::after(const ZipMember& member) const noexcept
{
    const bool skippable = member.sized && member.sizes.compressed <= m_file.size() - member.data;
    return skippable ? member.data + static_cast<std::size_t>(member.sizes.compressed) : member.header + 4;
}

std::size_t ZipArchive::after(const ZipMember& member, const MemberRead& read) const noexcept
{
    switch (read.end) {
    case MemberEnd::Stopped:
        return member.sized ? read.next : member.header + 4;
    case MemberEnd::Clean:
    case MemberEnd::Truncated:
        return read.next;
    case MemberEnd::Damaged:
        break;
    }
    return member.header + 4;
}

MemberRead ZipArchive::read(const ZipMember& member, MemberConsumer& consumer)
{
    MemberRead read;
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::size_t end = member.header + 4;
    MemberEnd outcome = member.method == kStored ? readStored(member, consumer, crc, end, read.inflated)
                                                 : inflateMember(member, consumer, crc, end, read.inflated);
    read.end = outcome;
    read.next = end;
    read.dataEnd = end;
    read.overran = member.method != kStored && m_overran;
    if (outcome == MemberEnd::Stopped)
        return read;
    if (outcome == MemberEnd::Truncated && member.method != kStored && !m_meter.done() &&
        FindSignature(m_file, member.data, end, m_meter, IsZipStructure) < end) {
        // The stream ran on through another member's header or the directory: damage decoded in
        // step with the codes, not the file's end, ended it.
        outcome = MemberEnd::Damaged;
        read.end = outcome;
    }

    std::optional<ZipSizes> expected;
    if (member.sized)
        expected = member.sizes;
    const unsigned char* const base = m_file.data();
    const std::size_t size = m_file.size();
    if (outcome == MemberEnd::Clean && (member.flags & kHasDescriptor) != 0) {
        // The descriptor after the data: with or without its signature, 32-bit sizes.
        std::size_t at = end;
        if (at + 4 <= size && Le32(base + at) == kDescriptor)
            at += 4;
        if (at + 12 <= size && Le32(base + at + 4) == end - member.data) {
            if (!expected)
                expected = ZipSizes{Le32(base + at), Le32(base + at + 4), Le32(base + at + 8)};
            end = at + 12;
        } else if (!expected && at != end && at + 12 <= size) {
            // A signed descriptor right where the data ended, naming other data: bytes went
            // missing from the data, or came into it, and the stream decoded to an end anyway.
            expected = ZipSizes{Le32(base + at), Le32(base + at + 4), Le32(base + at + 8)};
            outcome = MemberEnd::Damaged;
        } else if (!expected && member.method == kDeflated) {
            // No descriptor where the data ended: if one stands further on, the data ended early,
            // in damage that happened to decode to an end.
            if (const auto later = laterDescriptor(member, end)) {
                expected = later;
                outcome = MemberEnd::Damaged;
            }
        }
    }
    read.ended = outcome == MemberEnd::Clean;
    if (outcome == MemberEnd::Clean && expected && expected->crc != crc)
        outcome = MemberEnd::Damaged;
    read.confirmed = outcome == MemberEnd::Clean && expected.has_value();
    read.end = outcome;
    read.next = end;
    read.dataEnd = end;
    read.expected = expected;
    return read;
}

DamagedPart ZipArchive::damagedPart(const ZipMember& member, const MemberRead& read, PartKind kind)
{
    const std::size_t size = m_file.size();
    DamagedPart part;
    part.kind = kind;
    std::size_t stop = size;
    if (read.overran) {
        // Its size is not where its data ends: the search goes on to the file's end.
    } else if (read.expected && read.expected->compressed <= size - member.data) {
        stop = member.data + static_cast<std::size_t>(read.expected->compressed);
        part.endKnown = true;
        part.size = read.expected->inflated;
    } else if (read.ended) {
        stop = read.dataEnd;
        part.endKnown = true;
    } else if (const auto later = laterDescriptor(member, member.data)) {
        stop = member.data + static_cast<std::size_t>(later->compressed);
        part.endKnown = true;
        part.size = later->inflated;
    }
    part.data = m_file.subspan(member.data, stop - member.data);
    // The search's work counts against the file's bound as it goes.
    part.floorWork = m_meter.bounds().searchFloorWork;
    part.infer = m_meter.bounds().inferPastHoles;
    // The search keeps what the parts still to be read need, but always gets its floor.
    part.mostWork = std::max(available(), std::min(m_meter.left(), part.floorWork));
    const std::uint64_t most = part.mostWork;
    part.goOn = [this, most, told = std::uint64_t{0}](std::uint64_t work) mutable {
        m_meter.spend(work - told);
        told = work;
        return !m_meter.done() && told < most;
    };
    return part;
}

std::optional<ZipSizes> ZipArchive::laterDescriptor(const ZipMember& member, std::size_t from)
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
    return ZipSizes{Le32(at + 4), Le32(at + 8), Le32(at + 12)};
}

void ZipArchive::findDescriptors()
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

MemberEnd ZipArchive::readStored(const ZipMember& member, MemberConsumer& consumer, std::uint32_t& crc,
                                 std::size_t& end, std::uint64_t& inflated)
{
    const std::size_t available = m_file.size() - member.data;
    // What the bound still allows: a member that goes on past it is cut short there.
    const std::size_t allowed =
        static_cast<std::size_t>(std::min<std::uint64_t>(this->available(), available));
    std::size_t length = 0;
    MemberEnd outcome = MemberEnd::Clean;
    if (member.sized && member.sizes.compressed <= available) {
        length = static_cast<std::size_t>(member.sizes.compressed);
    } else if (member.sized) {
        length = available;
        outcome = MemberEnd::Truncated;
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
        outcome = MemberEnd::Truncated;
    }
    const unsigned char* p = m_file.data() + member.data;
    for (std::size_t done = 0; done < length;) {
        const std::size_t piece = std::min(length - done, kPiece);
        crc = static_cast<std::uint32_t>(crc32(crc, p + done, static_cast<uInt>(piece)));
        const bool more = consumer.feed(p + done, piece);
        inflated += piece;
        done += piece;
        // The length is within the bound, so only a stop from outside ends the reading early.
        const bool goOn = m_meter.spend(piece);
        if (!more) {
            end = member.data + length;
            return MemberEnd::Stopped;
        }
        if (!goOn && done < length) {
            end = member.data + done;
            return MemberEnd::Truncated;
        }
    }
    end = member.data + length;
    return outcome;
}

MemberEnd ZipArchive::inflateMember(const ZipMember& member, MemberConsumer& consumer, std::uint32_t& crc,
                                    std::size_t& end, std::uint64_t& inflated)
{
    const std::span<const unsigned char> data = m_file.subspan(member.data);
    const std::uint64_t length =
        member.sized ? std::min<std::uint64_t>(member.sizes.compressed, data.size()) : data.size();
    const bool ahead =
        length >= m_meter.bounds().inflateAheadFrom && std::thread::hardware_concurrency() != 1;
    MemberInflate steps(data, available(), ahead);
    std::uint64_t totalIn = 0;
    MemberEnd outcome = MemberEnd::Truncated;
    m_overran = false;
    for (;;) {
        // The bytes inflated and the compressed bytes read count against the file's bound; what
        // lies beyond it is cut off, as a part the file's end cut short.
        if (m_meter.done() || available() == 0)
            break;
        const InflateStep& step = steps.next();
        if (step.boundSpent)
            break;
        totalIn = step.totalIn;
        m_meter.spend(step.work);
        bool more = true;
        if (step.produced > 0) {
            crc = step.crc;
            more = consumer.feed(step.bytes, step.produced);
            inflated += step.produced;
        }
        if (step.result == Z_STREAM_END) {
            outcome = MemberEnd::Clean;
            break;
        }
        if (step.result == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (step.result != Z_OK && step.result != Z_BUF_ERROR) {
            outcome = MemberEnd::Damaged;
            break;
        }
        if (!more) {
            outcome = MemberEnd::Stopped;
            break;
        }
        if (step.exhausted) {
            // The data the member's size allows ran out before its stream ended, yet the file
            // goes on: bytes came into the data (or its size is wrong), not the file's end.
            if (member.sized && member.sizes.compressed < data.size()) {
                outcome = MemberEnd::Damaged;
                m_overran = true;
            }
            break;
        }
    }
    end = member.data + static_cast<std::size_t>(totalIn);
    if (outcome == MemberEnd::Stopped && member.sized)
        end = member.data + static_cast<std::size_t>(std::min<std::uint64_t>(member.sizes.compressed,
                                                                             m_file.size() - member.data));
    return outcome;
}

} // namespace cindervale::unpack
