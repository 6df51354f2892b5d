#include "SheetLosses.h"

#include "CellValues.h"

#include <algorithm>

namespace cindervale::unpack {

namespace {

struct Place
{
    std::uint32_t row;
    std::uint32_t column;
};

// The last column a sheet may have (XFD).
constexpr std::uint32_t kLastColumn = 16383;

Place PlaceOf(std::uint64_t place) noexcept
{
    return {static_cast<std::uint32_t>(place >> 32), static_cast<std::uint32_t>(place & 0xFFFFFFFFu)};
}

bool Before(const Place& a, const Place& b) noexcept
{
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

std::string Range(Place from, Place to)
{
    std::string range = CellName(from.row, from.column);
    if (from.row != to.row || from.column != to.column)
        range += ':' + CellName(to.row, to.column);
    return range;
}

void Widen(std::optional<Extent>& extent, std::uint32_t row, std::uint32_t column)
{
    if (!extent) {
        extent = Extent{row, column, row, column};
        return;
    }
    extent->firstRow = std::min(extent->firstRow, row);
    extent->firstColumn = std::min(extent->firstColumn, column);
    extent->lastRow = std::max(extent->lastRow, row);
    extent->lastColumn = std::max(extent->lastColumn, column);
}

} // namespace

Unread UnreadOf(const SheetAccount& sheet)
{
    Unread unread;
    if (sheet.gaps.empty() && sheet.missed.empty())
        return unread;
    unread.gapped = true;
    // The box the places lie in: the declared extent, widened to the cells given; without one,
    // from A1 to the last column given, its rows without end.
    std::optional<Extent> box = sheet.declared;
    if (box && sheet.seen) {
        Widen(box, sheet.seen->firstRow, sheet.seen->firstColumn);
        Widen(box, sheet.seen->lastRow, sheet.seen->lastColumn);
    }
    const bool bounded = box.has_value();
    // Without a declared extent, how wide the sheet is nothing says: a row goes on to the last
    // column a sheet may have, and how many places that is is not told.
    if (!box && sheet.seen)
        box = Extent{0, 0, sheet.seen->lastRow, kLastColumn};
    unread.open = !bounded;
    if (!box && sheet.missed.empty()) {
        unread.nothing = true;
        return unread;
    }
    if (!box)
        box = sheet.missed.front();
    const std::uint32_t c0 = box->firstColumn;
    const std::uint32_t c1 = box->lastColumn;
    const auto next = [&](Place p) -> Place {
        if (p.column < c0)
            return {p.row, c0};
        if (p.column >= c1)
            return {p.row + 1, c0};
        return {p.row, p.column + 1};
    };
    for (const SheetGap& gap : sheet.gaps) {
        const Place start = gap.after ? next(PlaceOf(*gap.after)) : Place{box->firstRow, c0};
        if (!gap.before && !bounded) {
            // Rows without end: the rest of the start's row, then every row after it.
            std::uint32_t fromRow = start.row;
            if (start.column > c0) {
                unread.boxes.push_back({start.row, start.column, start.row, c1});
                ++fromRow;
            }
            unread.boxes.push_back({fromRow, 0, UINT32_MAX, UINT32_MAX});
            unread.rows.emplace_back(start.row, UINT32_MAX);
            continue;
        }
        Place end{box->lastRow, c1};
        if (gap.before) {
            const Place before = PlaceOf(*gap.before);
            if (before.column > c1 + 1)
                end = {before.row, c1};
            else if (before.column > c0)
                end = {before.row, before.column - 1};
            else if (before.row > 0)
                end = {before.row - 1, c1};
            else
                continue; // before the first place: nothing between
        }
        if (Before(end, start))
            continue; // the gap holds no place
        unread.rows.emplace_back(start.row, end.row);
        if (start.row == end.row) {
            unread.boxes.push_back({start.row, start.column, end.row, end.column});
            unread.places += end.column - start.column + 1;
            continue;
        }
        std::uint32_t firstFull = start.row;
        std::uint32_t lastFull = end.row;
        const std::uint64_t width = c1 - c0 + 1;
        if (start.column > c0) {
            unread.boxes.push_back({start.row, start.column, start.row, c1});
            unread.places += c1 - start.column + 1;
            ++firstFull;
        }
        if (end.column < c1)
            --lastFull;
        if (firstFull <= lastFull) {
            unread.boxes.push_back({firstFull, c0, lastFull, c1});
            unread.places += width * (std::uint64_t{lastFull} - firstFull + 1);
        }
        if (end.column < c1) {
            unread.boxes.push_back({end.row, c0, end.row, end.column});
            unread.places += end.column - c0 + 1;
        }
    }
    // Runs of rows the file says hold cells, that the gaps do not already hold.
    for (const Extent& run : sheet.missed) {
        std::uint32_t from = run.firstColumn;
        for (std::uint32_t column = run.firstColumn; column <= run.lastColumn + 1u; ++column) {
            const bool missed = column <= run.lastColumn && !unread.holds(run.firstRow, column);
            if (missed)
                continue;
            if (column > from) {
                unread.boxes.push_back({run.firstRow, from, run.firstRow, column - 1});
                unread.places += column - from;
                unread.rows.emplace_back(run.firstRow, run.firstRow);
            }
            from = column + 1;
        }
    }
    for (const Extent& box : unread.boxes) {
        unread.ranges.push_back(box.lastRow == UINT32_MAX
                                    ? "rows " + std::to_string(std::uint64_t{box.firstRow} + 1) + " onward"
                                    : Range({box.firstRow, box.firstColumn}, {box.lastRow, box.lastColumn}));
    }
    // The row spans in order, those that touch made one.
    std::sort(unread.rows.begin(), unread.rows.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (const auto& span : unread.rows) {
        if (!merged.empty() && span.first <= std::uint64_t{merged.back().second} + 1)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    unread.rows = std::move(merged);
    return unread;
}

bool Unread::holds(std::uint32_t row, std::uint32_t column) const noexcept
{
    if (nothing)
        return true;
    return std::any_of(boxes.begin(), boxes.end(), [&](const Extent& box) {
        return row >= box.firstRow && row <= box.lastRow && column >= box.firstColumn &&
               column <= box.lastColumn;
    });
}

std::string UnreadText(const Unread& unread)
{
    if (unread.nothing)
        return "nothing could be read";
    if (!unread.gapped)
        return {};
    if (unread.rows.empty())
        return "damaged after its last cell, every place before read";
    std::string text;
    for (std::size_t i = 0; i < unread.rows.size(); ++i) {
        const auto [first, last] = unread.rows[i];
        if (i > 0)
            text += i + 1 == unread.rows.size() ? " and " : ", ";
        if (last == UINT32_MAX)
            text += "rows " + std::to_string(std::uint64_t{first} + 1) + " onward";
        else if (first == last)
            text += "row " + std::to_string(std::uint64_t{first} + 1);
        else
            text += "rows " + std::to_string(std::uint64_t{first} + 1) + "-" +
                    std::to_string(std::uint64_t{last} + 1);
    }
    return text + " not read";
}

std::vector<std::string> LostRanges(std::vector<std::pair<std::uint32_t, std::uint32_t>> places)
{
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::vector<std::string> ranges;
    for (std::size_t i = 0; i < places.size();) {
        std::size_t j = i;
        while (j + 1 < places.size() && places[j + 1].second == places[i].second &&
               places[j + 1].first == places[j].first + 1)
            ++j;
        ranges.push_back(Range({places[i].first, places[i].second}, {places[j].first, places[j].second}));
        i = j + 1;
    }
    return ranges;
}

void LossTally::sheet(std::uint32_t index, std::string_view name)
{
    if (m_next)
        m_next->sheet(index, name);
    select(index, name);
}

void LossTally::select(std::uint32_t index, std::string_view name)
{
    const auto known = std::find_if(m_sheets.begin(), m_sheets.end(),
                                    [&](const SheetAccount& sheet) { return sheet.index == index; });
    if (known != m_sheets.end()) {
        m_current = static_cast<std::size_t>(known - m_sheets.begin());
        return;
    }
    SheetAccount sheet;
    sheet.index = index;
    sheet.name = name;
    m_sheets.push_back(std::move(sheet));
    m_last.emplace_back();
    m_open.push_back(false);
    m_current = m_sheets.size() - 1;
}

void LossTally::cell(const Cell& cell)
{
    if (!m_current)
        select(0, "Sheet1"); // no reader gives a cell before its sheet; it is counted all the same
    if (m_next)
        m_next->cell(cell);
    const std::size_t i = *m_current;
    SheetAccount& sheet = m_sheets[i];
    const std::uint64_t place = (std::uint64_t{cell.row} << 32) | cell.column;
    if (m_open[i]) {
        sheet.gaps.back().before = place;
        m_open[i] = false;
    }
    m_last[i] = place;
    Widen(sheet.seen, cell.row, cell.column);
    if (cell.type == CellType::Lost) {
        sheet.lost.emplace_back(cell.row, cell.column);
        ++m_lost;
    } else {
        ++sheet.cells;
    }
}

void LossTally::damage(std::string_view where, std::uint64_t offset)
{
    if (m_next)
        m_next->damage(where, offset);
    const auto known = std::find_if(m_damage.begin(), m_damage.end(), [&](const auto& entry) {
        return entry.first == where && entry.second == offset;
    });
    if (known == m_damage.end())
        m_damage.emplace_back(where, offset);
}

void LossTally::extent(const Extent& declared)
{
    if (m_next)
        m_next->extent(declared);
    if (m_current && !m_sheets[*m_current].declared)
        m_sheets[*m_current].declared = declared;
}

void LossTally::gap(std::string_view where, std::uint64_t offset)
{
    if (m_next)
        m_next->gap(where, offset);
    if (m_current && m_open[*m_current])
        return; // the gap before it has not ended: one stretch, named by its first damage
    if (!where.empty()) {
        const auto known = std::find_if(m_damage.begin(), m_damage.end(), [&](const auto& entry) {
            return entry.first == where && entry.second == offset;
        });
        if (known == m_damage.end())
            m_damage.emplace_back(where, offset);
    }
    if (!m_current)
        return;
    const std::size_t i = *m_current;
    m_sheets[i].gaps.push_back({m_last[i], std::nullopt, std::string(where), offset});
    m_open[i] = true;
}

void LossTally::notRead(std::uint32_t row, std::uint32_t firstColumn, std::uint32_t lastColumn)
{
    if (m_next)
        m_next->notRead(row, firstColumn, lastColumn);
    if (m_current && firstColumn <= lastColumn)
        m_sheets[*m_current].missed.push_back({row, firstColumn, row, lastColumn});
}

void LossTally::sheetsUnknown()
{
    if (m_next)
        m_next->sheetsUnknown();
    m_sheetsUnknown = true;
}

void LossTally::limit(std::uint64_t most)
{
    if (m_next)
        m_next->limit(most);
}

void LossTally::bound(std::string_view note)
{
    if (m_next)
        m_next->bound(note);
}

std::vector<std::pair<std::string, std::uint64_t>> LossTally::damageBeyondSheets() const
{
    std::vector<std::pair<std::string, std::uint64_t>> beyond;
    for (const auto& entry : m_damage) {
        const bool inSheet = std::any_of(m_sheets.begin(), m_sheets.end(), [&](const SheetAccount& sheet) {
            return std::any_of(sheet.gaps.begin(), sheet.gaps.end(), [&](const SheetGap& gap) {
                return gap.where == entry.first && gap.offset == entry.second;
            });
        });
        if (!inSheet)
            beyond.push_back(entry);
    }
    return beyond;
}

void LossTally::clear()
{
    m_sheets.clear();
    m_current.reset();
    m_last.clear();
    m_open.clear();
    m_damage.clear();
    m_lost = 0;
    m_sheetsUnknown = false;
}

std::string LossLine(const LossTally& tally)
{
    std::vector<std::string> items;
    for (const SheetAccount& sheet : tally.sheets()) {
        const std::string text = UnreadText(UnreadOf(sheet));
        if (!text.empty())
            items.push_back(sheet.name + ": " + text);
    }
    if (tally.sheetsMayBeLost())
        items.emplace_back(kSheetsUnknown);
    for (const auto& [where, offset] : tally.damageBeyondSheets())
        items.push_back(where + " from byte " + std::to_string(offset));
    if (items.empty())
        return {};
    std::string line = "damaged: ";
    for (std::size_t i = 0; i < items.size(); ++i)
        line += (i > 0 ? "; " : "") + items[i];
    const std::uint64_t lost = tally.lost();
    return line + "; " + std::to_string(lost) + (lost == 1 ? " cell lost" : " cells lost");
}

} // namespace cindervale::unpack
