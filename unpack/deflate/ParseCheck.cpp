#include "ParseCheck.h"

#include <algorithm>
#include <functional>

namespace cindervale::unpack {

namespace {

// zlib's matcher: a back-reference reaches this far at most, and a 3-byte match this far.
constexpr std::uint64_t kMaxDistance = 32768 - 262;
constexpr std::uint64_t kTooFar = 4096;
// Places of the chain walked for a closer match, and for a match that a literal passed over:
// zlib walks at least 32 places before it gives up on a longer match.
constexpr unsigned kCloserWalk = 256;
constexpr unsigned kLazyWalk = 32;
// Literals before a copy checked against it.
constexpr std::size_t kLongestRun = 16;

} // namespace

ParseCheck::ParseCheck(std::uint64_t start, std::span<const unsigned char> bytes,
                       std::span<const unsigned char> known)
{
    const std::size_t size = std::min(bytes.size(), known.size());
    const std::size_t skip = size > kRing ? size - kRing : 0;
    m_written = m_inserted = m_origin = start + skip;
    for (std::size_t i = skip; i < size; ++i)
        put(start + i, bytes[i], known[i] != 0 ? kAlways : 0);
}

const ParseCheck::Symbol& ParseCheck::remembered(std::uint64_t k) const noexcept
{
    const std::uint64_t oldest = m_symbol > kSymbols ? m_symbol - kSymbols + 1 : 1;
    return m_symbols[static_cast<std::size_t>(std::max(k, oldest) % kSymbols)];
}

std::uint64_t ParseCheck::begin(std::uint64_t bit, std::uint64_t position)
{
    const std::uint64_t symbol = ++m_symbol;
    m_symbols[static_cast<std::size_t>(symbol % kSymbols)] = {bit, position};
    // Bytes between the last output and this one (a restart placed on) are not known.
    if (position > m_written + kRing)
        m_written = position - kRing;
    while (m_written < position)
        put(m_written, 0, 0);
    return symbol;
}

void ParseCheck::put(std::uint64_t position, unsigned char byte, std::uint64_t source) noexcept
{
    const std::size_t slot = static_cast<std::size_t>(position % kRing);
    m_bytes[slot] = byte;
    m_cells[slot] = {position, kNowhere, source, kAlways, kAlways};
    m_written = position + 1;
}

void ParseCheck::putCopy(std::uint64_t position, std::uint64_t from, std::uint64_t symbol) noexcept
{
    const std::size_t slot = static_cast<std::size_t>(position % kRing);
    const std::size_t source = static_cast<std::size_t>(from % kRing);
    m_bytes[slot] = m_bytes[source];
    Cell cell = m_cells[source];
    cell.carried = std::min(cell.carried, symbol);
    cell.from = from;
    cell.by = symbol;
    m_cells[slot] = cell;
    m_written = position + 1;
}

unsigned ParseCheck::hashAt(std::uint64_t position) const noexcept
{
    // zlib's own hash of three bytes (15 bits, as its default memory level has), so that the
    // chains hold the places its chains held, in the same order.
    const unsigned a = m_bytes[position % kRing];
    const unsigned b = m_bytes[(position + 1) % kRing];
    const unsigned c = m_bytes[(position + 2) % kRing];
    return ((a << 10) ^ (b << 5) ^ c) & (kChain - 1);
}

void ParseCheck::insertUpTo(std::uint64_t end) noexcept
{
    m_inserted = std::max({m_inserted, m_origin, m_written > kRing / 2 ? m_written - kRing / 2 : 0});
    for (; m_inserted < end && m_inserted + 3 <= m_written; ++m_inserted) {
        const unsigned hash = hashAt(m_inserted);
        m_prev[m_inserted % kChain] = m_head[hash];
        m_head[hash] = m_inserted + 1;
        const std::uint64_t reach = chainReach(m_inserted);
        const std::size_t slot = static_cast<std::size_t>(m_inserted % kRing);
        m_windowReach[slot] = reach;
        std::uint64_t& block = m_blockReach[slot / kBlock];
        block = slot % kBlock == 0 ? reach : std::min(block, reach);
    }
}

std::uint64_t ParseCheck::equalReach(std::uint64_t a, std::uint64_t b) const noexcept
{
    const Cell& x = m_cells[a % kRing];
    const Cell& y = m_cells[b % kRing];
    // One copied from the other, or both from one place: equal whatever the byte is, as long as
    // those copies were as written.
    if (y.from == a)
        return y.by;
    if (x.from == b)
        return x.by;
    if (x.from == y.from && x.from != kNowhere)
        return std::min(x.by, y.by);
    if (x.origin == y.origin)
        return std::min(x.carried, y.carried);
    if (m_bytes[a % kRing] != m_bytes[b % kRing])
        return 0;
    return std::min({x.carried, y.carried, x.source, y.source});
}

std::uint64_t ParseCheck::matchReach(std::uint64_t a, std::uint64_t b, std::uint32_t length) noexcept
{
    std::uint64_t reach = kAlways;
    for (std::uint32_t i = 0; i < length && reach > 0; ++i) {
        ++m_work;
        reach = std::min(reach, equalReach(a + i, b + i));
    }
    return reach;
}

std::uint64_t ParseCheck::chainReach(std::uint64_t place) const noexcept
{
    std::uint64_t reach = kAlways;
    for (std::uint64_t i = 0; i < 3; ++i) {
        const Cell& cell = m_cells[(place + i) % kRing];
        reach = std::min({reach, cell.source, cell.carried});
    }
    return reach;
}

std::uint64_t ParseCheck::windowReach(std::uint64_t from, std::uint64_t to) const noexcept
{
    // Whole blocks where the range covers them, single places at its ends.
    std::uint64_t reach = kAlways;
    std::uint64_t p = from;
    for (; p < to && p % kBlock != 0; ++p)
        reach = std::min(reach, m_windowReach[p % kRing]);
    for (; p + kBlock <= to; p += kBlock)
        reach = std::min(reach, m_blockReach[(p % kRing) / kBlock]);
    for (; p < to; ++p)
        reach = std::min(reach, m_windowReach[p % kRing]);
    return reach;
}

std::uint64_t ParseCheck::nearestBefore(std::uint64_t k) const noexcept
{
    std::uint64_t most = 0;
    for (const auto& [at, value] : m_nearestRise) {
        if (at >= k)
            break;
        most = value;
    }
    return most;
}

template <typename Visit>
void ParseCheck::walk(std::uint64_t at, std::uint64_t limit, unsigned most, Visit&& visit)
{
    // The places in the chain of at, nearest first, up to most of them and no farther than limit.
    std::uint64_t next = m_head[hashAt(at)];
    for (unsigned n = 0; n < most && next != 0; ++n) {
        ++m_work;
        const std::uint64_t place = next - 1;
        if (place >= at || at - place > limit || place < m_origin)
            return;
        visit(place);
        const std::uint64_t before = m_prev[place % kChain];
        if (before >= next)
            return; // overwritten by a later place
        next = before;
    }
}

void ParseCheck::note(Rule rule, std::uint64_t reach)
{
    if (!m_enabled[rule] || reach == 0)
        return;
    ++m_counts[rule];
    m_breaks.push_back({rule, m_symbol, std::min(reach, m_symbol)});
}

void ParseCheck::literal(std::uint64_t bit, std::uint64_t position, unsigned char byte)
{
    const std::uint64_t symbol = begin(bit, position);
    put(position, byte, symbol);
    if (m_last == Last::Copy && m_lastPosition + m_lastLength == position && m_lastLength < 258 &&
        position - m_lastDistance >= m_origin)
        note(Longer, std::min(symbol - 1, equalReach(position - m_lastDistance, position)));
    if (m_last != Last::Literal)
        m_run.clear();
    if (m_run.size() == kLongestRun)
        m_run.erase(m_run.begin());
    m_run.push_back(position);
    m_last = Last::Literal;
    m_lastPosition = position;
}

void ParseCheck::stored(std::uint64_t bit, std::uint64_t position, unsigned char byte)
{
    put(position, byte, begin(bit, position));
    m_run.clear();
    m_last = Last::None;
}

void ParseCheck::blockEnd()
{
    m_run.clear();
    m_last = Last::None;
}

void ParseCheck::checkLiteralsBefore(std::uint64_t position, std::uint32_t length, std::uint64_t symbol)
{
    // Each literal was written only because the match one byte on was longer, so the match at
    // each must be shorter than the copy by at least the literals between them.
    const std::size_t run = m_run.size();
    for (std::size_t i = 0; i < run; ++i) {
        const std::uint64_t at = m_run[i];
        if (at < m_origin || at + (run - i) != position)
            continue;
        const std::uint64_t longest = std::uint64_t{length} - (run - i); // the most its match may be
        const auto need = static_cast<std::uint32_t>(std::max<std::uint64_t>(3, longest + 1));
        insertUpTo(at);
        std::uint64_t reach = 0;
        // The writer walked its chain at least this far only where every place in between is in
        // the chain the claim knows it in: a place whose bytes are not known may have been one
        // more in the way.
        walk(at, need == 3 ? kTooFar : kMaxDistance, kLazyWalk, [&](std::uint64_t place) {
            const std::uint64_t match = matchReach(place, at, need);
            if (match > reach)
                reach = std::min(match, windowReach(place + 1, at));
        });
        if (reach > 0)
            note(Lazy, std::min(reach, symbol - (run - i)));
    }
    m_run.clear();
}

void ParseCheck::copy(std::uint64_t bit, std::uint64_t position, std::uint32_t length, std::uint32_t distance)
{
    const std::uint64_t symbol = begin(bit, position);
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint64_t at = position + i;
        if (at < m_origin + distance)
            put(at, 0, 0);
        else
            putCopy(at, at - distance, symbol);
    }
    m_work += length;

