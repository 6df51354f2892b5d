/*
 * Sieves a file fed in pieces into the same buffer that receives its words, using the kernel
 * chosen once at construction, while SievePiece drops the mark and carries an odd byte across
 * piece boundaries.
 */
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
    SievePiece(m_state, m_chunk, m_layout, count, m_skip, m_pending);
}

SievedWords WordSieve::finish() noexcept
{
    return kernel::Finish(m_state);
}

void SievePiece(SieveState& state, kernel::ChunkFunction chunk, TextLayout layout, std::size_t count,
                std::size_t& skip, std::size_t& pending) noexcept
{
    unsigned char* in = state.out + state.length;
    std::size_t available = pending + count;
    // A piece shorter than the mark leaves the rest for later pieces: with skip 2 and a first
    // piece of 1 byte, skip becomes 1.
    const std::size_t skipped = std::min(skip, available);
    in += skipped;
    available -= skipped;
    skip -= skipped;
    if (layout == TextLayout::Ansi) {
        chunk(state, in, available, layout);
        pending = 0;
        return;
    }
    const std::size_t units = available / 2;
    chunk(state, in, units, layout);
    // With 7 bytes available, 3 units are sieved and the seventh byte waits for the next piece.
    pending = available % 2;
    if (pending != 0)
        state.out[state.length] = in[2 * units];
}

} // namespace cindervale
