/*
 * Reads the cells of intact and damaged workbooks and scores the damaged reading against the
 * intact one. ReadWith runs a reader through a LossTally into a collecting sink and keeps the
 * cells, damage offsets, each sheet's unread region, whether sheets may be lost, and a loss line.
 * CompareCells sorts each given cell as right, lost, a date given as its serial, or wrong.
 * Unaccounted lists intact cells that the damaged reading neither gave nor declared unread.
 * Damaged writes damage aimed at parts of a BIFF file: past its 512-byte header, in the header
 * itself, in one sector, or inside the shared-string records.
 */
#include "XlsCellCheck.h"

#include "WorkMeter.h"
#include "WorkbookCells.h"
#include "cells/CellValues.h"
#include "xls/XlsCells.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace cindervale::unpack::testing {

namespace {

// Each cell is stored with the index and name of the last sheet announced, so sheet must come
// before that sheet's cells. damage keeps only offsets and drops the text.
class Collect final : public CellSink
{
public:
    Collect(std::vector<GivenCell>& cells, std::vector<std::uint64_t>& damage)
        : m_cells(cells), m_damage(damage)
    {}
    void sheet(std::uint32_t index, std::string_view name) override
    {
        m_sheet = index;
        m_name = name;
    }
    void cell(const Cell& cell) override
    {
        m_cells.push_back(
            {m_sheet, m_name, cell.row, cell.column, cell.type, cell.value, cell.number, cell.checked});
    }
    void damage(std::string_view, std::uint64_t offset) override { m_damage.push_back(offset); }

private:
    std::vector<GivenCell>& m_cells;
    std::vector<std::uint64_t>& m_damage;
    std::uint32_t m_sheet = 0;
    std::string m_name;
};

// A number given where the intact file shows a date is the date's own serial: the date's number
// counts seconds, the serial may hold less than one more, and where the date system was lost a
// 1904 workbook's serial counts from 1904.
bool SameSerial(double given, double day) noexcept
{
    // Half a second as a share of a day, about 5.8e-6, plus a margin for rounding. The second test
    // lets a 1904 serial of 0 match a date number of 1462.
    constexpr double kHalfSecond = 0.5 / 86400 + 1e-9;
    return std::fabs(given - day) <= kHalfSecond || std::fabs(given + 1462 - day) <= kHalfSecond;
}

std::string Describe(const GivenCell& c)
{
    // Gives the sheet name, cell name, type name and quoted value, with "checked" added for
    // checked cells.
    return c.sheetName + "!" + CellName(c.row, c.column) + " " + std::string(CellTypeName(c.type)) + " '" +
           c.value + "'" + (c.checked ? " checked" : "");
}

// Where the shared-string table's records lie in the file, from its SST record's header to the
// end of its last CONTINUE record, where they follow one another in the file; {0, 0} when no SST
// record is found.
std::pair<std::size_t, std::size_t> StringTableSpan(const std::vector<unsigned char>& file)
{
    const auto le16 = [&](std::size_t at) {
        return static_cast<std::size_t>(file[at] | (file[at + 1] << 8));
    };
    // Tries every offset from 512 for a 0x00FC record with a length from 8 to 8224, then follows
    // the 0x003C records chained after it. A chance match of those two bytes is rejected unless a
    // 0x00FF record follows the chain.
    for (std::size_t at = 512; at + 12 <= file.size(); ++at) {
        if (le16(at) != 0x00FC || le16(at + 2) < 8 || le16(at + 2) > 8224)
            continue;
        std::size_t end = at + 4 + le16(at + 2);
        while (end + 4 <= file.size() && le16(end) == 0x003C)
            end += 4 + le16(end + 2);
        // The table's index follows it.
        if (end + 4 <= file.size() && le16(end) == 0x00FF)
            return {at, std::min(end, file.size())};
    }
    return {0, 0};
}

} // namespace

