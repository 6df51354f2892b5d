/*
 * Builds zip archives in memory for tests. Each member gets a local header, its body (stored or
 * raw-deflated) and, when asked, a data descriptor, while its central-directory entry is gathered
 * in a separate buffer. That buffer is appended with the end record only after every member, so
 * the entries can point back at the local offsets recorded on the way. Checksum and uncompressed
 * size always come from data, even when written replaces the stored bytes, so such a member's
 * checksum won't match what it holds.
 */
#pragma once

#include "RawDeflate.h"
#include "UnpackTestSupport.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cindervale::unpack::testing {

struct Member
{
    std::string name;
    std::string data;
    bool deflate = true;
    bool descriptor = true;   // sizes and checksum after the data, 0 in the local header
    std::string written = {}; // the bytes stored instead of data's, checksum kept (damage)
    bool listed = true;       // the central directory lists it (false: a stale copy, replaced)
};

// A zip as LibreOffice writes one (deflated members with descriptors), with or without its
// central directory. dataAt receives where each member's data begins.
inline Bytes MakeZip(const std::vector<Member>& members, bool directory = true,
                     std::vector<std::size_t>* dataAt = nullptr)
{
    Bytes zip;
    Bytes central;
    unsigned listed = 0;
    for (const Member& m : members) {
        // An empty written means no damage: the member's own data are stored.
        const std::string& bytes = m.written.empty() ? m.data : m.written;
        const Bytes body = m.deflate ? RawDeflate(bytes) : Bytes(bytes.begin(), bytes.end());
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
        const std::size_t local = zip.size();
        // Bit 3 of the flags tells a reader the checksum and sizes follow the data, which is why
        // the local header holds zeros for them.
        const unsigned flags = m.descriptor ? 0x08 : 0;
        Put32(zip, 0x04034b50);
        Put16(zip, 20);
        Put16(zip, flags);
        Put16(zip, m.deflate ? 8 : 0);
        Put32(zip, 0);
        Put32(zip, m.descriptor ? 0 : crc);
        Put32(zip, m.descriptor ? 0 : static_cast<std::uint32_t>(body.size()));
        Put32(zip, m.descriptor ? 0 : static_cast<std::uint32_t>(m.data.size()));
        Put16(zip, static_cast<unsigned>(m.name.size()));
        Put16(zip, 0);
        zip.insert(zip.end(), m.name.begin(), m.name.end());
        // No extra field is written, so the data begin right after the name.
        if (dataAt != nullptr)
            dataAt->push_back(zip.size());
        zip.insert(zip.end(), body.begin(), body.end());
        if (m.descriptor) {
            Put32(zip, 0x08074b50);
            Put32(zip, crc);
            Put32(zip, static_cast<std::uint32_t>(body.size()));
            Put32(zip, static_cast<std::uint32_t>(m.data.size()));
        }
        if (!m.listed)
            continue;
        ++listed;
        Put32(central, 0x02014b50);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, flags);
        Put16(central, m.deflate ? 8 : 0);
        Put32(central, 0);
        Put32(central, crc);
        Put32(central, static_cast<std::uint32_t>(body.size()));
        Put32(central, static_cast<std::uint32_t>(m.data.size()));
        Put16(central, static_cast<unsigned>(m.name.size()));
        // Extra and comment lengths, disk number, internal and external attributes, all zero.
        central.insert(central.end(), 12, 0);
        Put32(central, static_cast<std::uint32_t>(local));
        central.insert(central.end(), m.name.begin(), m.name.end());
    }
    if (directory) {
        const std::size_t start = zip.size();
        zip.insert(zip.end(), central.begin(), central.end());
        Put32(zip, 0x06054b50);
        Put32(zip, 0);
        // Entry counts on this disk and in total; unlisted members are not counted.
        Put16(zip, listed);
        Put16(zip, listed);
        Put32(zip, static_cast<std::uint32_t>(central.size()));
        Put32(zip, static_cast<std::uint32_t>(start));
        Put16(zip, 0);
    }
    return zip;
}

} // namespace cindervale::unpack::testing
