/*
 * Turns the characters a string parser reports into UTF-8 entries, each tagged with its position
 * in the stream (bodyPos plus the record offset). Once fault sets faulted, every later call is
 * ignored.
 */
#include "TextCollector.h"

namespace cindervale::unpack::xls {

void AppendUtf8(std::string& out, char32_t c)
{
    // For example, U+00E9 becomes 0xC3 0xA9.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void TextCollector::begin(std::size_t offset)
{
    if (faulted)
        return;
    m_text.clear();
    m_exact = true;
    m_length = 0;
    m_start = bodyPos + offset;
    open = true;
}

void TextCollector::put(char32_t c, int byte)
{
    if (faulted)
        return;
    // In Ascii mode any high byte, and in Latin1 mode bytes 0x80–0x9F, make the string inexact;
    // from 0xA0 in Latin1 mode the raw byte is the code point.
    if (byte >= 0x80) {
        if (mode == EightBit::Ascii || (mode == EightBit::Latin1 && byte < 0xA0))
            m_exact = false;
        else if (mode == EightBit::Latin1)
            c = static_cast<char32_t>(byte);
    }
    AppendUtf8(m_text, c);
    ++m_length;
}

void TextCollector::complete()
{
    if (faulted)
        return;
    // With oneEmptyAtMost set, a second empty string faults the collector instead of adding an
    // entry.
    if (oneEmptyAtMost && m_length == 0) {
        if (m_emptySeen) {
            fault();
            return;
        }
        m_emptySeen = true;
    }
    entries.push_back({m_exact ? std::optional<std::string>(m_text) : std::nullopt, m_start});
    open = false;
}

void TextCollector::fault()
{
    faulted = true;
    open = false;
}

} // namespace cindervale::unpack::xls
