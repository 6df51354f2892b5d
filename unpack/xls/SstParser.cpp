/*
 * Reads the shared-string table one byte at a time through three phases: Header (count, flags, run
 * count, phonetic size), Chars and Skip (formatting runs and phonetic data). Its state carries
 * across feed calls, so a header, a character run or skipped bytes may all span record boundaries.
 * Each decoded character passes through character, which checks it and hands it to the word writer
 * and the string collector. The first byte that cannot belong to a table calls damaged, which cuts
 * the output back to where the string before began. PlainString runs one standalone string through
 * the same checks by building a 3-byte header for it.
 */
#include "SstParser.h"

#include "BiffRecords.h"
#include "Windows1252.h"

#include <algorithm>

namespace cindervale::unpack::xls {

namespace {

// Strings in a row that must parse for a place in a table record to count as a string's start
// (or all the strings to the record's end, if fewer).
constexpr int kTrialStrings = 8;

} // namespace

// Returns false for an unpaired surrogate, a control character other than tab, LF or CR, or
// U+FFFE/U+FFFF. For example, 0xD83D followed by 0xDE00 joins as 0x10000 + (0x3D << 10) + 0x200 =
// U+1F600.
bool SstParser::character(char32_t c, int byte)
{
    if (m_high != 0) {
        if (c < 0xDC00 || c > 0xDFFF)
            return false;
        c = 0x10000 + ((char32_t{m_high} - 0xD800) << 10) + (c - 0xDC00);
        m_high = 0;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
        // A high surrogate is only held here; nothing is written until its low half arrives in the
        // next call.
        m_high = static_cast<char16_t>(c);
        return true;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
        return false;
    }
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF)
        return false;
    if (m_out != nullptr)
        m_out->put(c);
    if (m_strings != nullptr)
        m_strings->put(c, byte);
    return true;
}

bool SstParser::feed(const unsigned char* body, std::size_t size, std::size_t i, bool continuation,
                     bool whole)
{
    // A CONTINUE record that resumes characters may change the width mid-string; any option bit
    // other than bit 0 is damage.
    if (continuation && m_phase == Phase::Chars) {
        if (i >= size)
            return true;
        const unsigned char option = body[i++];
        if ((option & ~0x01) != 0) {
            return damaged(i);
        }
        m_wide = (option & 0x01) != 0;
    }
    while (i < size) {
        switch (m_phase) {
        case Phase::Header:
            if (m_have == 0 && m_out != nullptr) {
                m_out->endWord();
                // The previous string's mark is kept so that damaged can cut back one string
                // further; for the first string both marks are the same place.
                m_previousStart = m_started ? m_start : m_out->mark();
                m_start = m_out->mark();
                m_started = true;
            }
            if (m_have == 0 && m_strings != nullptr)
                m_strings->begin(i);
            m_header[m_have++] = body[i++];
            // After the count and flags the header length is known; flags 0x0C, for example, give
            // 3 + 2 + 4 = 9 bytes, the size of m_header.
            if (m_have == 3) {
                const unsigned char flags = m_header[2];
                // Only the 16-bit, phonetic and rich-text bits are defined.
                if ((flags & ~0x0D) != 0 || Le16(m_header) > 32767) {
                    return damaged(i);
                }
                m_need = 3 + ((flags & 0x08) != 0 ? 2 : 0) + ((flags & 0x04) != 0 ? 4 : 0);
            }
            if (m_have >= 3 && m_have == m_need) {
                const unsigned char flags = m_header[2];
                std::size_t at = 3;
                std::uint32_t runs = 0;
                std::uint32_t phonetic = 0;
                if ((flags & 0x08) != 0) {
                    runs = Le16(m_header + at);
                    at += 2;
                }
                if ((flags & 0x04) != 0)
                    phonetic = Le32(m_header + at);
                if (phonetic > 0xFFFF) {
                    return damaged(i);
                }
                m_chars = Le16(m_header);
                // A trial parse fails on an empty string rather than reporting damage, so the
                // caller can simply try the next offset.
                if (m_trial && m_chars == 0)
                    return false;
                m_wide = (flags & 0x01) != 0;
                // Each formatting run is 4 bytes; 2 runs and a 10-byte phonetic block mean 18
                // bytes skipped after the characters.
                m_skip = 4 * runs + phonetic;
                m_high = 0;
                m_have = 0;
                m_phase = Phase::Chars;
                if (m_chars == 0) {
                    completeString();
                    m_phase = m_skip != 0 ? Phase::Skip : Phase::Header;
                }
            }
            break;
        case Phase::Chars: {
            if (m_wide) {
                if (i + 2 > size) {
                    if (!whole)
                        return true;   // the stream ends here
                    return damaged(i); // a character cut in half by a record boundary
                }
                if (!character(Le16(body + i))) {
                    return damaged(i);
                }
                i += 2;
            } else {
                const unsigned char b = body[i++];
                // The five bytes Windows-1252 leaves undefined are no text.
                if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D ||
                    !character(Windows1252ToUnicode(b), b)) {
                    return damaged(i);
                }
            }
            if (--m_chars == 0) {
                // A high surrogate still pending when the count runs out has no partner, so the
                // string is damaged.
                if (m_high != 0) {
                    return damaged(i);
                }
                if (m_out != nullptr)
                    m_out->endWord();
                completeString();
                // The first string ends here, so cutting to its own start removes its words while
                // keeping the output written before it.
                if (m_dropFirst && m_out != nullptr)
                    m_out->cutTo(m_start);
                m_dropFirst = false;
                // m_completed counts across all feeds, so a trial stops after kTrialStrings whole
                // strings even when they span records.
                if (++m_completed >= kTrialStrings && m_trial)
                    return true;
                m_phase = m_skip != 0 ? Phase::Skip : Phase::Header;
            }
            break;
        }
        case Phase::Skip: {
            // Skipped bytes may run past this record; the remainder carries over into the next
            // feed.
            const std::size_t take = std::min<std::size_t>(m_skip, size - i);
            i += take;
            m_skip -= static_cast<std::uint32_t>(take);
            if (m_skip == 0)
                m_phase = Phase::Header;
            break;
        }
        }
    }
    return true;
}

// The built header keeps only the width bit, so the parser expects exactly count characters and no
// run or phonetic bytes after them.
bool PlainString(const unsigned char* body, std::size_t size, std::size_t at, bool shortCount,
                 WordWriter* out, StringCollector* strings)
{
    const std::size_t countSize = shortCount ? 1 : 2;
    if (at + countSize + 1 > size)
        return false;
    const std::size_t count = shortCount ? body[at] : Le16(body + at);
    const unsigned char option = body[at + countSize];
    if ((option & ~0x0D) != 0)
        return false;
    std::size_t i = at + countSize + 1;
    const std::size_t width = (option & 0x01) != 0 ? 2 : 1;
    if (i + count * width > size)
        return false;
    // The characters go through the table reader's checks: one string of one record.
    unsigned char header[3] = {static_cast<unsigned char>(count & 0xFF),
                               static_cast<unsigned char>(count >> 8),
                               static_cast<unsigned char>(option & 0x01)};
    SstParser parser(out, strings);
    // The string is whole only if the parser is back at a string start, meaning all count
    // characters were read; a count of 0 completes at once.
    const bool whole = parser.feed(header, 3, 0, false) && parser.feed(body + i, count * width, 0, false) &&
                       parser.atStringStart();
    // end drops the words of a string left open, so a partial string adds nothing.
    if (!whole)
        parser.end();
    if (out != nullptr)
        out->endWord();
    return whole;
}

} // namespace cindervale::unpack::xls
