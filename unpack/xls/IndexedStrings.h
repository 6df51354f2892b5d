#pragma once

#include "TextCollector.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cindervale::unpack::xls {

// The strings of a damaged shared-string table that its EXTSST index vouches for. EXTSST says,
// for every bucket of N strings, where the bucket's first string starts in the stream and in its
// record. Past damage the table is read again from each bucket start after it: a run of strings
// counts only where it parses as the table's strings and lands exactly on the next bucket start
// after exactly N strings (or, from the last bucket, on the table's end after exactly the number
// of strings its header gives), so each string's index is known exactly.
class IndexedStrings
{
public:
    // Every record of the workbook stream, in the order of the walk, as it comes (before any is
    // held back): the table's records are kept, then its index is read.
    void record(std::uint64_t pos, std::uint16_t id, const unsigned char* body, std::size_t size, bool whole);
    // The walk broke: no record after this follows on from the one before.
    void broken() noexcept { m_afterBreak = true; }

    // Reads the strings again from every bucket whose first string's index is `from` or more;
    // the records kept are let go.
    void resume(std::uint32_t from, EightBit mode);
    // The string of that index, as the runs read it; nullptr when no run vouches for it.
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
        std::vector<TextCollector::Entry> strings; // vouched for, from the run's first
        std::uint32_t lastBucket = 0;              // the last bucket start it landed on
        bool toEnd = false;                        // it read the table to its end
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
