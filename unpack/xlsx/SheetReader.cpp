/*
 * Turns the XML events of one worksheet part into Cell records handed to PartCells. startElement
 * resets and fills the per-cell state (place, t, s) and sets m_capture, which decides where the
 * following text goes. endElement closes runs, and at </c> endCell settles the type, value,
 * formula and checked flag before reporting the cell. Rows and cells without r take their place
 * from m_row, m_lastRow and m_nextColumn, carried over from the element before. finishOpenCell
 * serves a part whose bytes end in the middle of a cell.
 */
#include "SheetReader.h"

#include "cells/CellValues.h"
#include "xml/SchemaValues.h"
#include "xml/XmlAttributes.h"

#include <charconv>

namespace cindervale::unpack {

namespace {

// Rows in r run from 1 to kRows; places are held zero-based, so a row index is always below kRows.
constexpr std::uint32_t kRows = 1048576;

std::string_view Trimmed(std::string_view text) noexcept
{
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<double> ParseDouble(std::string_view text) noexcept
{
    text = Trimmed(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no leading whitespace, hence the trim, and the whole text must be a number:
    // "1.5x" fails, and so does an out-of-range "1e400", through result_out_of_range.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

SheetReader::SheetReader(PartCells& out, const Context& context, bool placesKnown)
    : m_out(out), m_context(context), m_placesFromStart(placesKnown)
{}

void SheetReader::startElement(std::string_view name, std::span<const Attribute> attributes,
                               std::uint64_t offset)
{
    const std::string_view local = LocalName(name);
    // Inside a <c> only the value, formula and inline-string children matter, and none of them
    // touches row, column or dimension state; an empty <v/> still sets m_hasValue.
    if (m_inCell) {
        if (local == "v") {
            m_capture = Capture::Value;
            m_hasValue = true;
        } else if (local == "f") {
            m_capture = Capture::Formula;
        } else if (local == "is") {
            m_hasInline = true;
        } else if (local == "rPh") {
            ++m_phonetic;
        } else if (local == "t" && m_hasInline && m_phonetic == 0) {
            m_capture = Capture::Inline;
            m_runStart = m_value.size();
        }
        return;
    }
    if (local == "dimension") {
        declare(attributes, offset);
        return;
    }
    if (local == "col") {
        // <col min="2" max="4" width="12.7"/>: columns from 1, width in characters.
        const auto min = ParseUnsigned<std::uint32_t>(AttributeValue(attributes, "min").value_or(""));
        const auto max = ParseUnsigned<std::uint32_t>(AttributeValue(attributes, "max").value_or(""));
        const auto width = ParseDouble(AttributeValue(attributes, "width").value_or(""));
        // min="2" max="4" gives zero-based columns 1 to 3; 16384 is the column count, and a range
        // or width out of bounds is ignored.
        if (min && max && width && *min >= 1 && *min <= *max && *max <= 16384 && *width >= 0 && *width <= 255)
            m_out.columns(*min - 1, *max - 1, *width, offset);
        return;
    }
    if (local == "row") {
        const auto r = AttributeValue(attributes, "r");
        // A valid r sets the row (r="5" gives index 4) and an invalid one leaves it unknown. A row
        // without r follows the last row (index 5 after r="5"). It is row 0 only when it is the
        // first row of a part read from its start. An unknown row stays unknown until the next r.
        if (r) {
            const auto number = ParseUnsigned<std::uint32_t>(*r);
            m_row = number && *number >= 1 && *number <= kRows ? std::optional<std::uint32_t>(*number - 1)
                                                               : std::nullopt;
        } else if (m_lastRow) {
            m_row = *m_lastRow + 1 < kRows ? std::optional<std::uint32_t>(*m_lastRow + 1) : std::nullopt;
        } else {
            m_row = m_placesFromStart ? std::optional<std::uint32_t>(0) : std::nullopt;
        }
        m_placesFromStart = false;
        m_lastRow = m_row;
        m_nextColumn = m_row ? std::optional<std::uint32_t>(0) : std::nullopt;
        return;
    }
    if (local != "c")
        return;
    m_inCell = true;
    m_cellPlaced = false;
    m_cellStart = offset;
    m_type.clear();
    m_style.reset();
    m_hasValue = false;
    m_hasInline = false;
    m_value.clear();
    m_formula.clear();
    m_capture = Capture::None;
    m_phonetic = 0;
    // An r that does not parse leaves the cell unplaced rather than giving it the running place;
    // an unplaced cell also clears m_nextColumn, so the cells without r after it are unplaced too.
    if (const auto r = AttributeValue(attributes, "r")) {
        if (const auto place = ParseCellName(*r)) {
            m_cellPlaced = true;
            m_cellRow = place->row;
            m_cellColumn = place->column;
        }
    } else if (m_row && m_nextColumn) {
        m_cellPlaced = true;
        m_cellRow = *m_row;
        m_cellColumn = *m_nextColumn;
    }
    if (m_cellPlaced) {
        // A cell's own place tells the row of the cells without r after it.
        m_row = m_cellRow;
        m_lastRow = m_cellRow;
        m_nextColumn =
            m_cellColumn + 1 < 16384 ? std::optional<std::uint32_t>(m_cellColumn + 1) : std::nullopt;
    } else {
        m_nextColumn.reset();
    }
    if (const auto t = AttributeValue(attributes, "t"))
        m_type = std::string(*t);
    if (const auto s = AttributeValue(attributes, "s"))
        m_style = ParseUnsigned<std::uint32_t>(*s);
}

void SheetReader::declare(std::span<const Attribute> attributes, std::uint64_t offset)
{
    // ref="A1:I401", or one cell ("A1") for a sheet of one cell or none.
    const auto ref = AttributeValue(attributes, "ref");
    if (!ref)
        return;
    const std::size_t colon = ref->find(':');
    const auto first = ParseCellName(ref->substr(0, colon));
    // Without a colon, substr keeps the whole ref, so one cell is both corners. "A1:I401" gives
    // rows 0 to 400 and columns 0 to 8, and reversed corners are ignored.
    const auto last = colon == std::string_view::npos ? first : ParseCellName(ref->substr(colon + 1));
    if (!first || !last || last->row < first->row || last->column < first->column)
        return;
    m_out.extent({first->row, first->column, last->row, last->column}, offset);
}

void SheetReader::endElement(std::string_view name, std::uint64_t offset)
{
    if (!m_inCell) {
        // Outside a cell only </sheetData> matters, and only when the context supplies a flag for
        // it.
        if (m_context.sheetDataEnded && LocalName(name) == "sheetData")
            *m_context.sheetDataEnded = true;
        return;
    }
    const std::string_view local = LocalName(name);
    if (local == "c") {
        endCell(offset);
        m_inCell = false;
    } else if (local == "v" || local == "f" || local == "t") {
        // An escape stands within one run's text.
        if (local == "t" && m_capture == Capture::Inline)
            DecodeEscapes(m_value, m_runStart);
        m_capture = Capture::None;
    } else if (local == "rPh" && m_phonetic > 0) {
        --m_phonetic;
    }
}

void SheetReader::text(std::string_view data)
{
    switch (m_capture) {
    case Capture::Value:
    case Capture::Inline:
        // Value and inline text share m_value, so an inline string's several runs join in order
        // into one text.
        m_value.append(data);
        break;
    case Capture::Formula:
        m_formula.append(data);
        break;
    case Capture::None:
        break;
    }
}

void SheetReader::endCell(std::uint64_t offset)
{
    // A cell without a known place is dropped whole.
    if (!m_cellPlaced)
        return;
    Cell& cell = m_cell;
    cell.row = m_cellRow;
    cell.column = m_cellColumn;
    cell.value.clear();
    cell.number = 0;
    cell.formula.clear();
    cell.format.clear();
    const std::string_view type = m_type;
    // A formula of only whitespace counts as none; the formula kept for the cell is not trimmed.
    const bool formula = !Trimmed(m_formula).empty();
    bool styleKnown = true; // a number's style says whether it is a date
    if (type == "inlineStr") {
        // An empty string is an empty cell, as the spreadsheet shows it.
        if (!m_hasInline || (m_value.empty() && !formula))
            return;
        cell.type = CellType::Text;
        cell.value = m_value;
    } else if (!m_hasValue || (m_value.empty() && type != "str")) {
        // An empty cell, styled; but a formula whose result was never stored (a writer that
        // leaves the computing to the spreadsheet) holds a value nobody knows.
        if (!formula)
            return;
        cell.type = CellType::Lost;
    } else if (m_value.empty() && !formula) {
        return; // an empty text, as the spreadsheet shows it; a formula's empty result stays
    } else if (type == "s") {
        // An index at or past the strings read is Lost, as when no strings were read or the table
        // was cut short (index 500 with 300 strings read).
        const auto index = ParseUnsigned<std::uint64_t>(Trimmed(m_value));
        if (index && m_context.strings && *index < m_context.strings->size()) {
            cell.type = CellType::Text;
            cell.value = (*m_context.strings)[static_cast<std::size_t>(*index)];
            if (cell.value.empty() && !formula)
                return;
        } else {
            cell.type = CellType::Lost;
        }
    } else if (type == "str") {
        cell.type = CellType::Text;
        cell.value = m_value;
        DecodeEscapes(cell.value);
    } else if (type == "b") {
        const std::string_view v = Trimmed(m_value);
        // Only 1 and 0 are booleans; "true" is Lost.
        if (v == "1" || v == "0") {
            cell.type = CellType::Boolean;
            cell.value = v == "1" ? "TRUE" : "FALSE";
            cell.number = v == "1" ? 1 : 0;
        } else {
            cell.type = CellType::Lost;
        }
    } else if (type == "e") {
        const std::string_view shown = Trimmed(m_value);
        cell.type = IsErrorText(shown) ? CellType::Error : CellType::Lost;
        if (cell.type == CellType::Error)
            cell.value = shown;
    } else if (type == "d") {
        if (auto value = IsoDateOrTimeValue(Trimmed(m_value))) {
            cell.type = value->type;
            cell.value = std::move(value->value);
            cell.number = value->number;
        } else {
            cell.type = CellType::Lost;
        }
    } else if (type.empty() || type == "n") {
        if (const auto number = ParseDouble(m_value)) {
            // A style whose format was lost leaves a number a number, as does a date format when
            // the date system is not known.
            std::optional<FormatKind> kind;
            if (m_context.styles)
                kind = m_context.styles->kindOf(m_style.value_or(0));
            // A style the styles do not hold (they were lost, or cut short) may have been a date's.
            styleKnown = kind.has_value() || m_style.value_or(0) == 0;
            // Number and Boolean kinds need no date system; any other kind is dropped, giving a
            // plain number.
            if (kind && !m_context.dateSystemKnown && *kind != FormatKind::Number &&
                *kind != FormatKind::Boolean)
                kind.reset();
            TypedValue value =
                kind ? SerialValue(*number, m_context.dateSystem, *kind) : NumberValue(*number);
            cell.type = value.type;
            cell.value = std::move(value.value);
            cell.number = value.number;
            if (m_context.styles && IsDayOrTime(cell.type))
                cell.format = m_context.styles->codeOf(m_style.value_or(0));
        } else {
            cell.type = CellType::Lost;
        }
    } else {
        // The cell types are a closed list: any other is damage, and the value is not known.
        cell.type = CellType::Lost;
    }
    if (formula) {
        // <f>SUM(A1:A3)</f> gives "=SUM(A1:A3)".
        cell.formula.assign(1, '=');
        cell.formula.append(m_formula);
    }
    // A cell is checked only when its value is known and the parts it rests on matched; a
    // shared-string cell also needs the strings checked.
    cell.checked = cell.type != CellType::Lost && m_context.baseChecked && styleKnown &&
                   (type != "s" || m_context.stringsChecked);
    m_out.cell(cell, offset);
}

void SheetReader::finishOpenCell(std::uint64_t cut)
{
    // Only a cell whose value had begun is known to hold one: <c r="B7" s="3"> cut short may be
    // an empty styled cell.
    if (!m_inCell || !m_cellPlaced || m_cellStart >= cut || !(m_hasValue || m_hasInline))
        return;
    m_cell.row = m_cellRow;
    m_cell.column = m_cellColumn;
    m_cell.type = CellType::Lost;
    m_cell.value.clear();
    m_cell.number = 0;
    m_cell.formula.clear();
    m_cell.checked = false;
    // The cell is reported at its start offset, not at cut, and m_inCell is cleared so it cannot
    // be given twice.
    m_out.cell(m_cell, m_cellStart);
    m_inCell = false;
}

} // namespace cindervale::unpack
