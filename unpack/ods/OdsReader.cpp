#include "OdsReader.h"

#include "cells/CellValues.h"
#include "xml/XmlAttributes.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace cindervale::unpack {

namespace {

constexpr std::uint64_t kRows = 1048576;
constexpr std::uint64_t kColumns = 16384;
// Spaces one <text:s> stands for at most: more is damage, not a cell's text.
constexpr std::uint32_t kMostSpaces = 65536;

std::optional<double> ParseDouble(std::string_view text) noexcept
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A column's width ("2.258cm", "0.889in", "64.01pt") in characters of the default font, as
// spreadsheets store them: seven pixels a character at 96 to the inch, the padding counted in.
std::optional<double> ColumnWidth(std::string_view length)
{
    std::size_t unit = length.size();
    while (unit > 0 && std::isalpha(static_cast<unsigned char>(length[unit - 1])))
        --unit;
    const auto number = ParseDouble(length.substr(0, unit));
    const std::string_view name = length.substr(unit);
    const double perInch = name == "in"   ? 1
                           : name == "cm" ? 2.54
                           : name == "mm" ? 25.4
                           : name == "pt" ? 72
                           : name == "pc" ? 6
                           : name == "px" ? 96
                                          : 0;
    if (!number || perInch == 0 || *number < 0 || *number / perInch > 100)
        return std::nullopt;
    return *number / perInch * 96 / 7;
}

std::uint32_t Repeat(std::span<const XmlEvents::Attribute> attributes, std::string_view name)
{
    const auto value = AttributeValue(attributes, name);
    if (!value)
        return 1;
    return std::max<std::uint32_t>(1, ParseUnsigned<std::uint32_t>(*value).value_or(1));
}

} // namespace

void OdsReader::startElement(std::string_view name, std::span<const Attribute> attributes,
                             std::uint64_t offset)
{
    if (m_limited)
        return;
    if (m_inCell) {
        ++m_cellDepth;
        if (m_cellDepth == 1 && (name == "text:p" || name == "text:h")) {
            if (m_paragraphs++ > 0)
                m_text.push_back('\n');
            m_paragraphDepth = 1;
        } else if (m_paragraphDepth > 0) {
            ++m_paragraphDepth;
            if (m_aside) {
                // inside a comment or a note: none of it is the cell's
            } else if (name == "text:s") {
                const auto count = AttributeValue(attributes, "text:c");
                const std::uint32_t spaces =
                    count ? std::min(ParseUnsigned<std::uint32_t>(*count).value_or(1), kMostSpaces) : 1;
                m_text.append(spaces, ' ');
            } else if (name == "text:tab") {
                m_text.push_back('\t');
            } else if (name == "text:line-break") {
                m_text.push_back('\n');
            } else if (name == "office:annotation" || name == "text:note") {
                // A comment's or a note's text is not the cell's; the paragraph goes on after it.
                m_aside = m_cellDepth;
            }
        }
        return;
    }
    if (name == "office:spreadsheet")
        m_spreadsheet = true;
    if (name == "table:table") {
        if (m_inTable) {
            ++m_tableDepth;
            return;
        }
        m_inTable = true;
        m_row = 0;
        m_tableColumn = 0;
        m_out.sheet(m_tables++, AttributeValue(attributes, "table:name").value_or(""), offset);
    } else if (!m_inTable || m_tableDepth > 0) {
        if (name == "number:boolean-style") {
            if (const auto style = AttributeValue(attributes, "style:name"))
                m_booleanFormats.emplace(*style);
        } else if (name == "style:style") {
            const auto style = AttributeValue(attributes, "style:name");
            const auto format = AttributeValue(attributes, "style:data-style-name");
            if (style && format && m_booleanFormats.contains(std::string(*format)))
                m_booleanStyles.emplace(*style);
            const bool column =
                AttributeValue(attributes, "style:family") == std::optional<std::string_view>("table-column");
            m_columnStyle.assign(column && style ? *style : std::string_view());
        } else if (name == "style:table-column-properties" && !m_columnStyle.empty()) {
            if (const auto width = ColumnWidth(AttributeValue(attributes, "style:column-width").value_or("")))
                m_columnWidths[m_columnStyle] = *width;
        }
    } else if (name == "table:table-column" && !m_inRow) {
        // The table's columns, before its rows, each with its style: their widths.
        const std::uint64_t repeat = Repeat(attributes, "table:number-columns-repeated");
        const auto style =
            m_columnWidths.find(std::string(AttributeValue(attributes, "table:style-name").value_or("")));
        if (style != m_columnWidths.end() && m_tableColumn < kColumns)
            m_out.columns(
                static_cast<std::uint32_t>(m_tableColumn),
                static_cast<std::uint32_t>(std::min<std::uint64_t>(m_tableColumn + repeat, kColumns) - 1),
                style->second, offset);
        m_tableColumn += repeat;
    } else if (name == "table:table-row") {
        m_inRow = true;
        m_rowRepeat = Repeat(attributes, "table:number-rows-repeated");
        m_column = 0;
        m_pending.clear();
    } else if (m_inRow && (name == "table:table-cell" || name == "table:covered-table-cell")) {
        startCell(attributes, offset);
    }
}

