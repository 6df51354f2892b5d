#pragma once

#include "cells/CellValues.h"
#include "xml/XmlTextScanner.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace cindervale::unpack {

// The small parts of an .xlsx that tell how to read its sheets. Each reader keeps, with what it
// read, the offset where that ends, so that a damaged part keeps only what lies in trusted bytes
// (keepUpTo).

// xl/workbook.xml: the sheets in the workbook's order and the date system.
class WorkbookReader : public XmlEvents
{
public:
    struct Sheet
    {
        std::string name;
        std::string relation; // its r:id
        std::uint64_t end = 0;
    };

    void startElement(std::string_view name, std::span<const Attribute> attributes,
                      std::uint64_t offset) override;
    void endElement(std::string_view name, std::uint64_t offset) override;
    void text(std::string_view) override {}

    void keepUpTo(std::uint64_t offset);
    const std::vector<Sheet>& sheets() const noexcept { return m_sheets; }
    // The list of sheets was read to its end.
    bool sheetsComplete() const noexcept { return m_sheetsEnd.has_value(); }
    DateSystem dateSystem() const noexcept
    {
        return m_date1904 ? DateSystem::Days1904 : DateSystem::Days1900;
    }
    // The date system is known: the workbook's properties were read (and say which it is), or no
    // sheet came before them.
    bool dateSystemKnown() const noexcept { return m_propertiesSeen && !m_date1904Unreadable; }

private:
    std::vector<Sheet> m_sheets;
    std::optional<std::uint64_t> m_sheetsEnd; // where </sheets> ends
    bool m_date1904 = false;
    bool m_date1904Unreadable = false;
    bool m_propertiesSeen = false;
    std::uint64_t m_propertiesEnd = 0;
};

// A part's relationships (xl/_rels/workbook.xml.rels): the member each r:id names.
class RelationsReader : public XmlEvents
{
public:
    void startElement(std::string_view name, std::span<const Attribute> attributes,
                      std::uint64_t offset) override;
    void endElement(std::string_view, std::uint64_t) override {}
    void text(std::string_view) override {}

    void keepUpTo(std::uint64_t offset);
    // The member name a relation targets, from the part xl/workbook.xml; nullopt when unknown.
    std::optional<std::string> target(std::string_view id) const;

private:
    struct Relation
    {
        std::string id;
        std::string target;
        std::uint64_t end;
    };
    std::vector<Relation> m_relations;
};

// xl/styles.xml: what number format each cell style (cellXfs) shows numbers in.
class StylesReader : public XmlEvents
{
public:
    void startElement(std::string_view name, std::span<const Attribute> attributes,
                      std::uint64_t offset) override;
    void endElement(std::string_view name, std::uint64_t offset) override;
    void text(std::string_view) override {}

    void keepUpTo(std::uint64_t offset);
    // The kind of format of cell style index; nullopt when the style is not known (lost).
    std::optional<FormatKind> kindOf(std::uint32_t style) const noexcept;
    // The format code of the workbook's own that cell style index shows numbers in; empty for a
    // built-in format or a style not known.
    std::string_view codeOf(std::uint32_t style) const noexcept;
    // Called once reading is over and keepUpTo was told: fixes the kinds.
    void resolve();

private:
    struct Xf
    {
        std::uint32_t format;
        std::uint64_t end;
    };
    struct Format
    {
        FormatKind kind;
        std::uint64_t end;
        std::string code;
    };
    bool m_inCellXfs = false;
    bool m_inDxfs = false;
    std::vector<Xf> m_xfs;
    std::unordered_map<std::uint32_t, Format> m_formats;
    std::vector<std::optional<FormatKind>> m_kinds;
    std::vector<std::string> m_codes;
};

} // namespace cindervale::unpack
