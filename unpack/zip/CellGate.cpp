/*
 * Stands between a part's cell reader and its sink, either holding each event or passing it on.
 * While holding, every sheet, cell, limit, extent and columns event is appended to m_held as a
 * record: a kind byte, the byte offset where the event ended, then its fields. release later
 * replays those records in order up to a cut offset. After pass, events go straight to the sink,
 * each only if it ended before the cut and the scanner has noted no fault. hold returns to
 * buffering, and goesBack's last place is shared by both modes.
 */
#include "CellGate.h"

#include "xml/XmlTextScanner.h"

#include <cstring>

namespace cindervale::unpack {

namespace {

// The first byte of each held record; release reads any kind it does not name as a cell.
enum : unsigned char
{
    kSheet,
    kCell,
    kLimit,
    kExtent,
    kColumns,
};

// Reads an unaligned T and moves p past it; p is not checked against the buffer's end, so reads
// must follow exactly the layout the put calls wrote.
template <typename T> T Take(const char*& p) noexcept
{
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

// A 32-bit length, then that many bytes; the view points into m_held and is valid only until
// clear.
std::string_view TakeText(const char*& p) noexcept
{
    const auto size = Take<std::uint32_t>(p);
    const std::string_view text(p, size);
    p += size;
    return text;
}

} // namespace

bool CellGate::passes(std::uint64_t end) const noexcept
{
    // Any fault stops every later event, even one that ended before the fault's offset. A suspect
    // stops them only when pass was told suspects.
    return end < m_cut && !m_scanner->firstFaultOffset() && !(m_suspects && m_scanner->firstSuspectOffset());
}

bool CellGate::room() noexcept
{
    // A single row of repeats can make millions of cells between two looks at overflowing().
    if (m_held.size() > kMostHeld)
        m_overflowed = true;
    return !m_overflowed;
}

void CellGate::sheet(std::uint32_t index, std::string_view name, std::uint64_t end)
{
    if (m_passing) {
        if (passes(end))
            m_sink.sheet(index, name);
        return;
    }
    if (!room())
        return;
    const unsigned char kind = kSheet;
    const auto size = static_cast<std::uint32_t>(name.size());
    put(&kind, 1);
    put(&end, sizeof end);
    put(&index, sizeof index);
    put(&size, sizeof size);
    put(name.data(), name.size());
}

void CellGate::cell(const Cell& cell, std::uint64_t end)
{
    if (m_passing) {
        // Once one cell goes back, m_wentBack drops every cell after it until the next pass. When
        // the part is whole, the order is not checked.
        if (m_wentBack || (!m_whole && goesBack(cell))) {
            m_wentBack = true;
            return;
        }
        if (passes(end)) {
            // A copy only where the part takes the reader's word back: cells come by the million here.
            if (!cell.checked || m_whole) {
                m_sink.cell(cell);
            } else {
                m_cell = cell;
                m_cell.checked = false;
                m_sink.cell(m_cell);
            }
        }
        return;
    }
    if (!room())
        return;
    const unsigned char kind = kCell;
    const auto type = static_cast<unsigned char>(cell.type);
    const unsigned char checked = cell.checked ? 1 : 0;
    const auto valueSize = static_cast<std::uint32_t>(cell.value.size());
    const auto formulaSize = static_cast<std::uint32_t>(cell.formula.size());
    // Layout: kind, end, row, column, type, checked, number, then value, formula and format, each
    // with a 32-bit length first.
    put(&kind, 1);
    put(&end, sizeof end);
    put(&cell.row, sizeof cell.row);
    put(&cell.column, sizeof cell.column);
    put(&type, 1);
    put(&checked, 1);
    put(&cell.number, sizeof cell.number);
    put(&valueSize, sizeof valueSize);
    put(cell.value.data(), cell.value.size());
    put(&formulaSize, sizeof formulaSize);
    put(cell.formula.data(), cell.formula.size());
    const auto formatSize = static_cast<std::uint32_t>(cell.format.size());
    put(&formatSize, sizeof formatSize);
    put(cell.format.data(), cell.format.size());
}

void CellGate::limit(std::uint64_t most, std::uint64_t end)
{
    if (m_passing) {
        if (passes(end))
            m_sink.limit(most);
        return;
    }
    if (!room())
        return;
    const unsigned char kind = kLimit;
    put(&kind, 1);
    put(&end, sizeof end);
    put(&most, sizeof most);
}

void CellGate::extent(const Extent& declared, std::uint64_t end)
{
    if (m_passing) {
        if (passes(end))
            m_sink.extent(declared);
        return;
    }
    if (!room())
        return;
    const unsigned char kind = kExtent;
    put(&kind, 1);
    put(&end, sizeof end);
    put(&declared, sizeof declared);
}

void CellGate::columns(std::uint32_t first, std::uint32_t last, double width, std::uint64_t end)
{
    if (m_passing) {
        if (passes(end))
            m_sink.columns(first, last, width);
        return;
    }
    if (!room())
        return;
    const unsigned char kind = kColumns;
    put(&kind, 1);
    put(&end, sizeof end);
    put(&first, sizeof first);
    put(&last, sizeof last);
    put(&width, sizeof width);
}

std::optional<std::uint64_t> CellGate::release(std::uint64_t cut, bool whole)
{
    // The order check starts afresh for the held cells.
    m_last.reset();
    std::optional<std::uint64_t> stopped;
    const char* p = m_held.data();
    const char* const stop = p + m_held.size();
    while (p < stop) {
        const auto kind = Take<unsigned char>(p);
        const auto end = Take<std::uint64_t>(p);
        if (kind == kSheet) {
            const auto index = Take<std::uint32_t>(p);
            const std::string_view name = TakeText(p);
            if (end >= cut) {
                stopped = end;
                break;
            }
            m_sink.sheet(index, name);
            // Each sheet's cells are ordered on their own, so a new sheet forgets the last place.
            m_last.reset();
            continue;
        }
        if (kind == kLimit) {
            const auto most = Take<std::uint64_t>(p);
            if (end >= cut) {
                stopped = end;
                break;
            }
            m_sink.limit(most);
            continue;
        }
        if (kind == kColumns) {
            const auto first = Take<std::uint32_t>(p);
            const auto last = Take<std::uint32_t>(p);
            const auto width = Take<double>(p);
            if (end >= cut) {
                stopped = end;
                break;
            }
            m_sink.columns(first, last, width);
            continue;
        }
        if (kind == kExtent) {
            const auto declared = Take<Extent>(p);
            if (end >= cut) {
                stopped = end;
                break;
            }
            m_sink.extent(declared);
            continue;
        }
        // Row and column are read first so that a cell going back stops the replay before its
        // other fields are read.
        m_cell.row = Take<std::uint32_t>(p);
        m_cell.column = Take<std::uint32_t>(p);
        const bool back = goesBack(m_cell);
        if (!whole && back) {
            stopped = end;
            break;
        }
        m_cell.type = static_cast<CellType>(Take<unsigned char>(p));
        // As in passing, checked survives only for a whole part.
        m_cell.checked = Take<unsigned char>(p) != 0 && whole;
        m_cell.number = Take<double>(p);
        m_cell.value = TakeText(p);
        m_cell.formula = TakeText(p);
        m_cell.format = TakeText(p);
        // What is held comes in the order of the part, so nothing after this is trusted either.
        if (end >= cut) {
            stopped = end;
            break;
        }
        m_sink.cell(m_cell);
    }
    // The held bytes are dropped even when the replay stopped early; stopped is the end of the
    // first record not sent, or none if all were sent.
    clear();
    return stopped;
}

bool CellGate::goesBack(const Cell& cell) noexcept
{
    // A writer stores a sheet's cells row by row, left to right; in a part that did not end whole,
    // cells that go back are the part's earlier text again, decoded in step from damage.
    const std::uint64_t place = (std::uint64_t{cell.row} << 32) | cell.column;
    if (m_last && place <= *m_last)
        return true;
    m_last = place;
    return false;
}

void CellGate::pass(std::uint64_t cut, const XmlTextScanner& scanner, bool suspects, bool whole)
{
    // Resets the per-part state: the went-back flag, the last place and the cut.
    m_passing = true;
    m_whole = whole;
    m_wentBack = false;
    m_last.reset();
    m_cut = cut;
    m_scanner = &scanner;
    m_suspects = suspects;
}

void CellGate::hold()
{
    // m_last and m_wentBack are left as they are; the next pass or release resets them.
    m_passing = false;
    m_cut = kNoCut;
    m_scanner = nullptr;
}

} // namespace cindervale::unpack