void OdsReader::startCell(std::span<const Attribute> attributes, std::uint64_t offset)
{
    m_inCell = true;
    m_cellStart = offset;
    m_cellDepth = 0;
    m_paragraphDepth = 0;
    m_aside.reset();
    m_paragraphs = 0;
    m_text.clear();
    m_columnRepeat = Repeat(attributes, "table:number-columns-repeated");
    const auto take = [&](std::string& into, std::string_view attribute) {
        into.assign(AttributeValue(attributes, attribute).value_or(""));
    };
    take(m_valueType, "office:value-type");
    take(m_value, "office:value");
    take(m_dateValue, "office:date-value");
    take(m_timeValue, "office:time-value");
    take(m_booleanValue, "office:boolean-value");
    take(m_calcType, "calcext:value-type");
    take(m_formula, "table:formula");
    take(m_style, "table:style-name");
    const auto stringValue = AttributeValue(attributes, "office:string-value");
    m_hasStringValue = stringValue.has_value();
    m_stringValue.assign(stringValue.value_or(""));
}

void OdsReader::endElement(std::string_view name, std::uint64_t offset)
{
    if (m_limited)
        return;
    if (m_inCell) {
        if (m_cellDepth == 0) {
            endCell(offset);
            m_inCell = false;
            return;
        }
        if (m_aside && *m_aside == m_cellDepth)
            m_aside.reset();
        --m_cellDepth;
        if (m_paragraphDepth > 0)
            --m_paragraphDepth;
        return;
    }
    if (name == "office:spreadsheet" && m_ended && !m_inTable)
        *m_ended = true;
    if (name == "table:table") {
        if (m_tableDepth > 0) {
            --m_tableDepth;
            return;
        }
        m_inTable = false;
        m_inRow = false;
    } else if (name == "table:table-row" && m_inRow && m_tableDepth == 0) {
        endRow(offset);
        m_inRow = false;
    }
}

void OdsReader::text(std::string_view data)
{
    if (m_paragraphDepth > 0 && !m_aside && !m_limited)
        m_text.append(data);
}

