#include "IndexedStrings.h"

#include "BiffRecords.h"

#include <algorithm>
#include <optional>

namespace cindervale::unpack::xls {

namespace {

// Where the table's first string starts in its SST record: after the header and the two counts.
constexpr std::uint16_t kFirstString = 12;
// Junk that begins in the characters of the string before a bucket start and runs on over it
// leaves a run meeting that start exactly, then breaking soon after: a start met vouches for the
// strings before it once the run goes on past it through this many whole strings (or to the next
// start).
constexpr std::size_t kStringsPastStart = 8;

// Takes the strings of one run and holds them against the index as they begin: the string that
// begins a bucket must begin where the index says, and no string short of that count may begin
// at or past that place.
class RunCheck final : public StringCollector
{
public:
    RunCheck(const std::vector<std::pair<std::uint32_t, std::uint16_t>>& starts, std::uint16_t bucket,
             std::uint32_t unique, std::uint32_t first, EightBit mode)
        : m_starts(starts), m_bucket(bucket), m_unique(unique), m_first(first)
    {
        text.mode = mode;
        text.oneEmptyAtMost = true;
        landed = first / bucket;
    }

    TextCollector text;
    bool failed = false;
    std::uint32_t landed = 0;  // the last bucket whose start the run met where the index says
    std::size_t passed = 0;    // the strings before a start met that the run went on past
    std::uint64_t recordPos{}; // of the header of the record being read

