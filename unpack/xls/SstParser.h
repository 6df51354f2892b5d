#pragma once

#include "WordWriter.h"

#include <cstddef>
#include <cstdint>

namespace cindervale::unpack::xls {

// Whole strings, for readers that want them rather than their words: told each string's start,
// its characters (with the byte an 8-bit character came from), its end, and damage.
class StringCollector
{
public:
    virtual ~StringCollector() = default;
    // A string starts at offset in the record being read.
    virtual void begin(std::size_t offset) = 0;
    // byte is the 8-bit character's byte (c is its Windows-1252 reading), or -1 for a 16-bit one.
    virtual void put(char32_t c, int byte) = 0;
    virtual void complete() = 0;
    // What was read cannot belong to a string table: the string being read is lost.
    virtual void fault() = 0;
};

// The strings of the shared-string table, read record by record. A string's characters may run
// on into the next CONTINUE record, which then starts with the string's option byte again.
class SstParser
{
public:
    explicit SstParser(WordWriter* out, StringCollector* strings = nullptr) : m_out(out), m_strings(strings)
    {}

    // Reads one record's body from offset. Returns false at the first byte that cannot belong to
    // a string table; the string it was in is dropped. whole is false for a record that the end
    // of the stream cut short.
    bool feed(const unsigned char* body, std::size_t size, std::size_t offset, bool continuation,
              bool whole = true);

    // The table ends: a string still open is dropped.
    void end()
    {
        // A string whose characters are all there keeps its words, even if its formatting runs
        // were cut off.
        if (m_phase == Phase::Chars)
            dropString();
        m_phase = Phase::Header;
        m_have = 0;
        forgetMarks();
    }

    // The table's bytes stop at a join of sectors that nothing vouches for: the string being read
    // keeps its words that are whole; the one the join cuts goes.
    void cutShort()
    {
        if (m_phase == Phase::Chars && m_out != nullptr)
            m_out->dropWord();
        m_phase = Phase::Header;
        m_have = 0;
        forgetMarks();
    }

    bool atStringStart() const noexcept { return m_phase == Phase::Header && m_have == 0; }
    int completed() const noexcept { return m_completed; }

    // A trial parse, for finding where strings begin again after damage: empty strings (which
    // tables do not hold) fail it, and it stops, successful, after a few whole strings.
    void makeTrial() noexcept { m_trial = true; }
    // The first string read goes too: it begins where damage was just left behind.
    void dropFirstString() noexcept { m_dropFirst = true; }
    // Where in the record the last feed found what cannot belong to a table.
    std::size_t faultAt() const noexcept { return m_faultAt; }

private:
    enum class Phase
    {
        Header,
        Chars,
        Skip,
    };

    bool character(char32_t c, int byte = -1);
    void completeString()
    {
        if (m_strings != nullptr)
            m_strings->complete();
    }
    void dropString()
    {
        if (m_out != nullptr && m_started)
            m_out->cutTo(m_start);
    }
    // Damage seldom starts exactly where it is noticed: the string before goes too.
    bool damaged(std::size_t at)
    {
        m_faultAt = at;
        if (m_strings != nullptr)
            m_strings->fault();
        if (m_out != nullptr && m_started)
            m_out->cutTo(m_previousStart);
        // Nothing of this table is open any more: a later end() has nothing to drop.
        m_phase = Phase::Header;
        m_have = 0;
        forgetMarks();
        return false;
    }
    // The marks point into the output as this reader left it. Once it stops, other records write
    // words over those places, and a mark kept would later cut the output inside one of them.
    void forgetMarks() noexcept { m_started = false; }
    WordWriter* m_out;
    StringCollector* m_strings;
    Phase m_phase = Phase::Header;
    unsigned char m_header[9] = {};
    unsigned m_have = 0;
    unsigned m_need = 3;
    std::uint32_t m_chars = 0;
    std::uint32_t m_skip = 0;
    bool m_wide = false;
    char16_t m_high = 0;
    WordWriter::Mark m_start;         // where the output stood when this string began
    WordWriter::Mark m_previousStart; // and when the one before it began
    bool m_started = false;
    bool m_trial = false;
    bool m_dropFirst = false;
    std::size_t m_faultAt = 0;
    int m_completed = 0;
};

// A sheet name (8-bit count) or a label cell (16-bit count) at `at` in a record's body: count,
// option byte, characters, read with the table's checks. Its words go to out, the whole string
// to strings; false when it does not parse.
bool PlainString(const unsigned char* body, std::size_t size, std::size_t at, bool shortCount,
                 WordWriter* out, StringCollector* strings);

} // namespace cindervale::unpack::xls
