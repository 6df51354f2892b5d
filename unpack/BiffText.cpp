#include "BiffText.h"

#include "Windows1252.h"
#include "WorkMeter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace cindervale::unpack {

namespace {

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::size_t kMaxRecord = 8224;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// Bytes looked through between two looks at whether to go on.
constexpr std::size_t kPacePiece = std::size_t{1} << 20;
// Records in a row that must parse for damage to count as left behind.
constexpr int kCleanRun = 3;
// Strings in a row that must parse for a place in a table record to count as a string's start
// (or all the strings to the record's end, if fewer).
constexpr int kTrialStrings = 8;
// Bytes those trials may read in one record, per byte of it, at most.
constexpr std::uint64_t kTrialWorkPerByte = 32;

std::uint16_t Le16(const unsigned char* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The record ids that BIFF8 workbook streams hold, sorted: damage is left behind where a run of
// records with these ids parses.
constexpr std::uint16_t kKnownIds[] = {
    0x0006, 0x000A, 0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x0022, 0x0023, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A,
    0x002B, 0x002F, 0x0031, 0x003C, 0x003D, 0x0040, 0x0041, 0x0042, 0x004D, 0x0050, 0x0051, 0x0055, 0x0059,
    0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0063, 0x007D, 0x0080, 0x0081, 0x0082, 0x0083,
    0x0084, 0x0085, 0x0086, 0x008C, 0x008D, 0x0090, 0x0092, 0x0099, 0x009C, 0x00A0, 0x00A1, 0x00B0, 0x00B1,
    0x00B2, 0x00B4, 0x00B5, 0x00B6, 0x00B8, 0x00BD, 0x00BE, 0x00C1, 0x00C5, 0x00C6, 0x00D5, 0x00D6, 0x00D7,
    0x00DA, 0x00DD, 0x00E0, 0x00E1, 0x00E2, 0x00E5, 0x00E9, 0x00EB, 0x00EC, 0x00ED, 0x00EF, 0x00FC, 0x00FD,
    0x00FF, 0x013D, 0x0160, 0x0161, 0x01AE, 0x01AF, 0x01B0, 0x01B1, 0x01B2, 0x01B6, 0x01B7, 0x01B8, 0x01BA,
    0x01BC, 0x01BE, 0x01C0, 0x01C1, 0x0200, 0x0201, 0x0203, 0x0204, 0x0205, 0x0207, 0x0208, 0x020B, 0x0221,
    0x0225, 0x0236, 0x023E, 0x027E, 0x0293, 0x041E, 0x04BC, 0x0800, 0x0809, 0x0862, 0x0863, 0x0867, 0x0868,
    0x087C, 0x088B, 0x088C, 0x0892, 0x0893, 0x0894, 0x0896, 0x089A, 0x089B, 0x089C, 0x08A3,
};

bool IsKnownId(std::uint16_t id) noexcept
{
    // The future-record range of later Excel versions and the chart records, whole.
    if ((id >= 0x0800 && id <= 0x08FF) || (id >= 0x1000 && id <= 0x10FF))
        return true;
    return std::binary_search(std::begin(kKnownIds), std::end(kKnownIds), id);
}

bool IsBiff8Bof(const unsigned char* p) noexcept
{
    return Le16(p) == kBof && Le16(p + 2) >= 8 && Le16(p + 2) <= 32 && Le16(p + 4) == 0x0600;
}

// The workbook stream as a sequence of the file's bytes: its sectors in chain order, or the
// whole file in physical order.
class StreamView
{
public:
    explicit StreamView(std::span<const unsigned char> file) : m_file(file), m_size(file.size()) {}
    StreamView(std::span<const unsigned char> file, std::vector<std::size_t> sectors, unsigned shift,
               std::uint64_t size)
        : m_file(file), m_sectors(std::move(sectors)), m_shift(shift), m_size(size)
    {}

    std::uint64_t size() const noexcept { return m_size; }

    // Sectors put together from their content come in pieces whose joins nothing vouches for:
    // these are the places where a new piece starts, in order.
    void setBreaks(std::vector<std::uint64_t> breaks, std::vector<std::uint64_t> tableBreaks)
    {
        m_breaks = std::move(breaks);
        m_tableBreaks = std::move(tableBreaks);
    }
    bool pieced() const noexcept { return !m_breaks.empty(); }
    // A piece starts at pos among the strings of the shared-string table.
    bool tableStartsAt(std::uint64_t pos) const noexcept
    {
        return std::binary_search(m_tableBreaks.begin(), m_tableBreaks.end(), pos);
    }
    // Where the piece that holds pos ends: size() without pieces.
    std::uint64_t pieceEnd(std::uint64_t pos) const noexcept
    {
        const auto next = std::upper_bound(m_breaks.begin(), m_breaks.end(), pos);
        return next == m_breaks.end() ? m_size : *next;
    }

    // Where the first BIFF8 BOF record starts; size() when there is none, or when the meter says
    // to stop.
    std::uint64_t findBof(WorkMeter& meter) const;

    // The records and strings, followed from the first BOF, stop parsing in a sector that the
    // chain jumps to, not the physically next one, before the stream's last sector: the sector
    // table may have the order wrong.
    bool joinRefuted(WorkMeter& meter) const;

    // Copies up to n bytes from pos; fewer at the end of the stream or of the file.
    std::size_t read(std::uint64_t pos, unsigned char* dest, std::size_t n) const noexcept
    {
        if (pos >= m_size)
            return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_size - pos));
        if (m_sectors.empty()) {
            std::memcpy(dest, m_file.data() + pos, n);
            return n;
        }
        const std::size_t sectorSize = std::size_t{1} << m_shift;
        std::size_t done = 0;
        while (done < n) {
            const std::uint64_t at = pos + done;
            const std::size_t sector = static_cast<std::size_t>(at >> m_shift);
            const std::size_t within = static_cast<std::size_t>(at & (sectorSize - 1));
            const std::size_t offset = m_sectors[sector] + within;
            if (offset >= m_file.size())
                break;
            const std::size_t take = std::min({n - done, sectorSize - within, m_file.size() - offset});
            std::memcpy(dest + done, m_file.data() + offset, take);
            done += take;
        }
        return done;
    }

private:
    std::span<const unsigned char> m_file;
    std::vector<std::size_t> m_sectors;
    unsigned m_shift = 0;
    std::uint64_t m_size = 0;
    std::vector<std::uint64_t> m_breaks;
    std::vector<std::uint64_t> m_tableBreaks;
};

