#pragma once

#include "cells/PartCells.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace cindervale::unpack {

class XmlTextScanner;

// Holds the cells of a part until the bytes they rest on are known to be trusted, in a compact
// buffer, or, for a part whose trust was learned beforehand, gives them as they come.
class CellGate : public PartCells
{
public:
    static constexpr std::uint64_t kNoCut = std::numeric_limits<std::uint64_t>::max();
    // Held bytes at most: a part with more cells is checked first, then read again (see ZipCells).
    static constexpr std::size_t kMostHeld = std::size_t{32} << 20;

    explicit CellGate(CellSink& sink) : m_sink(sink) {}

    void sheet(std::uint32_t index, std::string_view name, std::uint64_t end) override;
    void cell(const Cell& cell, std::uint64_t end) override;
    void limit(std::uint64_t most, std::uint64_t end) override;
    void extent(const Extent& declared, std::uint64_t end) override;
    void columns(std::uint32_t first, std::uint32_t last, double width, std::uint64_t end) override;

    // Holding (the default): everything is held until release. Past kMostHeld nothing more is
    // held: the part is to be read again (see ZipCells), and what is held is of no use.
    bool overflowing() const noexcept { return m_overflowed; }
    // Gives what is held and ends before cut, in order, and forgets the rest. Cells are checked
    // only where the part matched its checksum (whole) and the reader found them checked.
    // Returns where what was held stopped being given before its end (the end of the first thing
    // not given), if it did: at the cut, or at a cell that went back in a part not whole.
    std::optional<std::uint64_t> release(std::uint64_t cut, bool whole);
    // From now on, gives what ends before cut as it comes, as long as the scanner has noticed
    // no fault (nor a suspect, when suspects count: the part is known to be damaged); whole as
    // for release.
    void pass(std::uint64_t cut, const XmlTextScanner& scanner, bool suspects, bool whole);
    void hold();
    // While passing, a cell went back and nothing after it was given.
    bool wentBack() const noexcept { return m_wentBack; }
    // The place of the last cell the last release gave (row << 32 | column), if any: what is read
    // past the damage must come after it.
    std::optional<std::uint64_t> lastPlace() const noexcept { return m_last; }
    // Drops what is held.
    void clear() noexcept
    {
        m_held.clear();
        m_overflowed = false;
    }

private:
    bool passes(std::uint64_t end) const noexcept;
    // Whether there is still room to hold more; false once full (and then for good until clear).
    bool room() noexcept;
    // The cell's place is at or before the last one's: it and all after it are not given.
    bool goesBack(const Cell& cell) noexcept;
    void put(const void* data, std::size_t size) { m_held.append(static_cast<const char*>(data), size); }

    CellSink& m_sink;
    std::string m_held;
    bool m_overflowed = false;
    bool m_passing = false;
    std::uint64_t m_cut = kNoCut;
    const XmlTextScanner* m_scanner = nullptr;
    bool m_suspects = false;
    bool m_whole = false;
    bool m_wentBack = false;
    std::optional<std::uint64_t> m_last; // the place of the last cell given from a part not whole
    Cell m_cell;
};

} // namespace cindervale::unpack
