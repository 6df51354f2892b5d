#pragma once

#include "SharedStrings.h"
#include "XlsxParts.h"
#include "cells/PartCells.h"
#include "xml/XmlTextScanner.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cindervale::unpack {

// The cells of one worksheet part (xl/worksheets/sheetN.xml), told to out with the offset of
// their </c>. A cell's type comes from its t, its style's number format (styles) and the date
// system; a shared string past those read is lost. Rows and cells without r follow the one
// before.
class SheetReader : public XmlEvents
{
public:
    struct Context
    {
        const SharedStrings* strings = nullptr;
        const StylesReader* styles = nullptr; // null: the styles are lost
        DateSystem dateSystem = DateSystem::Days1900;
        bool dateSystemKnown = true; // false: the workbook part was lost, dates stay numbers
        // The parts every cell rests on (the workbook, its relationships, the styles) matched
        // their checksums; and the shared strings did, for the cells that take one.
        bool baseChecked = false;
        bool stringsChecked = false;
        // Set when the part's sheetData ends: a part that stops before it was cut short.
        bool* sheetDataEnded = nullptr;
    };

    // placesKnown: the part is read from its start, so a row or cell without r has a place;
    // otherwise (text after damage) places are known only from the first r on.
    SheetReader(PartCells& out, const Context& context, bool placesKnown = true);

    void startElement(std::string_view name, std::span<const Attribute> attributes,
                      std::uint64_t offset) override;
    void endElement(std::string_view name, std::uint64_t offset) override;
    void text(std::string_view data) override;

    // The part's bytes ended (or turned untrusted) at cut: a cell open there whose place is known
    // and whose value had begun is given as lost, when its start tag lies whole before cut.
    void finishOpenCell(std::uint64_t cut);

private:
    void endCell(std::uint64_t offset);
    // The sheet's dimension: where it says its cells lie.
    void declare(std::span<const Attribute> attributes, std::uint64_t offset);

    enum class Capture : unsigned char
    {
        None,
        Value,
        Formula,
        Inline,
    };

    PartCells& m_out;
    Context m_context;
    std::optional<std::uint32_t> m_row;        // the current row
    std::optional<std::uint32_t> m_lastRow;    // the last row seen
    std::optional<std::uint32_t> m_nextColumn; // where a cell without r goes
    bool m_placesFromStart = false;            // the first row without r is the first row
    bool m_inCell = false;
    bool m_cellPlaced = false;
    std::uint64_t m_cellStart = 0;
    std::uint32_t m_cellRow = 0;
    std::uint32_t m_cellColumn = 0;
    std::string m_type;
    std::optional<std::uint32_t> m_style;
    bool m_hasValue = false;
    bool m_hasInline = false;
    std::string m_value;
    std::size_t m_runStart = 0; // where the inline string's <t> being read began in m_value
    std::string m_formula;
    Capture m_capture = Capture::None;
    unsigned m_phonetic = 0;
    Cell m_cell;
};

} // namespace cindervale::unpack
