#pragma once

#include "WorkMeter.h"
#include "deflate/InflateResync.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cindervale::unpack {

// A member's sizes and checksum, as the central directory, its local header or its data
// descriptor gives them.
struct ZipSizes
{
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::optional<std::uint64_t> inflated;
};

// A member found by its local header.
struct ZipMember
{
    std::size_t header = 0; // where its local header stands
    std::size_t data = 0;   // where its data begins
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    bool sized = false; // compressed size and checksum known before the data is read
    ZipSizes sizes;
    std::span<const unsigned char> name; // as stored: damage may have changed it

    std::string_view nameText() const noexcept
    {
        return {reinterpret_cast<const char*>(name.data()), name.size()};
    }
    bool deflated() const noexcept { return method == 8; }
    // Stored or deflated, not encrypted: its bytes can be read.
    bool readable() const noexcept;
};

// The central directory's word on the members: by the offset of their local headers as recorded,
// and by name (where a name is there once) with the offset where its header stands now.
struct ZipDirectory
{
    std::unordered_map<std::uint64_t, ZipSizes> byOffset;
    std::unordered_map<std::string, std::pair<ZipSizes, std::uint64_t>> byName;
};

// Where the bytes of a member go as they are read, inflated.
class MemberConsumer
{
public:
    virtual ~MemberConsumer() = default;
    // The next bytes, any number at a time. False: read no further (the part is of no interest).
    virtual bool feed(const unsigned char* data, std::size_t size) = 0;
};

// How the bytes of a member ended.
enum class MemberEnd
{
    Clean,     // where its format says it ends, and its checksum, where known, agrees
    Truncated, // the file (or the work bound) ended first: what came is as written
    Damaged,   // the data broke off in an error, or its checksum differs: damage lies inside
    Stopped,   // the consumer wanted no more
};

struct MemberRead
{
    MemberEnd end = MemberEnd::Truncated;
    std::uint64_t inflated = 0; // the bytes given to the consumer
    // For a damaged deflated member: what the search past the damage is given (see part()).
    std::optional<ZipSizes> expected;
    bool ended = false; // the deflate data came to its end
    // Clean, and its checksum was held against one the file gives (local header, directory or
    // descriptor): every byte is as written. Clean alone may mean nothing said what to expect.
    bool confirmed = false;
    // The stream went on past the compressed size the file gives: that size says nothing of
    // where the data ends.
    bool overran = false;
    std::size_t dataEnd = 0; // where the data read ended
    std::size_t next = 0;    // where the member's bytes, descriptor included, end
};

// A zip container read by its local headers, damaged ones included: the central directory, when
// it is there, only lends sizes and checksums. Inflating, reading stored members and the search
// past damage spend the meter's bound; what lies beyond it is cut off as a member the file's end
// cut short.
class ZipArchive
{
public:
    ZipArchive(std::span<const unsigned char> file, WorkMeter& meter);

    std::span<const unsigned char> file() const noexcept { return m_file; }
    WorkMeter& meter() const noexcept { return m_meter; }

    // The first member whose local header stands at or after from (whole within the file);
    // nullopt when there is none or the meter says to stop.
    std::optional<ZipMember> memberFrom(std::size_t from);
    // Where to look for the next member after one left unread.
    std::size_t after(const ZipMember& member) const noexcept;
    // Where to look for the next member after one read so.
    std::size_t after(const ZipMember& member, const MemberRead& read) const noexcept;

    // The central directory lists the member at the place its header stands (or moved to,
    // with the directory, by damage before both).
    bool listed(const ZipMember& member) const;
    // Work the bound keeps for parts still to be read: reading and the search past damage stop
    // where only this much is left (the search gets its floor all the same), so that a damaged
    // or swollen part cannot take what an intact one needs.
    void setReserve(std::uint64_t work) noexcept { m_reserve = work; }
    // Work reading may do now: what the bound has left beyond the reserve.
    std::uint64_t available() const noexcept
    {
        return m_meter.left() > m_reserve ? m_meter.left() - m_reserve : 0;
    }
    // Reads a readable member's bytes into consumer, checks them against its checksum.
    MemberRead read(const ZipMember& member, MemberConsumer& consumer);
    // The damaged deflated member as the search past damage takes it: its data up to where its
    // end is known to be, its work charged to the meter as it goes. kind is the part's kind.
    DamagedPart damagedPart(const ZipMember& member, const MemberRead& read, PartKind kind);

private:
    MemberEnd inflateMember(const ZipMember& member, MemberConsumer& consumer, std::uint32_t& crc,
                            std::size_t& end, std::uint64_t& inflated);
    MemberEnd readStored(const ZipMember& member, MemberConsumer& consumer, std::uint32_t& crc,
                         std::size_t& end, std::uint64_t& inflated);
    // The sizes and checksum of the descriptor that stands after the member's data, looked for
    // from the given place on.
    std::optional<ZipSizes> laterDescriptor(const ZipMember& member, std::size_t from);
    void findDescriptors();

    std::span<const unsigned char> m_file;
    // A damaged member is read again from its header on, so the members after it are found; the
    // bound keeps files made of nothing but such members, overlapping, from costing time in the
    // square of their size.
    WorkMeter& m_meter;
    ZipDirectory m_directory;
    bool m_overran = false; // of the last member inflated
    std::uint64_t m_reserve = 0;
    // Signed data descriptors as (the data start each names, its place), sorted: a descriptor
    // names its data by its compressed size, the distance back to that data. Found in one pass,
    // the first time a member that lost its end needs one, so that looking for the descriptors of
    // many members costs one pass over the file rather than one each.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_descriptors;
    bool m_descriptorsFound = false;
};

} // namespace cindervale::unpack
