/*
 * Collects what reading the sheets needs from the element events of three workbook parts: the
 * sheets and date system, the relationship targets, and the number format of each cell style. Each
 * reader is driven by startElement and endElement and stores with every item the offset of its
 * tag's end. keepUpTo drops whatever ends at or after a given offset, so only items read from
 * bytes before it remain. StylesReader needs resolve after reading and after any keepUpTo, because
 * kindOf and codeOf read only the tables that resolve builds.
 */
#include "XlsxParts.h"

#include "xml/SchemaValues.h"
#include "xml/XmlAttributes.h"

#include <algorithm>

namespace cindervale::unpack {

void WorkbookReader::startElement(std::string_view name, std::span<const Attribute> attributes,
                                  std::uint64_t offset)
{
    const std::string_view local = LocalName(name);
    if (local == "sheet") {
        Sheet sheet;
        sheet.name = std::string(AttributeValue(attributes, "name").value_or(""));
        // The relationship id: r:id, whatever the prefix is called.
        for (const Attribute& a : attributes) {
            // An unprefixed id is skipped. When several prefixed ids are present, the last one
            // read is kept.
            if (LocalName(a.name) == "id" && a.name != "id")
                sheet.relation = std::string(a.value);
        }
        sheet.end = offset;
        m_sheets.push_back(std::move(sheet));
    } else if (local == "workbookPr") {
        const auto date1904 = AttributeValue(attributes, "date1904");
        // Example: date1904=" 1 " gives true and date1904="yes" gives nullopt, which leaves the
        // date system unknown; a missing attribute counts as false.
        const auto flag = date1904 ? XsdBoolean(*date1904) : std::optional<bool>(false);
        m_date1904 = flag.value_or(false);
        // A flag that says neither leaves the date system unknown.
        m_date1904Unreadable = !flag;
        m_propertiesSeen = true;
        m_propertiesEnd = offset;
    } else if (local == "sheets" && !m_propertiesSeen) {
        // The properties come before the sheets, or not at all: then the workbook is of 1900.
        m_propertiesSeen = true;
        m_propertiesEnd = offset;
    }
}

void WorkbookReader::endElement(std::string_view name, std::uint64_t offset)
{
    if (LocalName(name) == "sheets")
        m_sheetsEnd = offset;
}

void WorkbookReader::keepUpTo(std::uint64_t offset)
{
    // A sheet stays only if its tag ended before offset. With offset 500, a sheet ended at 499
    // stays and one ended at 500 goes.
    std::erase_if(m_sheets, [&](const Sheet& sheet) { return sheet.end >= offset; });
    if (m_sheetsEnd && *m_sheetsEnd >= offset)
        m_sheetsEnd.reset();
    // This also undoes the 1900 default taken at sheets, so dateSystemKnown is false until the
    // properties are read again.
    if (m_propertiesEnd >= offset) {
        m_propertiesSeen = false;
        m_date1904 = false;
        m_date1904Unreadable = false;
    }
}

void RelationsReader::startElement(std::string_view name, std::span<const Attribute> attributes,
                                   std::uint64_t offset)
{
    if (LocalName(name) != "Relationship")
        return;
    const auto id = AttributeValue(attributes, "Id");
    const auto target = AttributeValue(attributes, "Target");
    if (id && target)
        m_relations.push_back({std::string(*id), std::string(*target), offset});
}

void RelationsReader::keepUpTo(std::uint64_t offset)
{
    std::erase_if(m_relations, [&](const Relation& r) { return r.end >= offset; });
}

std::optional<std::string> RelationsReader::target(std::string_view id) const
{
    for (const Relation& r : m_relations) {
        if (r.id != id)
            continue;
        std::string_view target = r.target;
        // Targets resolve against xl/: "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml",
        // and "/xl/a.xml" gives "xl/a.xml". Each leading "../" drops the base, so "../a.xml" gives
        // "a.xml". Only the first relation with the id is used.
        if (target.starts_with('/'))
            return std::string(target.substr(1));
        std::string path = "xl/";
        while (target.starts_with("../")) {
            target.remove_prefix(3);
            path.clear();
        }
        return path + std::string(target);
    }
    return std::nullopt;
}

void StylesReader::startElement(std::string_view name, std::span<const Attribute> attributes,
                                std::uint64_t offset)
{
    const std::string_view local = LocalName(name);
    if (local == "cellXfs") {
        m_inCellXfs = true;
    } else if (local == "xf" && m_inCellXfs) {
        // A style without numFmtId shows numbers in the general format.
        const auto id = AttributeValue(attributes, "numFmtId");
        // A style's index is its position in m_xfs. An unreadable numFmtId is therefore kept as
        // ~0u rather than skipped, so later styles keep their indexes.
        m_xfs.push_back({id ? ParseUnsigned<std::uint32_t>(*id).value_or(~0u) : 0, offset});
    } else if (local == "dxfs") {
        m_inDxfs = true;
    } else if (local == "numFmt" && !m_inDxfs) {
        // A conditional format's number format (in dxfs) is no cell's: its id may be a cell
        // format's own.
        const auto id = AttributeValue(attributes, "numFmtId");
        const auto code = AttributeValue(attributes, "formatCode");
        if (id && code) {
            // A later numFmt with the same id replaces the earlier one.
            if (const auto number = ParseUnsigned<std::uint32_t>(*id))
                m_formats[*number] = {KindOfFormatCode(*code), offset, std::string(*code)};
        }
    }
}

void StylesReader::endElement(std::string_view name, std::uint64_t)
{
    if (LocalName(name) == "cellXfs")
        m_inCellXfs = false;
    else if (LocalName(name) == "dxfs")
        m_inDxfs = false;
}

void StylesReader::keepUpTo(std::uint64_t offset)
{
    std::erase_if(m_xfs, [&](const Xf& xf) { return xf.end >= offset; });
    std::erase_if(m_formats, [&](const auto& entry) { return entry.second.end >= offset; });
}

void StylesReader::resolve()
{
    // The tables are rebuilt from scratch, so resolve can run again after another keepUpTo.
    m_kinds.clear();
    m_codes.clear();
    for (const Xf& xf : m_xfs) {
        const auto custom = m_formats.find(xf.format);
        m_codes.push_back(custom != m_formats.end() ? custom->second.code : std::string());
        // A custom entry wins even for an id below kFirstCustomFormat.
        if (custom != m_formats.end())
            m_kinds.push_back(custom->second.kind);
        else if (xf.format < kFirstCustomFormat)
            m_kinds.push_back(KindOfBuiltInFormat(xf.format));
        else
            m_kinds.push_back(std::nullopt); // its format was lost, or never there
    }
}

std::string_view StylesReader::codeOf(std::uint32_t style) const noexcept
{
    // An index past the styles read, or any index before resolve, gives an empty code.
    return style < m_codes.size() ? std::string_view(m_codes[style]) : std::string_view();
}

std::optional<FormatKind> StylesReader::kindOf(std::uint32_t style) const noexcept
{
    if (style >= m_kinds.size())
        return std::nullopt;
    return m_kinds[style];
}

} // namespace cindervale::unpack