std::uint64_t StreamView::findBof(WorkMeter& meter) const
{
    if (m_sectors.empty()) {
        // Physical order: every file without a container comes this way, so search fast, a
        // piece at a time.
        const unsigned char* const base = m_file.data();
        for (std::size_t from = 0; from + 6 <= m_file.size();) {
            const std::size_t stop = std::min(m_file.size() - 5, from + kPacePiece);
            const void* hit = std::memchr(base + from, 0x09, stop - from);
            if (hit == nullptr) {
                if (!meter.pace(stop - from))
                    break;
                from = stop;
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - base);
            if (IsBiff8Bof(base + at))
                return at;
            if (!meter.pace(at + 1 - from))
                break;
            from = at + 1;
        }
        return m_size;
    }
    for (std::uint64_t pos = 0; pos + 6 <= m_size; ++pos) {
        unsigned char bytes[6];
        if (read(pos, bytes, 6) == 6 && IsBiff8Bof(bytes))
            return pos;
        if (!meter.pace(1))
            break;
    }
    return m_size;
}

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kTableSector = 0xFFFFFFFD;
constexpr std::uint32_t kExtraTableSector = 0xFFFFFFFC;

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

// The workbook stream's sectors in the order of the compound file's chain, when the sector table
// and the chain are intact (with the header, or rebuilt without it); otherwise nothing.
std::optional<StreamView> ChainedStream(std::span<const unsigned char> file, WorkMeter& meter)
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
    std::vector<std::size_t> directory;
    const std::uint32_t root = header ? Le32(base + 0x30) : FindRootEntry(file, shift, sectorCount);
    if (chain(root, directory)) {
        for (const std::size_t offset : directory) {
            for (std::size_t e = offset; e + 128 <= offset + sectorSize && e + 128 <= file.size(); e += 128) {
                const unsigned char* entry = base + e;
                const std::size_t nameBytes = Le16(entry + 0x40);
                if (entry[0x42] != 2 || nameBytes < 2 || nameBytes > 64)
                    continue;
                std::string name;
                for (std::size_t i = 0; i + 2 < nameBytes; i += 2)
                    name.push_back(static_cast<char>(entry[i] | 0x20));
                if (name == "workbook" || name == "book") {
                    first = Le32(entry + 0x74);
                    size = Le32(entry + 0x78);
                }
            }
        }
    }
    if (first == kEndOfChain) {
        for (std::uint32_t sector = 0; sector < sectorCount; ++sector) {
            if (IsBiff8Bof(base + sectorAt(sector))) {
                first = sector;
                break;
            }
        }
    }
    std::vector<std::size_t> sectors;
    bool cut = false;
    if (first == kEndOfChain || !chain(first, sectors, &cut) || sectors.empty())
        return std::nullopt;
    const std::uint64_t chained = std::uint64_t{sectors.size()} << shift;
    // A stream small enough for the mini stream is not in these sectors at all.
    const std::uint32_t miniLimit = header ? Le32(base + 0x38) : 4096;
    if (size != 0 && size < miniLimit)
        return std::nullopt;
    if (cut && size > chained)
        size = chained;
    if (size != 0 && (size > chained || size + sectorSize <= chained))
        return std::nullopt;
    return StreamView(file, std::move(sectors), shift, size != 0 ? size : chained);
}

