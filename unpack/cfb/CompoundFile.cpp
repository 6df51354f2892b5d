#include "CompoundFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cindervale::unpack::cfb {

namespace {

std::uint16_t Le16(const unsigned char* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kTableSector = 0xFFFFFFFD;
constexpr std::uint32_t kExtraTableSector = 0xFFFFFFFC;
constexpr std::uint32_t kFree = 0xFFFFFFFF;

// The sectors of the sector table as the header lists them: 109 in the header itself, the rest
// in a chain of sectors of their own.
std::optional<std::vector<std::uint32_t>> TableFromHeader(std::span<const unsigned char> file, unsigned shift,
                                                          std::size_t sectorCount)
{
    const unsigned char* const base = file.data();
    const std::size_t sectorSize = std::size_t{1} << shift;
    const std::uint32_t tableSectors = Le32(base + 0x2C);
    if (tableSectors == 0 || tableSectors > sectorCount)
        return std::nullopt;
    std::vector<std::uint32_t> table;
    for (std::size_t i = 0; i < 109 && table.size() < tableSectors; ++i)
        table.push_back(Le32(base + 0x4C + 4 * i));
    std::uint32_t extra = Le32(base + 0x44);
    for (std::size_t hops = 0; table.size() < tableSectors; ++hops) {
        if (extra >= sectorCount || hops > sectorCount)
            return std::nullopt;
        const unsigned char* p = base + ((std::size_t{extra} + 1) << shift);
        for (std::size_t i = 0; i + 1 < sectorSize / 4 && table.size() < tableSectors; ++i)
            table.push_back(Le32(p + 4 * i));
        extra = Le32(p + sectorSize - 4);
    }
    return table;
}

// The sectors of the sector table found by their content, for a compound file whose header is
// lost: every entry of a table sector is a sector number or one of the four marks, and the
// table, put together in physical order, marks each of its own sectors as a table sector.
// Sectors that list table sectors (the header's overflow) look alike and are left out. A table
// rebuilt wrongly shows itself in a chain that breaks, which sends the reader to physical order.
std::optional<std::vector<std::uint32_t>> TableFromContent(std::span<const unsigned char> file,
                                                           unsigned shift, std::size_t sectorCount,
                                                           WorkMeter& meter)
{
    const unsigned char* const base = file.data();
    const std::size_t perSector = (std::size_t{1} << shift) / 4;
    const auto entry = [&](std::uint32_t sector, std::size_t i) {
        return Le32(base + ((std::size_t{sector} + 1) << shift) + 4 * i);
    };
    std::vector<std::uint32_t> candidates;
    std::vector<bool> candidate(sectorCount, false);
    for (std::uint32_t sector = 0; sector < sectorCount; ++sector) {
        if (!meter.pace(perSector * 4))
            return std::nullopt;
        bool valid = true;
        bool zero = true;
        for (std::size_t i = 0; i < perSector && valid; ++i) {
            const std::uint32_t e = entry(sector, i);
            valid = e < sectorCount || e >= kExtraTableSector;
            zero = zero && e == 0;
        }
        if (valid && !zero) {
            candidates.push_back(sector);
            candidate[sector] = true;
        }
    }
    std::vector<std::uint32_t> table;
    for (const std::uint32_t sector : candidates) {
        bool listsTable = true;
        bool listsAny = false;
        for (std::size_t i = 0; i + 1 < perSector; ++i) {
            const std::uint32_t e = entry(sector, i);
            if (e >= kExtraTableSector)
                continue;
            listsAny = true;
            listsTable = listsTable && candidate[e];
        }
        if (!(listsAny && listsTable))
            table.push_back(sector);
    }
    // Other sectors of small numbers (the mini stream's table) may look alike too: the ones the
    // table does not mark are dropped, a few times over, as dropping one can change the marks.
    for (int round = 0; round < 4 && !table.empty(); ++round) {
        std::vector<std::uint32_t> marked;
        for (const std::uint32_t sector : table) {
            const std::size_t index = sector / perSector;
            if (index < table.size() && entry(table[index], sector % perSector) == kTableSector)
                marked.push_back(sector);
        }
        if (marked.size() == table.size())
            return table;
        table = std::move(marked);
    }
    return std::nullopt;
}

// How surely the directory entry is the workbook stream: 2 named so by Excel 97 and later, 1 by
// Excel 5 and 95 (a file saved for both holds both streams, the later one the fuller), 0 none.
// Names compare as the format compares them, ignoring case.
int WorkbookEntryRank(const unsigned char* entry)
{
    const std::size_t nameBytes = Le16(entry + 0x40);
    if (entry[0x42] != 2 || nameBytes < 2 || nameBytes > 64)
        return 0;
    std::u16string name;
    for (std::size_t i = 0; i + 2 < nameBytes; i += 2) {
        const char16_t c = Le16(entry + i);
        name.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c | 0x20) : c);
    }
    return name == u"workbook" ? 2 : name == u"book" ? 1 : 0;
}

