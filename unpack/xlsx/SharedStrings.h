#pragma once

#include "xml/XmlTextScanner.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale::unpack {

// The shared strings of an .xlsx, held in one buffer with the end of each: a workbook of millions
// of short strings costs their text and 8 bytes each.
class SharedStrings
{
public:
    std::size_t size() const noexcept { return m_ends.size(); }
    std::string_view operator[](std::size_t index) const noexcept
    {
        const std::size_t begin = index == 0 ? 0 : static_cast<std::size_t>(m_ends[index - 1]);
        return std::string_view(m_text).substr(begin, static_cast<std::size_t>(m_ends[index]) - begin);
    }

    void append(std::string_view text) { m_text.append(text); }
    void endString() { m_ends.push_back(m_text.size()); }
    // Keeps the first count strings.
    void keep(std::size_t count);
    void clear();

private:
    std::string m_text;
    std::vector<std::uint64_t> m_ends;
};

// xl/sharedStrings.xml read into SharedStrings: each <si> is the text of all its <t>, but those of
// phonetic runs <rPh>, with the _xHHHH_ escapes of each <t> decoded. Where each string ends in the part is
// kept while it is read, so that a damaged part keeps the strings that lie in trusted bytes (keepUpTo).
class SharedStringsReader : public XmlEvents
{
public:
    explicit SharedStringsReader(SharedStrings& strings) : m_strings(strings) {}

    void startElement(std::string_view name, std::span<const Attribute> attributes,
                      std::uint64_t offset) override;
    void endElement(std::string_view name, std::uint64_t offset) override;
    void text(std::string_view data) override;

    void keepUpTo(std::uint64_t offset);

private:
    SharedStrings& m_strings;
    std::vector<std::uint64_t> m_ends; // where each string's </si> stands in the part
    bool m_inString = false;
    unsigned m_phonetic = 0;
    bool m_inText = false;
    std::string m_run; // the text of the <t> being read
};

} // namespace cindervale::unpack