// The words seen inside the sectors, kept as a set of hashes with a fixed size (a few false
// matches do no harm): a word that a join of two sectors would make up is likelier right when
// the workbook holds it elsewhere.
class WordHashes
{
public:
    WordHashes() : m_bits(kWords, 0) {}
    void add(std::uint64_t hash) noexcept
    {
        m_bits[(hash >> 6) & (kWords - 1)] |= std::uint64_t{1} << (hash & 63);
        m_bits[(hash >> 38) & (kWords - 1)] |= std::uint64_t{1} << ((hash >> 32) & 63);
    }
    bool has(std::uint64_t hash) const noexcept
    {
        return (m_bits[(hash >> 6) & (kWords - 1)] >> (hash & 63) & 1) != 0 &&
               (m_bits[(hash >> 38) & (kWords - 1)] >> ((hash >> 32) & 63) & 1) != 0;
    }

private:
    static constexpr std::size_t kWords = std::size_t{1} << 18; // 2 MiB
    std::vector<std::uint64_t> m_bits;
};

// Where the record and string structure of a workbook stream stands at a place in it: what the
// sector after that place must hold for the stream to go on there.
struct Flow
{
    enum class Phase : unsigned char
    {
        Header,
        Chars,
        Skip,
    };
    std::uint32_t recordLeft = 0; // body bytes of the current record still to come
    unsigned headerHave = 0;      // bytes of the next record header read so far
    unsigned char header[4] = {};
    // The current record is the shared-string table or one of its continuations, read from its
    // start: where its strings begin is known.
    bool table = false;
    unsigned prefixLeft = 0; // the table's two counts before its first string
    bool optionNext = false; // a continuation inside a string starts with its option byte again
    Phase phase = Phase::Header;
    unsigned char text[9] = {}; // a string's header
    unsigned have = 0;
    unsigned need = 3;
    std::uint32_t chars = 0;
    std::uint32_t skip = 0;
    bool wide = false;
    bool half = false; // the low byte of a 16-bit character is read
    unsigned char low = 0;
    unsigned pairs = 0;   // 16-bit characters in a row whose two bytes are both printable ASCII
    std::uint16_t id = 0; // the current record's
    int landmarks = 0;    // record and string headers found in the last stretch followed
    // The ids of the record that the last stretch began in and of the first record it began.
    std::uint32_t firstPair = 0;
    std::uint64_t word = 0; // the hash of the word being read in a string, and its length
    std::uint32_t wordLength = 0;
    bool wordLetter = false; // the word has a letter: digits alone make up numbers of any kind
    bool joinWord = false;   // that word began before the last stretch
    int joined = 0;          // the word across the stretch's start: 1 seen elsewhere, -1 not, 0 none
};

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

// The length of a record whose header was not seen, and what is left of it after any number of
// stretches followed.
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;
constexpr std::uint32_t kUnknownLeft = 0xF0000000;

// Follows the stream through n more bytes: false when they cannot go on from where flow stands
// (a record header no workbook holds, a string that breaks the table's rules).
bool Follow(Flow& f, const unsigned char* p, std::size_t n, const WordHashes* seen = nullptr,
            WordHashes* note = nullptr) noexcept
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
                // Tables hold no empty strings.
                if ((b & ~0x0D) != 0 || Le16(f.text) > 32767 || Le16(f.text) == 0)
                    return false;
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
                f.phase = Flow::Phase::Chars;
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

bool StreamView::joinRefuted(WorkMeter& meter) const
{
    if (m_sectors.empty())
        return false;
    const std::size_t sectorSize = std::size_t{1} << m_shift;
    const std::uint64_t bof = findBof(meter);
    if (bof >= m_size)
        return false;
    Flow flow;
    for (auto k = static_cast<std::size_t>(bof >> m_shift); k < m_sectors.size(); ++k) {
        const std::size_t from = k == (bof >> m_shift) ? static_cast<std::size_t>(bof & (sectorSize - 1)) : 0;
        const std::size_t at = m_sectors[k] + from;
        if (at >= m_file.size() || (std::uint64_t{k} << m_shift) + from >= m_size)
            return false;
        const std::size_t n =
            std::min({sectorSize - from, m_file.size() - at,
                      static_cast<std::size_t>(m_size - (std::uint64_t{k} << m_shift) - from)});
        if (!Follow(flow, m_file.data() + at, n))
            return k > 0 && m_sectors[k] != m_sectors[k - 1] + sectorSize && k + 1 < m_sectors.size();
        if (!meter.pace(n))
            return false;
    }
    return false;
}