bool IsWorkbookEntry(const unsigned char* entry)
{
    return WorkbookEntryRank(entry) > 0;
}

// The directory's first sector when the header is lost: the one that starts with the root entry.
std::uint32_t FindRootEntry(std::span<const unsigned char> file, unsigned shift, std::size_t sectorCount)
{
    static constexpr char16_t kRoot[] = u"Root Entry";
    for (std::uint32_t sector = 0; sector < sectorCount; ++sector) {
        const unsigned char* e = file.data() + ((std::size_t{sector} + 1) << shift);
        bool match = e[0x42] == 5 && Le16(e + 0x40) == sizeof(kRoot);
        for (std::size_t i = 0; match && i < 10; ++i)
            match = Le16(e + 2 * i) == kRoot[i];
        if (match)
            return sector;
    }
    return kEndOfChain;
}

} // namespace

std::vector<std::uint32_t> HeaderTableSectors(std::span<const unsigned char> file)
{
    const unsigned char* const base = file.data();
    if (file.size() < 1024 || std::memcmp(base, kSignature, 8) != 0)
        return {};
    const unsigned shift = Le16(base + 0x1E);
    if (shift != 9 && shift != 12)
        return {};
    const std::size_t sectorSize = std::size_t{1} << shift;
    const std::size_t perSector = sectorSize / 4;
    // A last sector cut short still counts: the table may lie in it.
    const std::size_t sectorCount = (file.size() - 1) / sectorSize;
    const std::uint32_t tableSectors = Le32(base + 0x2C);
    const std::uint32_t extraFirst = Le32(base + 0x44);
    const std::uint32_t extraCount = Le32(base + 0x48);
    // The table covers every sector of the file (and more where the file was cut short).
    if (tableSectors == 0 || tableSectors > sectorCount ||
        std::uint64_t{tableSectors} * perSector < sectorCount)
        return {};
    const std::size_t inHeader = std::min<std::size_t>(tableSectors, 109);
    const std::size_t listedBeyond = tableSectors - inHeader;
    if (extraCount != (listedBeyond + perSector - 2) / (perSector - 1))
        return {};
    std::vector<std::uint32_t> sectors;
    std::vector<bool> named(sectorCount, false);
    // Each sector named once, inside the file (one past a file cut short is left out).
    const auto name = [&](std::uint32_t sector) {
        if (sector >= sectorCount)
            return true;
        if (named[sector])
            return false;
        named[sector] = true;
        sectors.push_back(sector);
        return true;
    };
    for (std::size_t i = 0; i < 109; ++i) {
        const std::uint32_t sector = Le32(base + 0x4C + 4 * i);
        if (i < inHeader ? sector >= kExtraTableSector || !name(sector) : sector != kFree)
            return {};
    }
    // The sectors beyond the header's list: what holds together of their chain counts.
    std::uint32_t extra = extraFirst;
    std::size_t left = listedBeyond;
    for (std::uint32_t k = 0; k < extraCount && extra < sectorCount && !named[extra]; ++k) {
        const unsigned char* p = base + ((std::size_t{extra} + 1) << shift);
        if ((std::size_t{extra} + 2) << shift > file.size())
            break;
        const std::size_t listed = std::min(left, perSector - 1);
        bool plausible = true;
        for (std::size_t i = 0; i + 1 < perSector && plausible; ++i) {
            const std::uint32_t sector = Le32(p + 4 * i);
            plausible = i < listed ? sector < kExtraTableSector : sector == kFree;
        }
        name(extra);
        if (!plausible)
            break;
        for (std::size_t i = 0; i < listed; ++i)
            name(Le32(p + 4 * i));
        left -= listed;
        extra = Le32(p + sectorSize - 4);
    }
    return sectors;
}

bool LooksLikeTableSector(std::span<const unsigned char> bytes, std::size_t sectorCount)
{
    // The table's last sector may be mostly free entries: the others are counted.
    std::size_t used = 0;
    std::size_t steps = 0;
    for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
        const std::uint32_t entry = Le32(bytes.data() + 4 * i);
        if (entry >= sectorCount && entry < kExtraTableSector)
            return false;
        used += entry != kFree ? 1 : 0;
        steps += i > 0 && entry == Le32(bytes.data() + 4 * i - 4) + 1 ? 1 : 0;
    }
    return used >= 8 && 2 * steps >= used;
}

