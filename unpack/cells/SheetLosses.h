#pragma once

#include "Cell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cindervale::unpack {

// A stretch of a sheet that was not read: the places after after (none: from the sheet's first)
// and before before (none: to its last), each a place as row << 32 | column.
struct SheetGap
{
    std::optional<std::uint64_t> after;
    std::optional<std::uint64_t> before;
    std::string where; // the damaged part or stream; empty where the sheet's part is not there
    std::uint64_t offset = 0;
};

// What became of one sheet of a workbook as it was read.
struct SheetAccount
{
    std::uint32_t index = 0;
    std::string name;
    std::uint64_t cells = 0;                                   // given with their values
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lost; // places (row, column) whose values are lost
    std::optional<Extent> declared;                            // as the file declares it
    std::optional<Extent> seen;                                // of the cells given, lost ones too
    std::vector<SheetGap> gaps;
    // Places the file says hold cells that were not read, each a run of one row (CellSink::notRead).
    std::vector<Extent> missed;
};

// The places of a sheet that were not read: every place in a gap, within the sheet's extent (the
// one it declares, widened to the cells given; where it declares none, every column, and rows
// without end after a gap that runs to the sheet's end).
struct Unread
{
    std::vector<Extent> boxes;       // each a block of places; one running on ends at UINT32_MAX
    std::vector<std::string> ranges; // the same in A1 form: "D204:I204", "A205:I401", "rows 402 onward"
    std::uint64_t places = 0;        // the places the ranges hold, where open is false
    bool open = false;               // no extent is declared: the ranges run on, their places untold
    bool nothing = false;            // no cell of the sheet could be read, and no extent is known
    // The rows (from 0, first and last) that hold places not read; with open, the last runs on.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
    bool gapped = false; // some gap was met, even one that holds no place

    // The place lies where nothing was read.
    bool holds(std::uint32_t row, std::uint32_t column) const noexcept;
};
Unread UnreadOf(const SheetAccount& sheet);

// What was not read of a sheet in a few words, in the sheet's rows ("rows 205-401 not read",
// "row 7 and rows 20 onward not read", "nothing could be read"); empty where nothing was missed.
std::string UnreadText(const Unread& unread);

// Places whose cells are lost as a report lists them: by column, a run of rows as one range
// (B5:B900).
std::vector<std::string> LostRanges(std::vector<std::pair<std::uint32_t, std::uint32_t>> places);

// Keeps account, sheet by sheet, of what a reading gave, lost and could not read, and passes
// everything on to next (when there is one).
class LossTally final : public CellSink
{
public:
    explicit LossTally(CellSink* next = nullptr) : m_next(next) {}

    void sheet(std::uint32_t index, std::string_view name) override;
    void cell(const Cell& cell) override;
    void damage(std::string_view where, std::uint64_t offset) override;
    void extent(const Extent& declared) override;
    void gap(std::string_view where, std::uint64_t offset) override;
    void sheetsUnknown() override;
    void notRead(std::uint32_t row, std::uint32_t firstColumn, std::uint32_t lastColumn) override;
    void columns(std::uint32_t first, std::uint32_t last, double width) override
    {
        if (m_next)
            m_next->columns(first, last, width);
    }
    void limit(std::uint64_t most) override;
    void bound(std::string_view note) override;

    // In the order the sheets were first told.
    const std::vector<SheetAccount>& sheets() const noexcept { return m_sheets; }
    // Every damage told, once each, and the damage that the gaps name that was not told.
    const std::vector<std::pair<std::string, std::uint64_t>>& damage() const noexcept { return m_damage; }
    // The damage that no sheet's gap names (in shared strings, styles, the workbook's globals).
    std::vector<std::pair<std::string, std::uint64_t>> damageBeyondSheets() const;
    std::uint64_t lost() const noexcept { return m_lost; }
    // Sheets other than those told may have been lost (CellSink::sheetsUnknown).
    bool sheetsMayBeLost() const noexcept { return m_sheetsUnknown; }
    // Forgets everything, for the next file.
    void clear();

private:
    void select(std::uint32_t index, std::string_view name);

    CellSink* m_next;
    std::vector<SheetAccount> m_sheets;
    std::optional<std::size_t> m_current;
    std::vector<std::optional<std::uint64_t>> m_last; // each sheet's last place given
    std::vector<bool> m_open;                         // each sheet's last gap waits for its next cell
    std::vector<std::pair<std::string, std::uint64_t>> m_damage;
    std::uint64_t m_lost = 0;
    bool m_sheetsUnknown = false;
};

// The line that tells a file's losses, in the sheets' terms where the damage lies in a sheet
// ("damaged: Ledger: rows 205-401 not read; xl/sharedStrings.xml from byte 812; 4 cells lost"),
// and that other sheets may be lost where that may be (kSheetsUnknown: the list of sheets, or the
// part or stream that holds them, was not read whole);
// empty where no damage was met and no sheet missed.
std::string LossLine(const LossTally& tally);

// What a report says of a sheet whose part or substream was not found.
inline constexpr std::string_view kSheetNotFound = "not found in the file";

// What a report says of a workbook whose sheets may not all have been found.
inline constexpr std::string_view kSheetsUnknown = "other sheets may be lost";

} // namespace cindervale::unpack
