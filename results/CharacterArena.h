#pragma once

#include "MemoryBlock.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cindervale::results {

// Holds the characters of many short texts in fixed-size chunks, so a long list pays neither a
// heap block per text nor the slack of a doubling buffer. A text is found again by its position,
// a 40-bit number: chunk slot times chunk size plus the offset inside the chunk. A text too large
// for a chunk gets a block of its own that spans as many slots as it needs.
class CharacterArena
{
public:
    static constexpr int kPositionBits = 40;
    // Every allocation ends with this many spare bytes, so a short text may be copied with one
    // fixed-size move that reads past its end.
    static constexpr std::size_t kReadSlack = 16;

    // chunkBytes is rounded up to a power of two, at least 64; the last kReadSlack bytes of each
    // chunk are its slack.
    explicit CharacterArena(std::size_t chunkBytes = std::size_t(4) << 20);

    CharacterArena(const CharacterArena&) = delete;
    CharacterArena& operator=(const CharacterArena&) = delete;

    // Makes room for size bytes and returns their position; the bytes belong to no text until
    // commit(). Throws std::bad_alloc or Failure 7 when memory or positions run out; the arena
    // stays as it was apart from capacity.
    std::uint64_t reserve(std::size_t size);

    // Takes block as the storage of a run of texts that already sits at its start, size bytes of
    // them, and returns their position; the texts are taken (committed) at once. block must hold
    // size + kReadSlack bytes. Throws as reserve() does; block is then freed.
    std::uint64_t adopt(platform::MemoryBlock block, std::size_t size);

    // Room in the current chunk for a run of texts copied in one move: at least minimum bytes
    // (a fresh chunk when the current one has less) and at most wanted; sets granted to what was
    // given and returns its position. minimum must not exceed largeThreshold(). Throws as
    // reserve() does.
    std::uint64_t reserveSpan(std::size_t minimum, std::size_t wanted, std::size_t& granted);
    // Texts larger than this get a block of their own rather than a place in a chunk.
    std::size_t largeThreshold() const noexcept { return m_largeThreshold; }

    // Where the bytes at a position are (writable between reserve and commit).
    char* at(std::uint64_t position) noexcept { return m_slots[position >> m_shift] + (position & m_mask); }
    const char* at(std::uint64_t position) const noexcept
    {
        return m_slots[position >> m_shift] + (position & m_mask);
    }

    // What at() computes, for loops that keep it in registers.
    char* const* slotTable() const noexcept { return m_slots.data(); }
    int shift() const noexcept { return m_shift; }
    std::uint64_t mask() const noexcept { return m_mask; }

    // Marks the size bytes reserved at position as taken. Never fails.
    void commit(std::uint64_t position, std::size_t size) noexcept;

    // A text stored at a position.
    std::string_view view(std::uint64_t position, std::size_t size) const noexcept
    {
        return size == 0 ? std::string_view() : std::string_view(at(position), size);
    }

    // Bytes allocated for characters (used or not) and for the tables that find them.
    std::size_t memoryBytes() const noexcept
    {
        return m_capacity + m_slots.capacity() * sizeof(char*) + m_blocks.capacity() * sizeof(m_blocks[0]);
    }

    // Frees everything.
    void clear() noexcept;

private:
    void startChunk();
    std::uint64_t addBlock(platform::MemoryBlock block, std::size_t size);

    std::size_t m_chunkBytes;
    int m_shift = 0;
    std::uint64_t m_mask = 0;
    std::size_t m_largeThreshold = 0;

    std::vector<platform::MemoryBlock> m_blocks;
    std::vector<char*> m_slots; // start address of each slot
    std::size_t m_currentSlot = 0;
    std::size_t m_currentUsed = 0;
    bool m_haveChunk = false;
    std::size_t m_capacity = 0;
};

} // namespace cindervale::results