std::vector<bool> TableSectorMap(std::span<const unsigned char> file, unsigned shift)
{
    const std::size_t sectorSize = std::size_t{1} << shift;
    const std::size_t count = file.size() > sectorSize ? (file.size() - 1) / sectorSize : 0;
    std::vector<bool> table(count, false);
    if (file.size() >= 1024 && Le16(file.data() + 0x1E) == shift) {
        for (const std::uint32_t sector : HeaderTableSectors(file))
            table[sector] = true;
    }
    for (std::size_t sector = 0; sector < count; ++sector) {
        const std::size_t at = (sector + 1) << shift;
        const std::span<const unsigned char> bytes(file.data() + at, std::min(sectorSize, file.size() - at));
        table[sector] = table[sector] || LooksLikeTableSector(bytes, count);
    }
    return table;
}

StreamView PhysicalStream(std::span<const unsigned char> file, StreamStart isStart)
{
    // A file that is the stream itself has no sectors.
    if (file.size() < 1024 || isStart(file.data()))
        return StreamView(file);
    const unsigned shift =
        std::memcmp(file.data(), kSignature, 8) == 0 && Le16(file.data() + 0x1E) == 12 ? 12 : 9;
    const std::vector<bool> table = TableSectorMap(file, shift);
    const auto bof = [&](std::size_t sector) {
        const std::size_t at = (sector + 1) << shift;
        return at + 8 <= file.size() && isStart(file.data() + at);
    };
    std::size_t first = 0;
    while (first < table.size() && (table[first] || !bof(first)))
        ++first;
    if (std::find(table.begin() + static_cast<std::ptrdiff_t>(std::min(first, table.size())), table.end(),
                  true) == table.end())
        return StreamView(file);
    std::vector<std::size_t> sectors;
    for (std::size_t sector = 0; sector < table.size(); ++sector) {
        if (!table[sector])
            sectors.push_back((sector + 1) << shift);
    }
    const std::uint64_t size = std::uint64_t{sectors.size()} << shift;
    StreamView stream(file, std::move(sectors), shift, size);
    stream.setBreaks({}, {});
    return stream;
}

std::optional<std::uint64_t> WorkbookLength(std::span<const unsigned char> file, unsigned shift,
                                            std::size_t first, WorkMeter& meter)
{
    const std::size_t sectorSize = std::size_t{1} << shift;
    std::optional<std::uint64_t> length;
    for (std::size_t at = sectorSize; at + sectorSize <= file.size(); at += sectorSize) {
        if (!meter.pace(sectorSize))
            return std::nullopt;
        for (std::size_t e = at; e < at + sectorSize; e += 128) {
            const unsigned char* entry = file.data() + e;
            if (!IsWorkbookEntry(entry) || Le32(entry + 0x74) != first)
                continue;
            const std::uint64_t size = Le32(entry + 0x78);
            if (length && *length != size)
                return std::nullopt;
            length = size;
        }
    }
    return length;
}

