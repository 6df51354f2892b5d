#pragma once

#include <cstdint>
#include <functional>

namespace cindervale::unpack {

// How much work unpacking one file may do, and whom it asks whether to go on. A unit of work is
// a byte inflated, a compressed byte read, a byte of a stored part, or a step of the search past
// damage (a symbol decoded or a byte copied).
struct UnpackBounds
{
    // Real XML parts inflate 10 to 30 times (a LibreOffice content.xml about 24 times); a whole
    // 99.8 MB .ods inflates to 2526 MB, 25.3 times. Twice that leaves the largest real workbooks
    // room for the search past damage as well, and keeps a zip bomb to a few dozen times its size.
    static constexpr std::uint64_t kWorkPerByte = 48;
    // A small workbook inflates more than a large one (its fixed parts, styles and themes, weigh
    // more): whatever its size, a file may do this much, a tenth of a second of inflating, far
    // more than any real workbook of a few hundred KB holds.
    static constexpr std::uint64_t kFloorWork = std::uint64_t{16} << 20;
    // The search past damage in one part may do at least this much, within what is left.
    static constexpr std::uint64_t kSearchFloorWork = std::uint64_t{1} << 20;

    // Work between two questions to goOn, at most: a few milliseconds.
    static constexpr std::uint64_t kAskEvery = std::uint64_t{1} << 16;
    // A deflated member of this many compressed bytes or more is inflated on a second thread, a
    // few pieces ahead of its reader: on a large part the two then take the time of the slower
    // one. Below it a thread's start costs more than it gives.
    static constexpr std::uint64_t kInflateAheadFrom = std::uint64_t{1} << 20;

    std::uint64_t workPerByte = kWorkPerByte;
    std::uint64_t floorWork = kFloorWork;
    std::uint64_t searchFloorWork = kSearchFloorWork;
    std::uint64_t askEvery = kAskEvery;
    std::uint64_t inflateAheadFrom = kInflateAheadFrom;
    // Past a hole in a deflated part, bytes that cannot be decoded are inferred from the part's own
    // text where the evidence is certain (HoleInference); off, only decoded bytes count.
    bool inferPastHoles = true;
    // Asked between pieces of work, never more than askEvery units of work apart; false stops
    // the unpacking.
    std::function<bool()> goOn;
};

// The work done while one file is unpacked, against its bound: workPerByte for each byte of the
// file, plus floorWork. Work the bound counts is spent; work that grows only with the file (finding
// headers, reading records) is only paced. Either asks goOn once askEvery units have passed since
// it last asked.
class WorkMeter
{
public:
    WorkMeter(std::uint64_t fileSize, UnpackBounds bounds);

    // Work the bound counts. False once the bound is spent or the unpacking was stopped.
    bool spend(std::uint64_t units)
    {
        m_used += units;
        return pace(units);
    }

    // Work the bound leaves alone. False once the unpacking was stopped.
    bool pace(std::uint64_t units)
    {
        m_work += units;
        m_sinceAsked += units;
        if (m_sinceAsked >= m_bounds.askEvery)
            ask();
        return !m_stopped;
    }

    // Work the bound still allows.
    std::uint64_t left() const noexcept { return m_used < m_limit ? m_limit - m_used : 0; }
    // No more work may be done: the bound is spent or the unpacking was stopped.
    bool done() const noexcept { return m_stopped || m_used >= m_limit; }
    bool stopped() const noexcept { return m_stopped; }
    // The work the bound counts, and all the work, spent or paced, done so far.
    std::uint64_t spent() const noexcept { return m_used; }
    std::uint64_t work() const noexcept { return m_work; }
    std::uint64_t limit() const noexcept { return m_limit; }
    const UnpackBounds& bounds() const noexcept { return m_bounds; }

private:
    void ask();

    UnpackBounds m_bounds;
    std::uint64_t m_limit = 0;
    std::uint64_t m_used = 0;
    std::uint64_t m_work = 0;
    std::uint64_t m_sinceAsked = 0;
    bool m_stopped = false;
};

} // namespace cindervale::unpack
