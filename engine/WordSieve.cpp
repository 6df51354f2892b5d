#include "WordSieve.h"

#include <algorithm>

namespace cindervale {

WordSieve::WordSieve(unsigned char* buffer, TextLayout layout) noexcept
    : m_layout(layout), m_chunk(kernel::BestChunk()), m_skip(layout == TextLayout::Ansi ? 0 : 2)
{
    m_state.out = buffer;
}

void WordSieve::feed(std::size_t count) noexcept
{
    unsigned char* in = m_state.out + m_state.length;
    std::size_t available = m_pending + count;
    const std::size_t skipped = std::min(m_skip, available);
    in += skipped;
    available -= skipped;
    m_skip -= skipped;
    if (m_layout == TextLayout::Ansi) {
        m_chunk(m_state, in, available, m_layout);
        m_pending = 0;
        return;
    }
    const std::size_t units = available / 2;
    m_chunk(m_state, in, units, m_layout);
    m_pending = available % 2;
    if (m_pending != 0) // keep the odd byte right behind the words, where the next piece joins it
        m_state.out[m_state.length] = in[2 * units];
}

SievedWords WordSieve::finish() noexcept
{
    return kernel::Finish(m_state);
}

} // namespace cindervale