    void begin(std::size_t offset) override
    {
        if (failed)
            return;
        const std::uint64_t index = std::uint64_t{m_first} + text.entries.size();
        const std::uint64_t at = text.bodyPos + offset;
        const std::uint64_t bucket = index / m_bucket;
        if (index >= m_unique) {
            failed = true;
            return;
        }
        if (index % m_bucket == 0 && bucket < m_starts.size()) {
            if (m_starts[bucket].first != at || m_starts[bucket].second != at - recordPos) {
                failed = true;
                return;
            }
            landed = static_cast<std::uint32_t>(bucket);
            if (m_before)
                passed = *m_before;
            m_before = text.entries.size();
        } else if (bucket + 1 < m_starts.size() && at >= m_starts[bucket + 1].first) {
            failed = true; // the next bucket's start passed with strings of this one still to come
            return;
        }
        text.begin(offset);
    }
    void put(char32_t c, int byte) override
    {
        if (!failed)
            text.put(c, byte);
    }
    void complete() override
    {
        if (failed)
            return;
        text.complete();
        failed = text.faulted;
        if (m_before && text.entries.size() >= *m_before + kStringsPastStart) {
            passed = *m_before;
            m_before.reset();
        }
    }
    void fault() override { failed = true; }

private:
    const std::vector<std::pair<std::uint32_t, std::uint16_t>>& m_starts;
    std::uint16_t m_bucket;
    std::uint32_t m_unique;
    std::uint32_t m_first;
    std::optional<std::size_t>
        m_before; // the strings before the last start met, until the run goes on past it
};

} // namespace

void IndexedStrings::record(std::uint64_t pos, std::uint16_t id, const unsigned char* body, std::size_t size,
                            bool whole)
{
    const bool afterBreak = m_afterBreak;
    m_afterBreak = false;
    switch (m_state) {
    case State::Before:
        if (id == kSst && size >= 8) {
            m_unique = Le32(body + 4);
            m_pieces.push_back({pos, std::vector<unsigned char>(body, body + size), whole, false});
            m_state = State::Table;
        }
        return;
    case State::Table:
        // Past a break, CONTINUE records may still be the table's: their places tell.
        if (id == kContinue) {
            m_pieces.push_back({pos, std::vector<unsigned char>(body, body + size), whole, afterBreak});
            return;
        }
        if (!afterBreak && m_pieces.back().whole && m_pieces.back().end() == pos)
            m_end = pos;
        m_state = State::After;
        [[fallthrough]];
    case State::After:
        if (id == kExtSst && m_bucket == 0 && whole && size >= 2 && Le16(body) > 0) {
            m_bucket = Le16(body);
            for (std::size_t at = 2; at + 8 <= size; at += 8)
                m_starts.emplace_back(Le32(body + at), Le16(body + at + 4));
        }
        return;
    }
}

IndexedStrings::Run IndexedStrings::read(std::uint32_t bucket, EightBit mode) const
{
    Run run;
    run.lastBucket = bucket;
    const std::uint64_t start = m_starts[bucket].first;
    auto piece = std::find_if(m_pieces.begin(), m_pieces.end(),
                              [&](const Piece& p) { return p.pos + 4 <= start && start < p.end(); });
    if (piece == m_pieces.end())
        return run;
    RunCheck check(m_starts, m_bucket, m_unique, bucket * m_bucket, mode);
    SstParser parser(nullptr, &check);
    check.text.bodyPos = piece->pos + 4;
    check.recordPos = piece->pos;
    bool going = parser.feed(piece->body.data(), piece->body.size(),
                             static_cast<std::size_t>(start - piece->pos - 4), false, piece->whole);
    while (going && !check.failed && piece + 1 != m_pieces.end() && (piece + 1)->follows(*piece)) {
        ++piece;
        check.text.bodyPos = piece->pos + 4;
        check.recordPos = piece->pos;
        going = parser.feed(piece->body.data(), piece->body.size(), 0, true, piece->whole);
    }
    run.lastBucket = check.landed;
    if (going && !check.failed && parser.atStringStart() && piece + 1 == m_pieces.end() && m_end &&
        *m_end == piece->end() && std::uint64_t{bucket} * m_bucket + check.text.entries.size() == m_unique) {
        run.toEnd = true;
    } else if (bucket == 0) {
        // A run from the table's first string counts its strings from the start: they are
        // known up to the last bucket start it met and went on past.
        check.text.entries.resize(check.passed);
    } else {
        // Meeting every bucket start on the way says nothing of which string a start holds if
        // the index has its buckets numbered wrong; ending with the table after exactly the
        // strings its header counts does: each string's index is then its place counted back
        // from the end.
        check.text.entries.clear();
    }
    run.strings = std::move(check.text.entries);
    return run;
}

void IndexedStrings::resume(std::uint32_t from, EightBit mode)
{
    if (m_bucket == 0 || m_starts.empty() || m_pieces.empty()) {
        m_pieces = {};
        return;
    }
    std::uint64_t bucket = (std::uint64_t{from} + m_bucket - 1) / m_bucket;
    // The first bucket starts with the table's first string, where the format puts it; the
    // records kept may hold more of the table than the reading that was held back with damage.
    if (m_starts[0].first == m_pieces[0].pos + kFirstString && m_starts[0].second == kFirstString) {
        Run run = read(0, mode);
        for (std::size_t i = 0; i < run.strings.size(); ++i)
            m_found.emplace_back(static_cast<std::uint32_t>(i), std::move(run.strings[i]));
        bucket = run.toEnd ? m_starts.size() : std::max(bucket, std::uint64_t{run.lastBucket} + 1);
    }
    while (bucket < m_starts.size() && bucket * m_bucket < m_unique) {
        Run run = read(static_cast<std::uint32_t>(bucket), mode);
        if (run.toEnd) {
            for (std::size_t i = 0; i < run.strings.size(); ++i)
                m_found.emplace_back(static_cast<std::uint32_t>(bucket * m_bucket + i),
                                     std::move(run.strings[i]));
            break;
        }
        // Damage again: the next start after the last one the run met.
        bucket = std::uint64_t{run.lastBucket} + 1;
    }
    m_pieces = {};
}

const TextCollector::Entry* IndexedStrings::find(std::uint32_t index) const
{
    const auto found = std::lower_bound(m_found.begin(), m_found.end(), index,
                                        [](const auto& entry, std::uint32_t i) { return entry.first < i; });
    return found != m_found.end() && found->first == index ? &found->second : nullptr;
}

} // namespace cindervale::unpack::xls
