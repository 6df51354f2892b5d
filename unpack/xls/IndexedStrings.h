#pragma once

#include "TextCollector.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cindervale::unpack::xls {

// The strings of a damaged shared-string table that its EXTSST index leads back to. EXTSST says,
// for every bucket of N strings, where the bucket's first string starts in the stream and in its
// record. The records are read again from the table's first string, which lets a reading that
// was held back with damage go as far as the records go; past damage, from a bucket start after
// it: a run of strings counts only where it parses as the table's strings, meets every later
// bucket start exactly where the index says after exactly N strings each, and ends with the
// table after exactly the strings its header counts, so each string's index is known exactly. A
// run that breaks or misses a start is dropped, and the next start after the last one it met is
// tried.
class IndexedStrings
{
public:
    // Every record of the workbook stream, in the order of the walk, as it comes (before any is
    // held back): the table's records are kept, then its index is read.
    void record(std::uint64_t pos, std::uint16_t id, const unsigned char* body, std::size_t size, bool whole);
    // The walk broke: no record after this follows on from the one before.
    void broken() noexcept { m_afterBreak = true; }

    // Reads the strings again: from the table's first string, then from the first bucket start
    // whose string's index is `from` or more (and past that run) that leads to the table's end;
    // the records kept are let go.
    void resume(std::uint32_t from, EightBit mode);
    // The string of that index, as the run read it; nullptr when the run does not hold it.
    const TextCollector::Entry* find(std::uint32_t index) const;

private:
    struct Piece
    {
        std::uint64_t pos; // of the record's header
        std::vector<unsigned char> body;
        bool whole;
        bool afterBreak; // the walk broke just before it
        std::uint64_t end() const { return pos + 4 + body.size(); }
        bool follows(const Piece& before) const { return !afterBreak && before.whole && before.end() == pos; }
    };
    struct Run
    {
        std::vector<TextCollector::Entry> strings; // known, from the run's first
        std::uint32_t lastBucket = 0;              // the last bucket start it met
        bool toEnd = false;                        // it ended with the table, after the table's count
    };

    Run read(std::uint32_t bucket, EightBit mode) const;

    enum class State : unsigned char
    {
        Before,
        Table,
        After,
    };
    State m_state = State::Before;
    bool m_afterBreak = false;
    std::vector<Piece> m_pieces;
    std::optional<std::uint64_t> m_end; // where the record right after the table's last starts
    std::uint32_t m_unique = 0;         // the table's count of strings
    std::uint16_t m_bucket = 0;         // strings a bucket
    std::vector<std::pair<std::uint32_t, std::uint16_t>> m_starts;       // by bucket: stream position, offset
    std::vector<std::pair<std::uint32_t, TextCollector::Entry>> m_found; // by index
};

} // namespace cindervale::unpack::xls