    if (m_last == Last::Copy && m_lastPosition + m_lastLength == position && m_lastLength < 258 &&
        position - m_lastDistance >= m_origin)
        note(Longer, std::min(symbol - 1, equalReach(position - m_lastDistance, position)));
    if (length == 3 && distance > kTooFar)
        note(TooFar, symbol);
    if (m_last == Last::Literal)
        checkLiteralsBefore(position, length, symbol);
    m_run.clear();

    insertUpTo(position);
    // The places nearer than the source that share its chain: one with as long a match would
    // have been taken, and the writer gives up after so many of them.
    std::uint64_t reach = 0;
    m_nearer.clear();
    walk(position, distance - 1, std::max<unsigned>(kCloserWalk, m_chainLimit), [&](std::uint64_t place) {
        reach = std::max(reach, std::min(symbol, matchReach(place, position, length)));
        m_nearer.push_back(std::min(chainReach(place), chainReach(position)));
    });
    if (reach > 0)
        note(Closer, reach);
    if (m_nearer.size() > m_nearest) {
        m_nearest = m_nearer.size();
        m_nearestRise.emplace_back(symbol, m_nearest);
    }
    if (m_chainLimit > 0 && m_nearer.size() >= m_chainLimit) {
        std::nth_element(m_nearer.begin(), m_nearer.begin() + (m_chainLimit - 1), m_nearer.end(),
                         std::greater<>());
        note(Reach, std::min(symbol, m_nearer[m_chainLimit - 1]));
    }
    insertUpTo(position + length);

    m_last = Last::Copy;
    m_lastPosition = position;
    m_lastLength = length;
    m_lastDistance = distance;
}

} // namespace cindervale::unpack