// What the sector after a flow must begin with, where the flow tells: a record header or a
// string's header at a known place in it.
struct Landmark
{
    enum class Kind : unsigned char
    {
        None,
        Record,
        String,
    };
    Kind kind = Kind::None;
    std::size_t at = 0;
    std::size_t alternative = SIZE_MAX; // a second place, where the width is not known yet
};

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

// The workbook stream put together from the sectors themselves, for a compound file whose
// sector table or directory cannot be trusted: from the sector that starts with the workbook's
// first record, each next sector is the one whose bytes go on where the records and the strings
// of the one before stop (its record headers and string headers fall where those lengths say).
// Sectors are found through an index of the places where record runs and strings start in them,
// so the work stays a small multiple of the sector count. Where nothing goes on, the physically
// next sector follows, as a file that was written in one run holds its stream; a jump to a
// sector elsewhere that nothing vouches for starts a new piece, which the reader treats as
// damage.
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

    // The workbook's first sector: one that starts with a BOF record, the globals' one first.
    std::size_t anchor = count;
    for (std::size_t sector = 0; sector < count; ++sector) {
        const std::span<const unsigned char> bytes = bytesOf(sector);
        if (bytes.size() < 8 || !IsBiff8Bof(bytes.data()))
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
    const auto followers = [&](const Flow& flow, std::size_t current, auto&& found) {
        const Landmark landmark = NextLandmark(flow, sectorSize);
        std::size_t tries = 0;
        const auto consider = [&](std::size_t candidate) {
            if (candidate >= count || candidate == current || placed[candidate] || tries >= kMaxTries)
                return;
            ++tries;
            Flow g = flow;
            const std::span<const unsigned char> bytes = bytesOf(candidate);
            if (Follow(g, bytes.data(), bytes.size(), &words))
                found(candidate, g);
        };
        consider(current + 1);
        if (landmark.kind == Landmark::Kind::Record) {
            for (const std::uint32_t candidate : recordStarts[landmark.at]) {
                if (candidate != current + 1)
                    consider(candidate);
            }
        } else if (landmark.kind == Landmark::Kind::String) {
            for (const std::uint32_t candidate : stringStarts[landmark.at]) {
                if (candidate != current + 1)
                    consider(candidate);
            }
            if (landmark.alternative < sectorSize) {
                for (const std::uint32_t candidate : stringStarts[landmark.alternative]) {
                    if (candidate != current + 1)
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
        if (bytesOf(sector).size() != sectorSize || !resync(sector, f, tableStart, &words))
            continue;
        ++synced;
        const std::span<const unsigned char> bytes = bytesOf(sector + 1);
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
        if (bytesOf(sector).size() != sectorSize || !resync(sector, f, tableStart))
            continue;
        followers(f, sector, [&](std::size_t candidate, const Flow&) {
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
    std::size_t current = anchor;
    order.push_back(current);
    place(current);
    Flow flow;
    bool known = Follow(flow, bytesOf(current).data(), bytesOf(current).size());
    while (order.size() < count) {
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
            followers(flow, current, [&](std::size_t candidate, const Flow& g) {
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
                                  (candidate == current + 1 ? physicalWeight : 0) + (others == 0 ? 1000 : 0) +
                                  g.landmarks;
                // In a file of runs, a jump away from a damaged sector needs records that join.
                if (runs && candidate != current + 1 && !seen)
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
            if (next != current + 1 || !whole || known)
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
    StreamView stream(file, std::move(offsets), shift, std::uint64_t{order.size()} << shift);
    stream.setBreaks(std::move(breaks), std::move(tableBreaks));
    return stream;
}

// The strings of the shared-string table, read record by record. A string's characters may run
// on into the next CONTINUE record, which then starts with the string's option byte again.
class SstParser
{
public:
    explicit SstParser(WordWriter* out) : m_out(out) {}

    // Reads one record's body from offset. Returns false at the first byte that cannot belong to
    // a string table; the string it was in is dropped. whole is false for a record that the end
    // of the stream cut short.
    bool feed(const unsigned char* body, std::size_t size, std::size_t offset, bool continuation,
              bool whole = true);

    // The table ends: a string still open is dropped.
    void end()
    {
        // A string whose characters are all there keeps its words, even if its formatting runs
        // were cut off.
        if (m_phase == Phase::Chars)
            dropString();
        m_phase = Phase::Header;
        m_have = 0;
        forgetMarks();
    }

    // The table's bytes stop at a join of sectors that nothing vouches for: the string being read
    // keeps its words that are whole; the one the join cuts goes.
    void cutShort()
    {
        if (m_phase == Phase::Chars && m_out != nullptr)
            m_out->dropWord();
        m_phase = Phase::Header;
        m_have = 0;
        forgetMarks();
    }

    bool atStringStart() const noexcept { return m_phase == Phase::Header && m_have == 0; }
    int completed() const noexcept { return m_completed; }

    // A trial parse, for finding where strings begin again after damage: empty strings (which
    // tables do not hold) fail it, and it stops, successful, after a few whole strings.
    void makeTrial() noexcept { m_trial = true; }
    // The first string read goes too: it begins where damage was just left behind.
    void dropFirstString() noexcept { m_dropFirst = true; }
    // Where in the record the last feed found what cannot belong to a table.
    std::size_t faultAt() const noexcept { return m_faultAt; }

private:
    enum class Phase
    {
        Header,
        Chars,
        Skip,
    };

    bool character(char32_t c);
    void dropString()
    {
        if (m_out != nullptr && m_started)
            m_out->cutTo(m_start);
    }
    // Damage seldom starts exactly where it is noticed: the string before goes too.
    bool damaged(std::size_t at)
    {
        m_faultAt = at;
        if (m_out != nullptr && m_started)
            m_out->cutTo(m_previousStart);
        // Nothing of this table is open any more: a later end() has nothing to drop.
        m_phase = Phase::Header;
        m_have = 0;
        forgetMarks();
        return false;
    }
    // The marks point into the output as this reader left it. Once it stops, other records write
    // words over those places, and a mark kept would later cut the output inside one of them.
    void forgetMarks() noexcept { m_started = false; }
    WordWriter* m_out;
    Phase m_phase = Phase::Header;
    unsigned char m_header[9] = {};
    unsigned m_have = 0;
    unsigned m_need = 3;
    std::uint32_t m_chars = 0;
    std::uint32_t m_skip = 0;
    bool m_wide = false;
    char16_t m_high = 0;
    WordWriter::Mark m_start;         // where the output stood when this string began
    WordWriter::Mark m_previousStart; // and when the one before it began
    bool m_started = false;
    bool m_trial = false;
    bool m_dropFirst = false;
    std::size_t m_faultAt = 0;
    int m_completed = 0;
};

bool SstParser::character(char32_t c)
{
    if (m_high != 0) {
        if (c < 0xDC00 || c > 0xDFFF)
            return false;
        c = 0x10000 + ((char32_t{m_high} - 0xD800) << 10) + (c - 0xDC00);
        m_high = 0;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
        m_high = static_cast<char16_t>(c);
        return true;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
        return false;
    }
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF)
        return false;
    if (m_out != nullptr)
        m_out->put(c);
    return true;
}

bool SstParser::feed(const unsigned char* body, std::size_t size, std::size_t i, bool continuation,
                     bool whole)
{
    if (continuation && m_phase == Phase::Chars) {
        if (i >= size)
            return true;
        const unsigned char option = body[i++];
        if ((option & ~0x01) != 0) {
            return damaged(i);
        }
        m_wide = (option & 0x01) != 0;
    }
    while (i < size) {
        switch (m_phase) {
        case Phase::Header:
            if (m_have == 0 && m_out != nullptr) {
                m_out->endWord();
                m_previousStart = m_started ? m_start : m_out->mark();
                m_start = m_out->mark();
                m_started = true;
            }
            m_header[m_have++] = body[i++];
            if (m_have == 3) {
                const unsigned char flags = m_header[2];
                // Only the 16-bit, phonetic and rich-text bits are defined.
                if ((flags & ~0x0D) != 0 || Le16(m_header) > 32767) {
                    return damaged(i);
                }
                m_need = 3 + ((flags & 0x08) != 0 ? 2 : 0) + ((flags & 0x04) != 0 ? 4 : 0);
            }
            if (m_have >= 3 && m_have == m_need) {
                const unsigned char flags = m_header[2];
                std::size_t at = 3;
                std::uint32_t runs = 0;
                std::uint32_t phonetic = 0;
                if ((flags & 0x08) != 0) {
                    runs = Le16(m_header + at);
                    at += 2;
                }
                if ((flags & 0x04) != 0)
                    phonetic = Le32(m_header + at);
                if (phonetic > 0xFFFF) {
                    return damaged(i);
                }
                m_chars = Le16(m_header);
                if (m_trial && m_chars == 0)
                    return false;
                m_wide = (flags & 0x01) != 0;
                m_skip = 4 * runs + phonetic;
                m_high = 0;
                m_have = 0;
                m_phase = Phase::Chars;
                if (m_chars == 0)
                    m_phase = m_skip != 0 ? Phase::Skip : Phase::Header;
            }
            break;
        case Phase::Chars: {
            if (m_wide) {
                if (i + 2 > size) {
                    if (!whole)
                        return true;   // the stream ends here
                    return damaged(i); // a character cut in half by a record boundary
                }
                if (!character(Le16(body + i))) {
                    return damaged(i);
                }
                i += 2;
            } else {
                const unsigned char b = body[i++];
                // The five bytes Windows-1252 leaves undefined are no text.
                if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D ||
                    !character(Windows1252ToUnicode(b))) {
                    return damaged(i);
                }
            }
            if (--m_chars == 0) {
                if (m_high != 0) {
                    return damaged(i);
                }
                if (m_out != nullptr)
                    m_out->endWord();
                if (m_dropFirst && m_out != nullptr)
                    m_out->cutTo(m_start);
                m_dropFirst = false;
                if (++m_completed >= kTrialStrings && m_trial)
                    return true;
                m_phase = m_skip != 0 ? Phase::Skip : Phase::Header;
            }
            break;
        }
        case Phase::Skip: {
            const std::size_t take = std::min<std::size_t>(m_skip, size - i);
            i += take;
            m_skip -= static_cast<std::uint32_t>(take);
            if (m_skip == 0)
                m_phase = Phase::Header;
            break;
        }
        }
    }
    return true;
}

// Walks the workbook stream's records and writes the words of its strings.
class BiffWalker
{
public:
    BiffWalker(const StreamView& stream, WordWriter& out, WorkMeter& meter)
        : m_stream(stream), m_out(out), m_meter(meter), m_sst(&out)
    {}

    bool run();

private:
    bool header(std::uint64_t pos, std::uint16_t& id, std::uint16_t& size) const noexcept
    {
        unsigned char bytes[4];
        if (m_stream.read(pos, bytes, 4) != 4)
            return false;
        id = Le16(bytes);
        size = Le16(bytes + 2);
        return true;
    }
    bool cleanAt(std::uint64_t pos) const noexcept;
    std::uint64_t resync(std::uint64_t from);
    void record(std::uint16_t id, const unsigned char* body, std::size_t size, bool whole);
    void lostTable(std::uint64_t from, std::uint64_t to);
    void sstRecord(const unsigned char* body, std::size_t size, std::size_t offset, bool continuation,
                   bool whole);
    void plainString(const unsigned char* body, std::size_t size, std::size_t at, bool shortCount);
    void endSst()
    {
        if (m_inSst)
            m_sst.end();
        m_inSst = false;
        m_sstLost = false;
    }

    const StreamView& m_stream;
    WordWriter& m_out;
    WorkMeter& m_meter;
    SstParser m_sst;
    bool m_inSst = false;
    bool m_sstLost = false;
    bool m_encrypted = false;
    std::array<unsigned char, kMaxRecord> m_body{};
};

bool BiffWalker::cleanAt(std::uint64_t pos) const noexcept
{
    const std::uint64_t end = m_stream.pieceEnd(pos);
    for (int i = 0; i < kCleanRun; ++i) {
        std::uint16_t id = 0;
        std::uint16_t size = 0;
        if (pos + 4 > end || !header(pos, id, size))
            return i > 0 && pos == end; // the run may end with the stream or its piece
        if (!IsKnownId(id) || size > kMaxRecord)
            return false;
        if (pos + 4 + size > end) // a record that runs on into a sector not known to follow
            return i > 0 && end < m_stream.size();
        pos += 4 + size;
    }
    return true;
}

std::uint64_t BiffWalker::resync(std::uint64_t from)
{
    for (std::uint64_t pos = from; pos + 4 <= m_stream.size(); ++pos) {
        if (cleanAt(pos))
            return pos;
        if (!m_meter.pace(1))
            break;
    }
    return m_stream.size();
}

bool BiffWalker::run()
{
    // The workbook begins with its first BOF record.
    std::uint64_t pos = m_stream.findBof(m_meter);
    if (pos >= m_stream.size())
        return false;
    std::uint64_t pieceEnd = m_stream.pieceEnd(pos);
    while (pos + 4 <= m_stream.size()) {
        std::uint16_t id = 0;
        std::uint16_t size = 0;
        header(pos, id, size);
        if (!m_meter.pace(4 + std::uint64_t{size}))
            break;
        const std::uint64_t end = m_stream.pieceEnd(pos);
        if (m_stream.pieced() && end != pieceEnd) {
            // A record ended right where a piece ends: the table's strings do not run on into
            // the next piece, which may begin among strings of its own.
            pieceEnd = end;
            if (m_inSst) {
                m_sst.cutShort();
                m_sstLost = true;
            }
            if (m_stream.tableStartsAt(pos) && !m_encrypted) {
                m_inSst = true;
                m_sstLost = true;
            }
        }
        if (pos + 4 > end || !IsKnownId(id) || size > kMaxRecord) {
            // Damage: what was being read cannot be trusted past here.
            const std::uint64_t damaged = pos;
            pos = resync(pos + 1);
            if (m_inSst && !m_encrypted) {
                m_sst.end();
                m_sstLost = true;
            }
            lostTable(damaged, pos);
            pieceEnd = m_stream.pieceEnd(pos);
            continue;
        }
        if (m_stream.pieced() && pos + 4 + size > end) {
            // The record runs on into a sector that nothing says follows: what lies in this
            // piece is read as a record cut short, and the next piece is read as after damage.
            const std::size_t got =
                m_stream.read(pos + 4, m_body.data(), static_cast<std::size_t>(end - pos - 4));
            record(id, m_body.data(), got, false);
            pos = resync(end);
            if (m_inSst) {
                m_sst.cutShort();
                m_sstLost = true;
            }
            lostTable(end, pos);
            pieceEnd = m_stream.pieceEnd(pos);
            continue;
        }
        const std::size_t got = m_stream.read(pos + 4, m_body.data(), size);
        record(id, m_body.data(), got, got == size);
        pos += 4 + size;
    }
    endSst();
    return true;
}

void BiffWalker::lostTable(std::uint64_t from, std::uint64_t to)
{
    if (m_encrypted)
        return;
    if (!m_stream.pieced()) {
        if (!m_inSst)
            return;
        // The damage hit a header inside the table: the body behind it, up to the next record
        // that parses, may hold whole strings still.
        const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, m_body.size()));
        const std::size_t got = m_stream.read(from, m_body.data(), skipped);
        sstRecord(m_body.data(), got, 0, true, true);
        return;
    }
    // Piece by piece, a record's worth at a time: no string is made of bytes from two pieces. A
    // piece that starts among the table's strings is read as the table after damage.
    const std::uint64_t start = from;
    while (from < to) {
        const std::uint64_t limit = m_stream.pieceEnd(from);
        const std::uint64_t end = std::min(limit, to);
        if (m_stream.tableStartsAt(from)) {
            m_inSst = true;
            m_sst.cutShort();
            m_sstLost = true;
        }
        if (!m_inSst) {
            from = end;
            continue;
        }
        const bool pieceStart = from == start || m_stream.pieceEnd(from - 1) == from;
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(end - from, m_body.size()));
        const std::size_t got = m_stream.read(from, m_body.data(), take);
        // A stretch goes on in the next stretch of the same piece; the last one before a record
        // that parses ends where a record does.
        sstRecord(m_body.data(), got, 0, pieceStart, from + take == to && to < limit);
        from += take;
        if (from == limit || got < take) {
            m_sst.cutShort();
            m_sstLost = true;
            from = end;
        }
    }
}

void BiffWalker::record(std::uint16_t id, const unsigned char* body, std::size_t size, bool whole)
{
    if (id == kContinue) {
        if (m_inSst)
            sstRecord(body, size, 0, true, whole);
        return; // continues some other record
    }
    endSst();
    if (m_encrypted)
        return;
    switch (id) {
    case kFilePass:
        // The records after it are encrypted: their bytes are no text.
        m_encrypted = true;
        break;
    case kSst:
        m_inSst = true;
        m_sst = SstParser(&m_out);
        m_sstLost = size < 8;
        if (!m_sstLost)
            sstRecord(body, size, 8, false, whole);
        break;
    case kBoundSheet:
        plainString(body, size, 6, true);
        break;
    case kLabel:
    case kRString:
        plainString(body, size, 6, false);
        break;
    default:
        break;
    }
}

void BiffWalker::sstRecord(const unsigned char* body, std::size_t size, std::size_t offset, bool continuation,
                           bool whole)
{
    std::size_t from = offset;
    bool within = false; // damage was found in this record
    if (!m_sstLost) {
        if (m_sst.feed(body, size, offset, continuation, whole))
            return;
        from = m_sst.faultAt() + 1;
        within = true;
    }
    // After damage the table is picked up at the first place from which whole strings follow
    // one another cleanly to the record's end (or into the next record), or for a good many
    // strings: in the next record, or past the damage in this one.
    // A trial from a place that leads nowhere may run far before it fails (a long string that
    // the record's end cuts): the trials in one record stop at a multiple of its size. Damage in
    // real tables shows within a few bytes of each place.
    std::uint64_t trialWork = 0;
    const std::uint64_t mostTrialWork = kTrialWorkPerByte * std::uint64_t{size};
    while (from < size) {
        std::size_t start = from;
        for (; start < size; ++start) {
            SstParser trial(nullptr);
            trial.makeTrial();
            const bool clean = trial.feed(body, size, start, false, whole);
            if (clean && trial.completed() > 0)
                break;
            const std::size_t reached = clean ? size : std::max(trial.faultAt(), start + 3);
            trialWork += reached - start;
            if (trialWork > mostTrialWork || !m_meter.pace(reached - start)) {
                start = size;
                break;
            }
        }
        if (start >= size)
            break;
        m_sst = SstParser(&m_out);
        if (within)
            m_sst.dropFirstString();
        if (m_sst.feed(body, size, start, false, whole)) {
            m_sstLost = false;
            return;
        }
        // The trial looked at a few strings only: the rest of the record failed still.
        from = std::max(m_sst.faultAt(), start) + 1;
        within = true;
    }
    m_sstLost = true;
}

// A sheet name (8-bit count) or a label cell (16-bit count): count, option byte, characters.
void BiffWalker::plainString(const unsigned char* body, std::size_t size, std::size_t at, bool shortCount)
{
    const std::size_t countSize = shortCount ? 1 : 2;
    if (at + countSize + 1 > size)
        return;
    const std::size_t count = shortCount ? body[at] : Le16(body + at);
    const unsigned char option = body[at + countSize];
    if ((option & ~0x0D) != 0)
        return;
    std::size_t i = at + countSize + 1;
    const std::size_t width = (option & 0x01) != 0 ? 2 : 1;
    if (i + count * width > size)
        return;
    // The characters go through the table reader's checks: one string of one record.
    unsigned char header[3] = {static_cast<unsigned char>(count & 0xFF),
                               static_cast<unsigned char>(count >> 8),
                               static_cast<unsigned char>(option & 0x01)};
    SstParser parser(&m_out);
    if (!parser.feed(header, 3, 0, false) || !parser.feed(body + i, count * width, 0, false) ||
        !parser.atStringStart())
        parser.end();
    m_out.endWord();
}

} // namespace

bool ReadBiffWords(std::span<const unsigned char> file, WordWriter& out)
{
    WorkMeter meter(file.size(), {});
    return ReadBiffWords(file, out, meter);
}

bool ReadBiffWords(std::span<const unsigned char> file, WordWriter& out, WorkMeter& meter)
{
    const StreamView physical(file);
    if (physical.findBof(meter) >= physical.size() || meter.stopped())
        return false;
    std::optional<StreamView> chained = ChainedStream(file, meter);
    if (chained && !chained->joinRefuted(meter) && !meter.stopped()) {
        BiffWalker walker(*chained, out, meter);
        if (walker.run())
            return true;
    }
    if (chained && !meter.stopped()) {
        // The chain holds together but its records break where it jumps: the order the sectors'
        // content gives is taken instead where it yields more words. The walks are counted
        // first, so that what the caller had written stays.
        WordWriter byChain = WordWriter::Counting();
        if (BiffWalker(*chained, byChain, meter).run()) {
            std::optional<StreamView> reassembled = ReassembledStream(file, meter);
            if (reassembled) {
                WordWriter byContent = WordWriter::Counting();
                if (!BiffWalker(*reassembled, byContent, meter).run() ||
                    byContent.wordCount() <= byChain.wordCount())
                    reassembled.reset();
            }
            BiffWalker walker(reassembled ? *reassembled : *chained, out, meter);
            return walker.run();
        }
    }
    // The chain is broken (it ends early, runs off the file or into itself, or the table or the
    // directory cannot be read): the sectors are put in order by what they hold.
    if (std::optional<StreamView> reassembled =
            meter.stopped() ? std::nullopt : ReassembledStream(file, meter)) {
        BiffWalker walker(*reassembled, out, meter);
        if (walker.run())
            return true;
    }
    BiffWalker walker(physical, out, meter);
    return walker.run();
}

} // namespace cindervale::unpack