std::optional<StreamView> ChainedStream(std::span<const unsigned char> file, WorkMeter& meter,
                                        StreamStart isStart)
{
    const unsigned char* const base = file.data();
    if (file.size() < 1024)
        return std::nullopt;
    const bool header = std::memcmp(base, kSignature, 8) == 0;
    // Without a header, 512-byte sectors: what workbooks are written with.
    const unsigned shift = header ? Le16(base + 0x1E) : 9;
    if (shift != 9 && shift != 12)
        return std::nullopt;
    const std::size_t sectorSize = std::size_t{1} << shift;
    // The header fills the first sector: a file of fewer than two holds no sector to read.
    if (file.size() < 2 * sectorSize)
        return std::nullopt;
    // Whole sectors only: a last sector cut short holds no table.
    const std::size_t sectorCount = file.size() / sectorSize - 1;
    const auto sectorAt = [&](std::uint32_t sector) { return (std::size_t{sector} + 1) << shift; };

    std::optional<std::vector<std::uint32_t>> found = header
                                                          ? TableFromHeader(file, shift, sectorCount)
                                                          : TableFromContent(file, shift, sectorCount, meter);
    if (!found)
        return std::nullopt;
    const std::vector<std::uint32_t> table = std::move(*found);
    for (const std::uint32_t sector : table) {
        if (sector >= sectorCount)
            return std::nullopt;
    }
    const std::size_t perSector = sectorSize / 4;
    const auto next = [&](std::uint32_t sector) -> std::uint32_t {
        const std::size_t index = sector / perSector;
        if (index >= table.size())
            return 0xFFFFFFFF;
        return Le32(base + sectorAt(table[index]) + 4 * (sector % perSector));
    };
    // Follows a chain; a chain that leads past the end of a file cut short (to a sector the table
    // still covers) ends there, and cut says so.
    const auto chain = [&](std::uint32_t first, std::vector<std::size_t>& sectors, bool* cut = nullptr) {
        std::vector<bool> seen(sectorCount, false);
        for (std::uint32_t sector = first; sector != kEndOfChain; sector = next(sector)) {
            if (cut != nullptr && sector >= sectorCount && sector < table.size() * perSector &&
                !sectors.empty()) {
                *cut = true;
                return true;
            }
            if (sector >= sectorCount || seen[sector])
                return false;
            seen[sector] = true;
            sectors.push_back(sectorAt(sector));
        }
        return true;
    };

    // The directory names the stream; without it, the stream starts with the sector that starts
    // with the workbook's first record.
    std::uint32_t first = kEndOfChain;
    std::uint64_t size = 0;
    int bestRank = 0;
    std::vector<std::size_t> directory;
    const std::uint32_t root = header ? Le32(base + 0x30) : FindRootEntry(file, shift, sectorCount);
    if (chain(root, directory)) {
        for (const std::size_t offset : directory) {
            for (std::size_t e = offset; e + 128 <= offset + sectorSize && e + 128 <= file.size(); e += 128) {
                const unsigned char* entry = base + e;
                if (const int rank = WorkbookEntryRank(entry); rank > bestRank) {
                    bestRank = rank;
                    first = Le32(entry + 0x74);
                    size = Le32(entry + 0x78);
                }
            }
        }
    }
    if (first == kEndOfChain) {
        for (std::uint32_t sector = 0; sector < sectorCount; ++sector) {
            if (isStart(base + sectorAt(sector))) {
                first = sector;
                break;
            }
        }
    }
    // A stream shorter than the header's cutoff lies in the mini stream: 64-byte sectors chained
    // by the mini sector table, inside the root entry's own stream.
    const std::uint32_t miniLimit = header ? Le32(base + 0x38) : 4096;
    if (size != 0 && size < miniLimit) {
        if (!header || directory.empty() || first == kEndOfChain)
            return std::nullopt;
        const unsigned char* const rootEntry = base + directory.front();
        std::vector<std::size_t> container;
        std::vector<std::size_t> tableSectors;
        if (rootEntry[0x42] != 5 || !chain(Le32(rootEntry + 0x74), container) ||
            !chain(Le32(base + 0x3C), tableSectors))
            return std::nullopt;
        const std::uint64_t containerSize =
            std::min<std::uint64_t>(Le32(rootEntry + 0x78), std::uint64_t{container.size()} << shift);
        const std::size_t miniPerSector = sectorSize / 4;
        std::vector<std::size_t> minis;
        std::vector<bool> seen(static_cast<std::size_t>(containerSize / 64), false);
        for (std::uint32_t mini = first; mini != kEndOfChain;) {
            if (mini >= seen.size() || seen[mini])
                return std::nullopt;
            seen[mini] = true;
            const std::uint64_t at = std::uint64_t{mini} * 64;
            minis.push_back(container[static_cast<std::size_t>(at >> shift)] +
                            static_cast<std::size_t>(at & (sectorSize - 1)));
            const std::size_t index = mini / miniPerSector;
            if (index >= tableSectors.size())
                return std::nullopt;
            mini = Le32(base + tableSectors[index] + 4 * (mini % miniPerSector));
        }
        const std::uint64_t held = std::uint64_t{minis.size()} * 64;
        if (size > held || size + 64 <= held)
            return std::nullopt;
        return StreamView(file, std::move(minis), 6, size);
    }
    std::vector<std::size_t> sectors;
    bool cut = false;
    if (first == kEndOfChain || !chain(first, sectors, &cut) || sectors.empty())
        return std::nullopt;
    const std::uint64_t chained = std::uint64_t{sectors.size()} << shift;
    if (cut && size > chained)
        size = chained;
    if (size != 0 && (size > chained || size + sectorSize <= chained))
        return std::nullopt;
    return StreamView(file, std::move(sectors), shift, size != 0 ? size : chained);
}

} // namespace cindervale::unpack::cfb