namespace {

CellReading ReadWith(const std::vector<unsigned char>& file,
                     bool (*reader)(std::span<const unsigned char>, CellSink&, WorkMeter&))
{
    CellReading reading;
    Collect sink(reading.cells, reading.damage);
    LossTally tally(&sink);
    WorkMeter meter(file.size(), {});
    // workbook is the reader's own result; unread maps each sheet the tally accounts for to the
    // region it left unread.
    reading.workbook = reader(file, tally, meter);
    for (const SheetAccount& sheet : tally.sheets())
        reading.unread[sheet.index] = UnreadOf(sheet);
    reading.sheetsUnknown = tally.sheetsMayBeLost();
    reading.lossLine = LossLine(tally);
    return reading;
}

} // namespace

CellReading ReadXlsCells(const std::vector<unsigned char>& file)
{
    return ReadWith(file, ReadBiffCells);
}

CellReading ReadAnyCells(const std::vector<unsigned char>& file)
{
    return ReadWith(file, ReadWorkbookCells);
}

CellTally& CellTally::operator+=(const CellTally& other)
{
    intact += other.intact;
    right += other.right;
    asNumber += other.asNumber;
    lost += other.lost;
    wrong += other.wrong;
    wrongChecked += other.wrongChecked;
    given += other.given;
    // Descriptions are kept only while fewer than 20 are held, so the total stays at 20 however
    // many tallies are added.
    for (const std::string& cell : other.wrongCells) {
        if (wrongCells.size() < 20)
            wrongCells.push_back(cell);
    }
    return *this;
}

CellTally CompareCells(const std::vector<GivenCell>& intact, const std::vector<GivenCell>& given)
{
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, const GivenCell*> byPlace;
    // Intact cells are looked up by sheet index, row and column; a later intact cell at the same
    // place replaces an earlier one.
    for (const GivenCell& cell : intact)
        byPlace[{cell.sheet, cell.row, cell.column}] = &cell;
    CellTally tally;
    tally.intact = intact.size();
    tally.given = given.size();
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, bool> seen;
    for (const GivenCell& cell : given) {
        const auto place = std::make_tuple(cell.sheet, cell.row, cell.column);
        const auto found = byPlace.find(place);
        // Only the first cell given at a place can be right, lost or a serial; each repeat counts
        // as wrong, whatever it holds.
        const bool again = seen[place];
        seen[place] = true;
        const GivenCell* want = found == byPlace.end() ? nullptr : found->second;
        // A sheet whose name is lost goes by its place.
        const bool sameSheet =
            want != nullptr &&
            (want->sheetName == cell.sheetName || cell.sheetName == "Sheet" + std::to_string(cell.sheet + 1));
        const bool dated =
            want != nullptr && (want->type == CellType::Date || want->type == CellType::DateTime ||
                                want->type == CellType::Time);
        // A right cell needs the same sheet, the same type and the same value text; the number
        // field is not compared.
        if (sameSheet && !again && cell.type == want->type && cell.value == want->value) {
            ++tally.right;
        } else if (!again && cell.type == CellType::Lost && (sameSheet || want == nullptr)) {
            // A cell known to exist whose value is lost claims no value: where the intact file
            // shows none, it held an empty text.
            ++tally.lost;
        } else if (sameSheet && !again && dated && cell.type == CellType::Number &&
                   SameSerial(cell.number, want->number)) {
            // A date given as a plain Number holding its own serial is counted apart from wrong,
            // yet still adds to wrongChecked when it claims to be checked.
            ++tally.asNumber;
            tally.wrongChecked += cell.checked ? 1 : 0;
        } else {
            // Also covers a cell that is not Lost at a place where the intact file holds nothing.
            ++tally.wrong;
            tally.wrongChecked += cell.checked ? 1 : 0;
            if (tally.wrongCells.size() < 20)
                tally.wrongCells.push_back(Describe(cell) +
                                           (want ? " (intact: " + Describe(*want) + ")" : " (none)"));
        }
    }
    return tally;
}

const char* XlsDamageName(XlsDamage damage)
{
    switch (damage) {
    case XlsDamage::Junk:
        return "junk";
    case XlsDamage::Zeroed4K:
        return "zeroed-4k";
    case XlsDamage::Cut:
        return "cut";
    case XlsDamage::HeaderZeroed:
        return "header-zeroed";
    case XlsDamage::TableJunk:
        return "table-junk";
    case XlsDamage::StringsJunk:
        return "strings-junk";
    case XlsDamage::StringsZeroed:
        return "strings-zeroed";
    }
    return "?";
}

