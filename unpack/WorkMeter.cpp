/*
 * Works out the file's work bound, saturating rather than overflowing, and asks goOn whether to go
 * on; once stopped, it stays stopped.
 */
#include "WorkMeter.h"

#include <limits>
#include <utility>

namespace cindervale::unpack {

WorkMeter::WorkMeter(std::uint64_t fileSize, UnpackBounds bounds) : m_bounds(std::move(bounds))
{
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t perByte = m_bounds.workPerByte;
    // A product that would wrap is held at the largest value, as is the sum with floorWork below.
    const std::uint64_t scaled = perByte != 0 && fileSize > most / perByte ? most : fileSize * perByte;
    m_limit = scaled > most - m_bounds.floorWork ? most : scaled + m_bounds.floorWork;
}

void WorkMeter::ask()
{
    m_sinceAsked = 0;
    if (!m_stopped && m_bounds.goOn && !m_bounds.goOn())
        m_stopped = true;
}

} // namespace cindervale::unpack
