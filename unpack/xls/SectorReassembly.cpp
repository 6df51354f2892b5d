#include "SectorReassembly.h"

#include "BiffRecords.h"
#include "RecordFlow.h"
#include "cfb/CompoundFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cindervale::unpack::xls {

// The sectors are judged by the records and strings of the workbook stream they hold; the
// compound file lends what it knows of its sectors.
using cfb::kSignature;
using cfb::StreamView;
using cfb::TableSectorMap;
using cfb::WorkbookLength;

std::optional<StreamView> ReassembledStream(std::span<const unsigned char> file, WorkMeter& meter)
{
    const unsigned char* const base = file.data();
    if (file.size() < 1024)
        return std::nullopt;
    unsigned shift = 9;
    if (std::memcmp(base, kSignature, 8) == 0 && Le16(base + 0x1E) == 12)
        shift = 12;
    const std::size_t sectorSize = std::size_t{1} << shift;
    if (file.size() < 2 * sectorSize)
        return std::nullopt;
    // A last sector cut short takes part with the bytes it has.
    const std::size_t count = (file.size() - 1) / sectorSize;
    const auto bytesOf = [&](std::size_t sector) {
        const std::size_t at = (sector + 1) << shift;
        return std::span<const unsigned char>(base + at, std::min(sectorSize, file.size() - at));
    };

    // The sectors of the sector table, where the header still names them or their entries show
    // them, are no stream's: left out, they neither stand between two sectors of the workbook
    // that follow one another, nor lend their bytes (sector numbers, which read as records of
    // low ids and as text) to a join.
    const std::vector<bool> foreign = TableSectorMap(file, shift);
    const auto foreignCount = static_cast<std::size_t>(std::count(foreign.begin(), foreign.end(), true));
    // Each sector's physical successor among those that may hold the stream.
    std::vector<std::size_t> after(count, count);
    for (std::size_t sector = count, open = count; sector-- > 0;) {
        after[sector] = open;
        if (!foreign[sector])
            open = sector;
    }

    // The workbook's first sector: one that starts with a BOF record, the globals' one first.
    std::size_t anchor = count;
    for (std::size_t sector = 0; sector < count; ++sector) {
        const std::span<const unsigned char> bytes = bytesOf(sector);
        if (foreign[sector])
            continue;
        if (bytes.size() < 8 || !IsWorkbookBof(bytes.data()))
            continue;
        if (anchor == count)
            anchor = sector;
        if (Le16(bytes.data() + 6) == 0x0005) {
            anchor = sector;
            break;
        }
    }
    if (anchor == count)
        return std::nullopt;
    // The stream's length, where its directory entry is left: its last sector's bytes past the
    // end are no records (a join to it would fail on them), and no sector after it is the
    // stream's.
    std::uint64_t length = 0;
    std::size_t lengthSectors = 0;
    if (const std::optional<std::uint64_t> named = WorkbookLength(file, shift, anchor, meter);
        named && *named > 0 && *named <= std::uint64_t{count - foreignCount} << shift) {
        length = *named;
        lengthSectors = static_cast<std::size_t>((length + sectorSize - 1) >> shift);
    }
    // The bytes of the stream's kth sector that belong to it.
    const auto extent = [&](std::size_t k) {
        return k + 1 == lengthSectors ? static_cast<std::size_t>(length - (std::uint64_t{k} << shift))
                                      : sectorSize;
    };

    // The index: for each place in a sector, the sectors where a run of records starts there
    // and reaches the sector's end, and those where a string of the table plausibly starts.
    std::vector<std::vector<std::uint32_t>> recordStarts(sectorSize);
    std::vector<std::vector<std::uint32_t>> stringStarts(sectorSize);
    std::vector<std::size_t> firstRun(count, sectorSize); // where a record run first starts
    std::vector<unsigned char> clean(sectorSize + 1);
    // Which record follows which, as the sectors' own runs of records show: a set of pairs of
    // ids, hashed into a fixed number of bits.
    std::vector<std::uint64_t> pairs(std::size_t{1} << 14, 0);
    const auto pairBit = [](std::uint32_t pair) { return (pair * 0x9E3779B1u) >> 12; };
    // No sector adds more than this to either index, whatever its bytes.
    constexpr std::size_t kMaxStarts = 64;
    for (std::size_t sector = 0; sector < count; ++sector) {
        const std::span<const unsigned char> bytes = bytesOf(sector);
        const std::size_t n = bytes.size();
        const unsigned char* p = bytes.data();
        if (!meter.pace(n))
            return std::nullopt;
        if (foreign[sector])
            continue;
        std::fill(clean.begin(), clean.end(), 0);
        std::size_t added = 0;
        for (std::size_t o = n; o-- > 0;) {
            if (o + 4 > n)
                continue;
            const std::uint16_t id = Le16(p + o);
            const std::size_t next = o + 4 + Le16(p + o + 2);
            const bool ok = IsKnownId(id) && Le16(p + o + 2) <= kMaxRecord;
            // A run of records that reaches the sector's end: its length, up to 255.
            clean[o] = !ok                ? 0
                       : next + 4 > n     ? 1
                       : clean[next] == 0 ? 0
                                          : static_cast<unsigned char>(std::min(clean[next] + 1, 255));
            if (clean[o] == 0)
                continue;
            firstRun[sector] = o;
            // One header alone is found by chance often (16-bit text is full of them); only the
            // table's records, which span sectors, are looked for that way.
            if ((clean[o] >= 2 || id == kSst || id == kContinue) && added++ < kMaxStarts)
                recordStarts[o].push_back(static_cast<std::uint32_t>(sector));
        }
        for (std::size_t o = firstRun[sector]; o + 4 <= n;) {
            const std::size_t next = o + 4 + Le16(p + o + 2);
            if (next + 4 > n)
                break;
            const std::uint32_t bit = pairBit((std::uint32_t{Le16(p + o)} << 16) | Le16(p + next));
            pairs[bit >> 6] |= std::uint64_t{1} << (bit & 63);
            o = next;
        }
        added = 0;
        for (std::size_t o = 0; o + 3 <= n && added < kMaxStarts; ++o) {
            const unsigned char flags = p[o + 2];
            const std::uint16_t chars = Le16(p + o);
            if ((flags & ~0x0D) != 0 || chars == 0 || chars > 32767)
                continue;
            Flow f;
            f.recordLeft = kUnknownLength;
            f.table = true;
            const std::size_t look = std::min<std::size_t>(n - o, 16);
            if (Follow(f, p + o, look)) {
                stringStarts[o].push_back(static_cast<std::uint32_t>(sector));
                ++added;
            }
        }
    }
    const auto pairSeen = [&](std::uint32_t pair) {
        const std::uint32_t bit = pairBit(pair);
        return (pairs[bit >> 6] >> (bit & 63) & 1) != 0;
    };

    // A flow for a sector reached without one: from its first run of records, or from the first
    // place where whole strings of the table follow one another to its end, whichever comes
    // first (a run of records that leads into a continuation cannot tell where its strings
    // start). tableStart says the sector begins among the table's strings.
    // The words of the strings so found are noted, for judging joins later.
    WordHashes words;
    const auto resync = [&](std::size_t sector, Flow& f, bool& tableStart, WordHashes* note = nullptr) {
        const std::span<const unsigned char> bytes = bytesOf(sector);
        const unsigned char* p = bytes.data();
        const std::size_t n = bytes.size();
        Flow records;
        const std::size_t at = firstRun[sector];
        const bool byRecords = at < n && Follow(records, p + at, n - at, nullptr, note);
        std::size_t stringAt = n;
        Flow strings;
        Flow fresh;
        fresh.table = true;
        fresh.recordLeft = kUnknownLength; // where the record ends is not known
        constexpr int kMaxTrials = 16;     // places tried, so that no sector costs much
        for (std::size_t o = 0, trials = 0; o + 3 <= n && trials < kMaxTrials; ++o) {
            if ((p[o + 2] & ~0x0D) != 0 || Le16(p + o) == 0 || Le16(p + o) > 32767)
                continue;
            strings = fresh;
            if (!Follow(strings, p + o, std::min<std::size_t>(n - o, 16)))
                continue; // a quick look first
            ++trials;
            strings = fresh;
            if (Follow(strings, p + o, n - o) && strings.landmarks >= 2) {
                stringAt = o;
                break;
            }
        }
        // One record header alone that runs past the sector's end is found by chance often.
        const bool strongRecords = byRecords && records.landmarks >= 2;
        // A continuation's header tells where its record ends, its strings where they start.
        const bool continuation = byRecords && !records.table && records.id == kContinue && stringAt > at;
        tableStart = stringAt < n && (!strongRecords || stringAt < at);
        if (stringAt < n && (!strongRecords || stringAt < at || continuation)) {
            f = strings;
            if (note != nullptr) {
                Flow again = fresh;
                Follow(again, p + stringAt, n - stringAt, nullptr, note);
            }
            if (continuation) {
                f.recordLeft = records.recordLeft;
                f.id = kContinue;
            }
            return true;
        }
        f = records;
        return byRecords;
    };

    constexpr std::size_t kMaxTries = 64; // candidates checked for one place
    constexpr std::size_t kWindow = 128;  // sectors either side searched where no index helps
    std::vector<bool> placed(count, false);
    // Calls back with each sector left that can follow current, and the flow after it.
    // The candidates are followed through their first limit bytes.
    const auto followers = [&](const Flow& flow, std::size_t current, std::size_t limit, auto&& found) {
        const Landmark landmark = NextLandmark(flow, sectorSize);
        std::size_t tries = 0;
        const auto consider = [&](std::size_t candidate) {
            if (candidate >= count || candidate == current || placed[candidate] || tries >= kMaxTries)
                return;
            ++tries;
            Flow g = flow;
            const std::span<const unsigned char> bytes = bytesOf(candidate);
            if (Follow(g, bytes.data(), std::min(bytes.size(), limit), &words))
                found(candidate, g);
        };
        consider(after[current]);
        if (landmark.kind == Landmark::Kind::Record) {
            for (const std::uint32_t candidate : recordStarts[landmark.at]) {
                if (candidate != after[current])
                    consider(candidate);
            }
        } else if (landmark.kind == Landmark::Kind::String) {
            for (const std::uint32_t candidate : stringStarts[landmark.at]) {
                if (candidate != after[current])
                    consider(candidate);
            }
            if (landmark.alternative < sectorSize) {
                for (const std::uint32_t candidate : stringStarts[landmark.alternative]) {
                    if (candidate != after[current])
                        consider(candidate);
                }
            }
        } else if (flow.recordLeft == 0) {
            // A record header cut by the sector's end: its length lies in the next sector.
            for (std::size_t d = 2; d <= kWindow; ++d) {
                consider(current + d);
                if (d <= current)
                    consider(current - d);
            }
        }
    };

    // A file written in one run (most are, broken table or not) holds its stream in runs of
    // sectors: there the physically next sector is the best guess wherever it fits. A file
    // whose sectors seldom fit their neighbours, read on their own, is scattered, and its
    // joins are judged by what they hold.
    std::size_t synced = 0;     // sectors read on their own
    std::size_t contiguous = 0; // of them, those the physically next sector can follow
    for (std::size_t sector = 0; sector + 1 < count; ++sector) {
        if (!meter.pace(sectorSize))
            return std::nullopt;
        Flow f;
        bool tableStart = false;
        if (foreign[sector] || after[sector] == count || bytesOf(sector).size() != sectorSize ||
            !resync(sector, f, tableStart, &words))
            continue;
        ++synced;
        const std::span<const unsigned char> bytes = bytesOf(after[sector]);
        contiguous += Follow(f, bytes.data(), bytes.size()) ? 1 : 0;
    }
    const bool runs = 2 * contiguous >= synced;

    // In a scattered file, which sectors other sectors, read on their own, say may follow them:
    // a sector that only the current one can be followed by is the better choice where strings
    // alone decide.
    std::vector<std::uint32_t> claims(count, 0);
    std::vector<std::vector<std::uint32_t>> claimed(count); // the first few of each sector's
    constexpr std::size_t kMaxClaimed = 8;
    for (std::size_t sector = 0; sector < count && !runs; ++sector) {
        if (!meter.pace(sectorSize))
            return std::nullopt;
        Flow f;
        bool tableStart = false;
        if (foreign[sector] || bytesOf(sector).size() != sectorSize || !resync(sector, f, tableStart))
            continue;
        followers(f, sector, sectorSize, [&](std::size_t candidate, const Flow&) {
            ++claims[candidate];
            if (claimed[sector].size() < kMaxClaimed)
                claimed[sector].push_back(static_cast<std::uint32_t>(candidate));
        });
    }
    const int physicalWeight = runs ? 8000 : 500;

    // The first sector left at or after a place, found in near constant time however many are
    // placed (each placed sector points on; the pointers are shortened as they are followed).
    std::vector<std::size_t> onward(count + 1);
    for (std::size_t i = 0; i <= count; ++i)
        onward[i] = i;
    const auto firstLeft = [&](std::size_t from) {
        while (onward[from] != from) {
            onward[from] = onward[onward[from]];
            from = onward[from];
        }
        return from;
    };
    const auto place = [&](std::size_t sector) {
        placed[sector] = true;
        onward[sector] = sector + 1;
    };

    std::vector<std::size_t> order;
    std::vector<std::uint64_t> breaks;
    std::vector<std::uint64_t> tableBreaks; // the breaks where a piece starts among strings
    order.reserve(count);
    for (std::size_t sector = 0; sector < count; ++sector) {
        if (foreign[sector])
            place(sector);
    }
    std::size_t current = anchor;
    order.push_back(current);
    place(current);
    Flow flow;
    bool known = Follow(flow, bytesOf(current).data(), bytesOf(current).size());
    while (order.size() + foreignCount < count) {
        // A stream whose every join is vouched for is whole at its length.
        if (order.size() == lengthSectors && breaks.empty())
            break;
        if (!meter.pace(sectorSize))
            return std::nullopt;
        std::size_t next = count;
        Flow best;
        const bool whole = bytesOf(current).size() == sectorSize;
        if (known && whole) {
            int bestScore = -1;
            int passing = 0; // sectors that can follow
            int strong = 0;  // of them, those with evidence beyond fitting
            bool bestStrong = false;
            followers(flow, current, extent(order.size()), [&](std::size_t candidate, const Flow& g) {
                // A join whose records follow one another as elsewhere in the file goes first,
                // or one that makes up a word the file holds elsewhere; then the physically next
                // sector, then one that no other sector claims, then the one with the most
                // checks passed.
                const bool seen = g.landmarks > 0 && pairSeen(g.firstPair);
                const auto& mine = claimed[current];
                const std::uint32_t others =
                    claims[candidate] -
                    (std::find(mine.begin(), mine.end(), candidate) != mine.end() ? 1 : 0);
                const int score = (seen || g.joined > 0 ? 4000 : 0) +
                                  (candidate == after[current] ? physicalWeight : 0) +
                                  (others == 0 ? 1000 : 0) + g.landmarks;
                // In a file of runs, a jump away from a damaged sector needs records that join.
                if (runs && candidate != after[current] && !seen)
                    return;
                // In a scattered file, a sector that shows nothing to check joins nothing.
                if (!runs && g.landmarks == 0)
                    return;
                const bool evidence = seen || g.joined > 0 || others == 0;
                ++passing;
                strong += evidence ? 1 : 0;
                if (score > bestScore) {
                    bestScore = score;
                    next = candidate;
                    best = g;
                    bestStrong = evidence;
                }
            });
            // In a scattered file a wrong join costs more than none: only a sector that alone
            // fits, or alone shows evidence beyond fitting, joins.
            if (!runs && !(passing == 1 || (bestStrong && strong == 1)))
                next = count;
        }
        if (next < count) {
            flow = best;
            known = true;
        } else {
            // Nothing vouches for a sector: the physically next one that is left follows.
            next = firstLeft(current + 1);
            if (next == count)
                next = firstLeft(0);
            if (next != after[current] || !whole || known)
                breaks.push_back(std::uint64_t{order.size()} << shift);
            bool tableStart = false;
            known = resync(next, flow, tableStart);
            if (tableStart && !breaks.empty() && breaks.back() == std::uint64_t{order.size()} << shift)
                tableBreaks.push_back(breaks.back());
        }
        order.push_back(next);
        place(next);
        current = next;
    }

    std::vector<std::size_t> offsets;
    offsets.reserve(order.size());
    for (const std::size_t sector : order)
        offsets.push_back((sector + 1) << shift);
    const bool complete = order.size() == lengthSectors && breaks.empty();
    StreamView stream(file, std::move(offsets), shift,
                      complete ? length : std::uint64_t{order.size()} << shift);
    stream.setBreaks(std::move(breaks), std::move(tableBreaks));
    return stream;
}

} // namespace cindervale::unpack::xls