std::vector<unsigned char> Damaged(const std::vector<unsigned char>& file, XlsDamage damage, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> copy = file;
    const auto junk = [&](std::size_t from, std::size_t size) {
        for (std::size_t i = from; i < std::min(copy.size(), from + size); ++i)
            copy[i] = static_cast<unsigned char>(random());
    };
    switch (damage) {
    case XlsDamage::Junk: {
        // 16 bytes to 2 KiB, anywhere past the header.
        const std::size_t size = 16 + random() % 2033;
        // The junk is 16 to 2048 bytes long, starts anywhere from byte 512 to the end, and is
        // clipped at the end.
        const std::size_t from = 512 + random() % (copy.size() - 512);
        junk(from, size);
        break;
    }
    case XlsDamage::Zeroed4K: {
        // The start is a whole sector from the second to the last full one: a 4,096-byte file
        // gives 512 to 3584 in steps of 512. The zeroing stops at the file's end.
        const std::size_t from = 512 * (1 + random() % (copy.size() / 512 - 1));
        std::fill(copy.begin() + static_cast<std::ptrdiff_t>(from),
                  copy.begin() + static_cast<std::ptrdiff_t>(std::min(copy.size(), from + 4096)), 0);
        break;
    }
    case XlsDamage::Cut:
        // Keeps 512 to size - 1 bytes: always the header, never the whole file.
        copy.resize(512 + random() % (copy.size() - 512));
        break;
    case XlsDamage::HeaderZeroed:
        std::fill(copy.begin(), copy.begin() + 512, 0);
        break;
    case XlsDamage::StringsJunk:
    case XlsDamage::StringsZeroed: {
        const auto [start, end] = StringTableSpan(copy);
        // With no string table found, the copy stays undamaged.
        if (end <= start)
            break;
        const std::size_t from = start + random() % (end - start);
        // The damage starts anywhere in the records and runs 16 to 2048 bytes, clipped at the
        // file's end but not at the table's, so it can reach into what follows.
        const std::size_t size = std::min<std::size_t>(16 + random() % 2033, copy.size() - from);
        if (damage == XlsDamage::StringsJunk)
            junk(from, size);
        else
            std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(from), size, 0);
        break;
    }
    case XlsDamage::TableJunk: {
        const std::uint32_t first = copy[0x4C] | (copy[0x4D] << 8) | (copy[0x4E] << 16) | (copy[0x4F] << 24);
        // Takes the 512-byte sector numbered by the little-endian value at 0x4C, with sector n
        // starting at (n + 1) * 512. It is left alone when that sector runs past the end.
        const std::size_t at = (std::size_t{first} + 1) * 512;
        if (at + 512 <= copy.size())
            junk(at, 512);
        break;
    }
    }
    return copy;
}

std::vector<std::string> Unaccounted(const std::vector<GivenCell>& intact, const CellReading& damaged)
{
    std::vector<std::string> missed;
    // A damaged reading that found no workbook misses nothing.
    if (!damaged.workbook)
        return missed;
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> given;
    for (const GivenCell& cell : damaged.cells)
        given.insert({cell.sheet, cell.row, cell.column});
    for (const GivenCell& cell : intact) {
        // An intact cell counts as accounted for when any cell was given at its place, whatever
        // its value, or when its sheet's unread region holds it.
        if (given.count({cell.sheet, cell.row, cell.column}) != 0)
            continue;
        const auto sheet = damaged.unread.find(cell.sheet);
        if (sheet != damaged.unread.end() && sheet->second.holds(cell.row, cell.column))
            continue;
        if (sheet == damaged.unread.end() && damaged.sheetsUnknown)
            continue; // the reading says other sheets may be lost
        missed.push_back(Describe(cell) + (sheet == damaged.unread.end() ? " (its sheet never told)" : ""));
    }
    return missed;
}

} // namespace cindervale::unpack::testing