void OdsReader::endCell(std::uint64_t offset)
{
    const std::uint64_t column = m_column;
    m_column += m_columnRepeat;
    if ((m_valueType.empty() && m_formula.empty()) || column >= kColumns)
        return; // an empty cell, or past the sheet's last column
    Cell cell;
    const std::string_view type = m_valueType;
    if (type.empty()) {
        // A formula without a value type: LibreOffice stores an empty text result so, with an
        // empty paragraph; with no paragraph either, the result was never stored. A paragraph
        // that shows something is no writer's form: damage took the value type.
        cell.type = m_paragraphs > 0 && m_text.empty() ? CellType::Text : CellType::Lost;
    } else if (type == "float" || type == "percentage" || type == "currency") {
        const auto number = ParseDouble(m_value);
        if (!number) {
            cell.type = CellType::Lost;
        } else if (m_formula == "of:=TRUE()" || m_formula == "of:=FALSE()" ||
                   (type == "float" && m_booleanStyles.contains(m_style))) {
            // LibreOffice's TRUE and FALSE: a number shown as a truth value.
            cell.type = CellType::Boolean;
            cell.value = *number != 0 ? "TRUE" : "FALSE";
            cell.number = *number != 0 ? 1 : 0;
        } else {
            TypedValue value = NumberValue(*number);
            cell.type = value.type;
            cell.value = std::move(value.value);
            cell.number = value.number;
        }
    } else if (type == "date" || type == "time") {
        auto value = type == "date" ? IsoDateValue(m_dateValue) : IsoDurationValue(m_timeValue);
        if (value) {
            cell.type = value->type;
            cell.value = std::move(value->value);
            cell.number = value->number;
        } else {
            cell.type = CellType::Lost;
        }
    } else if (type == "boolean") {
        if (m_booleanValue == "true" || m_booleanValue == "false") {
            cell.type = CellType::Boolean;
            cell.value = m_booleanValue == "true" ? "TRUE" : "FALSE";
            cell.number = m_booleanValue == "true" ? 1 : 0;
        } else {
            cell.type = CellType::Lost;
        }
    } else if (type == "void") {
        return; // no value, as the spreadsheet shows it
    } else if (type != "string") {
        // The value types are a closed list: any other is damage, and the value is not known.
        cell.type = CellType::Lost;
    } else {
        // A string: its text is what it shows. An error (as LibreOffice marks a formula's) shows
        // its text, whatever string value it stores.
        const bool error = m_calcType == "error";
        cell.type = error ? CellType::Error : CellType::Text;
        cell.value = m_hasStringValue && !error ? m_stringValue : m_text;
        if (error && !IsErrorText(cell.value)) {
            cell.type = CellType::Lost;
            cell.value.clear();
        }
        // An empty string shows as an empty cell, as the same workbook's .xlsx reads; a formula
        // whose result is empty text is a cell all the same.
        if (!error && cell.value.empty() && m_formula.empty())
            return;
    }
    cell.formula = m_formula;
    // content.xml holds all a cell rests on; the caller adds whether it matched its checksum.
    cell.checked = cell.type != CellType::Lost;
    const std::uint64_t repeat = std::min<std::uint64_t>(m_columnRepeat, kColumns - column);
    m_pending.push_back(
        {static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(repeat), std::move(cell), offset});
}

void OdsReader::finishOpenRow(std::uint64_t cut)
{
    if (!m_inRow || m_tableDepth > 0 || m_limited)
        return;
    std::erase_if(m_pending, [&](const Pending& pending) { return pending.end >= cut; });
    // A cell whose value had begun: a value type says it holds one.
    if (m_inCell && m_cellStart < cut && !m_valueType.empty() && m_column < kColumns) {
        Cell lost;
        lost.type = CellType::Lost;
        m_pending.push_back({static_cast<std::uint32_t>(m_column), 1, std::move(lost), m_cellStart});
    }
    m_inCell = false;
    m_inRow = false;
    tellRow(std::nullopt);
}

void OdsReader::endRow(std::uint64_t offset)
{
    tellRow(offset);
}

void OdsReader::tellRow(std::optional<std::uint64_t> offset)
{
    const std::uint64_t row = m_row;
    m_row += m_rowRepeat;
    if (row >= kRows || m_pending.empty())
        return;
    const std::uint64_t rows = std::min<std::uint64_t>(m_rowRepeat, kRows - row);
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (Pending& pending : m_pending) {
            for (std::uint32_t c = 0; c < pending.repeat; ++c) {
                if ((r > 0 || c > 0) && ++m_copies > kMostCopies) {
                    // Reading stops here: the cells told stay, and the limit is told in their
                    // place, so that nobody takes them for the whole workbook.
                    m_limited = true;
                    m_inRow = false;
                    m_inCell = false;
                    m_out.limit(kMostCopies, offset.value_or(pending.end));
                    return;
                }
                pending.cell.row = static_cast<std::uint32_t>(row + r);
                pending.cell.column = pending.column + c;
                m_out.cell(pending.cell, offset.value_or(pending.end));
            }
        }
    }
}

} // namespace cindervale::unpack
