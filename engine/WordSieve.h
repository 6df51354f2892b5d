#pragma once

#include "WordKernel.h"

#include <cstddef>

namespace cindervale {

// The kernel fed a file piece by piece, each piece read straight into the buffer that ends up
// holding the words: right behind the words so far. The words then stay in the processor's
// cache between the read and the sieve, and only as much of the buffer is ever touched as the
// words need plus one piece.
class WordSieve
{
public:
    // buffer holds the whole file's size; layout is DetectLayout of the whole file.
    WordSieve(unsigned char* buffer, TextLayout layout) noexcept;

    // Where the next piece of the file goes. Room to the end of the buffer is at least the
    // bytes of the file not fed yet.
    unsigned char* nextInput() const noexcept { return m_state.out + m_state.length + m_pending; }

    // The next count bytes of the file have been put at nextInput(): sieves them.
    void feed(std::size_t count) noexcept;

    // The words, once every piece has been fed.
    SievedWords finish() noexcept;

private:
    SieveState m_state;
    TextLayout m_layout;
    kernel::ChunkFunction m_chunk;
    std::size_t m_skip;        // bytes of the mark still to drop
    std::size_t m_pending = 0; // the first byte of a 2-byte unit whose second has not come yet
};

// Sieves the next count bytes of a file, put right behind the words in state (after a pending
// odd byte): drops what is left of the mark (skip) and, for 2-byte text, keeps an odd last byte
// right behind the words, where the next piece joins it (pending). Both sieves feed through it.
void SievePiece(SieveState& state, kernel::ChunkFunction chunk, TextLayout layout, std::size_t count,
                std::size_t& skip, std::size_t& pending) noexcept;

} // namespace cindervale
