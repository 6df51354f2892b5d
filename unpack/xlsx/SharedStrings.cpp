/*
 * Builds SharedStrings from XML events. Each <t> run outside phonetic runs is gathered whole,
 * escape-decoded and appended when it closes. Each </si> ends a string and records that tag's
 * offset, which keepUpTo later uses to cut the table back to the strings that end before a damage
 * point.
 */
#include "SharedStrings.h"

#include "xml/SchemaValues.h"
#include "xml/XmlAttributes.h"

#include <algorithm>

namespace cindervale::unpack {

void SharedStrings::keep(std::size_t count)
{
    if (count < m_ends.size())
        m_ends.resize(count);
    // The text is cut to the last kept end, which also drops any text appended after the last
    // endString; ends {3,7} with keep(1) leaves ends {3} and 3 bytes of text.
    m_text.resize(m_ends.empty() ? 0 : static_cast<std::size_t>(m_ends.back()));
}

void SharedStrings::clear()
{
    m_text.clear();
    m_ends.clear();
}

void SharedStringsReader::startElement(std::string_view name, std::span<const Attribute>, std::uint64_t)
{
    const std::string_view local = LocalName(name);
    if (local == "si") {
        if (m_inString) {
            // A string left open: what it holds is not known to be whole.
            m_strings.keep(m_ends.size());
        }
        m_inString = true;
        m_phonetic = 0;
        m_inText = false;
        m_run.clear();
    } else if (local == "rPh") {
        ++m_phonetic;
    } else if (local == "t") {
        m_inText = m_inString && m_phonetic == 0;
        m_run.clear();
    }
}

void SharedStringsReader::endElement(std::string_view name, std::uint64_t offset)
{
    const std::string_view local = LocalName(name);
    if (local == "si" && m_inString) {
        m_strings.endString();
        m_ends.push_back(offset);
        m_inString = false;
        m_inText = false;
    } else if (local == "rPh") {
        if (m_phonetic > 0)
            --m_phonetic;
    } else if (local == "t" && m_inText) {
        // An escape stands within one run's text.
        DecodeEscapes(m_run);
        m_strings.append(m_run);
        m_run.clear();
        m_inText = false;
    }
}

void SharedStringsReader::text(std::string_view data)
{
    if (m_inText)
        m_run.append(data);
}

void SharedStringsReader::keepUpTo(std::uint64_t offset)
{
    // Only strings whose </si> offset lies strictly below offset stay: ends {100,250,400} with
    // offset 250 keeps one.
    const auto kept = std::lower_bound(m_ends.begin(), m_ends.end(), offset);
    m_strings.keep(static_cast<std::size_t>(kept - m_ends.begin()));
    m_ends.clear();
    m_ends.shrink_to_fit();
}

} // namespace cindervale::unpack
