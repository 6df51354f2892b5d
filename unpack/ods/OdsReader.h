#pragma once

#include "cells/PartCells.h"
#include "xml/XmlTextScanner.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace cindervale::unpack {

// The cells of an OpenDocument spreadsheet's content.xml: every table a sheet, its cells placed
// by counting rows and columns from the table's start, repeats counted and never expanded where
// the cells are empty. A row's cells are told at the row's end, with the offset of its end tag.
class OdsReader : public XmlEvents
{
public:
    // Copies a repeated non-empty cell makes at most in one workbook: a repeat of a value is real
    // data, but one that runs to the sheet's end would make a billion rows of it. Past them the
    // reader stops, and tells the limit (PartCells::limit) where the next copy would stand.
    static constexpr std::uint64_t kMostCopies = std::uint64_t{1} << 22;

    explicit OdsReader(PartCells& out) : m_out(out) {}

    void startElement(std::string_view name, std::span<const Attribute> attributes,
                      std::uint64_t offset) override;
    void endElement(std::string_view name, std::uint64_t offset) override;
    void text(std::string_view data) override;

    // ended is set when the spreadsheet's body ends: a part that stops before it was cut short.
    void watchEnd(bool* ended) noexcept { m_ended = ended; }

    // The part is a spreadsheet's (not a text document's).
    bool spreadsheet() const noexcept { return m_spreadsheet; }

    // The part's bytes are trusted only up to cut (damage or the file's end came first), and the
    // row open there will never end: its cells that ended before cut are told, each at its own end,
    // and the cell open at cut, if its value had begun, as lost.
    void finishOpenRow(std::uint64_t cut);

private:
    struct Pending
    {
        std::uint32_t column;
        std::uint32_t repeat;
        Cell cell;
        std::uint64_t end; // where its end tag stands
    };

    void startCell(std::span<const Attribute> attributes, std::uint64_t offset);
    void endCell(std::uint64_t offset);
    void endRow(std::uint64_t offset);
    // Tells the row's cells, for every copy of it, at offset, or each at its own end.
    void tellRow(std::optional<std::uint64_t> offset);

    PartCells& m_out;
    std::uint32_t m_tables = 0;
    bool m_inTable = false;
    unsigned m_tableDepth = 0; // tables inside tables (in cells) are not read
    bool m_inRow = false;
    std::uint64_t m_row = 0;
    std::uint64_t m_rowRepeat = 1;
    std::uint64_t m_column = 0;
    std::vector<Pending> m_pending; // the row's cells with a value
    std::uint64_t m_copies = 0;
    bool m_limited = false; // stopped at kMostCopies: nothing more is read
    bool m_spreadsheet = false;
    bool* m_ended = nullptr;
    // Column styles and their widths in characters; the style being read; the table's next column.
    std::map<std::string, double> m_columnWidths;
    std::string m_columnStyle;
    std::uint64_t m_tableColumn = 0;

    // The cell being read.
    bool m_inCell = false;
    std::uint64_t m_cellStart = 0;   // where its start tag ends
    unsigned m_cellDepth = 0;        // elements open inside the cell
    unsigned m_paragraphDepth = 0;   // inside a paragraph of the cell's own text
    std::optional<unsigned> m_aside; // the depth of a comment or note inside it, being skipped
    unsigned m_paragraphs = 0;
    std::uint32_t m_columnRepeat = 1;
    std::string m_valueType, m_value, m_dateValue, m_timeValue, m_booleanValue, m_stringValue;
    std::string m_calcType, m_formula, m_style;
    bool m_hasStringValue = false;
    std::string m_text;

    // Styles that show numbers as TRUE/FALSE: the boolean data styles and the cell styles using them.
    std::unordered_set<std::string> m_booleanFormats;
    std::unordered_set<std::string> m_booleanStyles;
};

} // namespace cindervale::unpack
