#include "RecordWalker.h"

#include "BiffRecords.h"
#include "RecordFlow.h"

namespace cindervale::unpack::xls {

namespace {

// Records in a row that must parse for damage to count as left behind.
constexpr int kCleanRun = 3;

} // namespace

bool RecordWalker::header(std::uint64_t pos, std::uint16_t& id, std::uint16_t& size) const noexcept
{
    unsigned char bytes[4];
    if (m_stream.read(pos, bytes, 4) != 4)
        return false;
    id = Le16(bytes);
    size = Le16(bytes + 2);
    return true;
}

bool RecordWalker::cleanAt(std::uint64_t pos) const noexcept
{
    const std::uint64_t end = m_stream.pieceEnd(pos);
    for (int i = 0; i < kCleanRun; ++i) {
        std::uint16_t id = 0;
        std::uint16_t size = 0;
        if (pos + 4 > end || !header(pos, id, size))
            return i > 0 && pos == end; // the run may end with the stream or its piece
        if (!IsKnownId(id) || size > kMaxRecord)
            return false;
        if (pos + 4 + size > end) // a record that runs on into a sector not known to follow
            return i > 0 && end < m_stream.size();
        pos += 4 + size;
    }
    return true;
}

bool RecordWalker::chainsOn(std::uint64_t pos) const noexcept
{
    // A record no list holds is taken by its length where known records follow it, as readers
    // must step over a writer's own records; junk read as a header lands on a record boundary
    // too seldom for that. Other unlisted records among them are stepped over the same way.
    const std::uint64_t end = m_stream.pieceEnd(pos);
    int known = 0;
    for (int step = 0; step < 2 * kCleanRun && known < kCleanRun; ++step) {
        std::uint16_t id = 0;
        std::uint16_t size = 0;
        if (pos + 4 > end || !header(pos, id, size))
            return known > 0 && pos == end;
        if (!IsPossibleId(id) || size > kMaxRecord || pos + 4 + size > end)
            return false;
        known += IsKnownId(id) ? 1 : 0;
        pos += 4 + size;
    }
    return known == kCleanRun;
}

std::uint64_t RecordWalker::resync(std::uint64_t from)
{
    for (std::uint64_t pos = from; pos + 4 <= m_stream.size(); ++pos) {
        if (cleanAt(pos))
            return pos;
        if (!m_meter.pace(1))
            break;
    }
    return m_stream.size();
}

bool RecordWalker::run()
{
    static_assert(sizeof(m_body) == kMaxRecord);
    // The workbook begins with its first BOF record.
    std::uint64_t pos = FindBof(m_stream, m_meter);
    if (pos >= m_stream.size())
        return false;
    std::uint64_t pieceEnd = m_stream.pieceEnd(pos);
    while (pos + 4 <= m_stream.size()) {
        std::uint16_t id = 0;
        std::uint16_t size = 0;
        header(pos, id, size);
        if (!m_meter.pace(4 + std::uint64_t{size}))
            break;
        const std::uint64_t end = m_stream.pieceEnd(pos);
        if (m_stream.pieced() && end != pieceEnd) {
            pieceEnd = end;
            m_handler.pieceStart(pos);
        }
        if (pos + 4 > end || size > kMaxRecord ||
            (!IsKnownId(id) && !(IsPossibleId(id) && pos + 4 + size <= end && chainsOn(pos + 4 + size)))) {
            // Damage: what was being read cannot be trusted past here.
            const std::uint64_t damaged = pos;
            pos = resync(pos + 1);
            m_handler.damage(damaged, pos);
            pieceEnd = m_stream.pieceEnd(pos);
            continue;
        }
        if (m_stream.pieced() && pos + 4 + size > end) {
            // The record runs on into a sector that nothing says follows: what lies in this
            // piece is read as a record cut short, and the next piece is read as after damage.
            const std::size_t got =
                m_stream.read(pos + 4, m_body.data(), static_cast<std::size_t>(end - pos - 4));
            m_handler.record(pos, id, m_body.data(), got, false);
            pos = resync(end);
            m_handler.pieceCut(end, pos);
            pieceEnd = m_stream.pieceEnd(pos);
            continue;
        }
        const std::size_t got = m_stream.read(pos + 4, m_body.data(), size);
        m_handler.record(pos, id, m_body.data(), got, got == size);
        pos += 4 + size;
    }
    m_handler.finish();
    return true;
}

} // namespace cindervale::unpack::xls
