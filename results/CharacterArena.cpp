#include "CharacterArena.h"

#include "Failure.h"

#include <algorithm>
#include <bit>
#include <new>

namespace cindervale::results {

namespace {
constexpr std::uint64_t kPositionLimit = std::uint64_t(1) << CharacterArena::kPositionBits;

// The slot and block tables hold one entry per chunk, so doubling them costs next to nothing;
// reserving ahead keeps the later push_back calls from throwing.
template <class Vector> void MakeRoom(Vector& vector, std::size_t extra)
{
    if (vector.size() + extra > vector.capacity())
        vector.reserve(std::max(vector.size() + extra, vector.capacity() * 2));
}

} // namespace

CharacterArena::CharacterArena(std::size_t chunkBytes)
    : m_chunkBytes(std::bit_ceil(chunkBytes < 64 ? std::size_t(64) : chunkBytes))
{
    m_shift = std::countr_zero(m_chunkBytes);
    m_mask = m_chunkBytes - 1;
    // Starting a fresh chunk wastes the old one's tail, so only texts that waste little go there.
    m_largeThreshold = m_chunkBytes / 64;
}

std::uint64_t CharacterArena::reserve(std::size_t size)
{
    // Even an empty text gets a real position, so readers may always look at its bytes.
    if (size == 0 && m_haveChunk)
        return (std::uint64_t(m_currentSlot) << m_shift) + m_currentUsed;

    if (size > m_largeThreshold)
        return addBlock(platform::MemoryBlock::Heap(size + kReadSlack), size + kReadSlack);

    if (!m_haveChunk || m_currentUsed + size > m_chunkBytes - kReadSlack)
        startChunk();
    return (std::uint64_t(m_currentSlot) << m_shift) + m_currentUsed;
}

std::uint64_t CharacterArena::adopt(platform::MemoryBlock block, std::size_t size)
{
    return addBlock(std::move(block), size + kReadSlack);
}

std::uint64_t CharacterArena::addBlock(platform::MemoryBlock block, std::size_t size)
{
    const std::size_t slots = (size + m_chunkBytes - 1) / m_chunkBytes;
    if ((std::uint64_t(m_slots.size()) + slots) << m_shift > kPositionLimit)
        throw MakeFailure(kOutOfMemory);
    MakeRoom(m_slots, slots);
    MakeRoom(m_blocks, 1);
    const std::size_t first = m_slots.size();
    for (std::size_t i = 0; i < slots; ++i)
        m_slots.push_back(reinterpret_cast<char*>(block.data()) + i * m_chunkBytes);
    m_capacity += block.size();
    m_blocks.push_back(std::move(block));
    return std::uint64_t(first) << m_shift;
}

std::uint64_t CharacterArena::reserveSpan(std::size_t minimum, std::size_t wanted, std::size_t& granted)
{
    if (!m_haveChunk || m_currentUsed + minimum > m_chunkBytes - kReadSlack)
        startChunk();
    granted = std::min(wanted, m_chunkBytes - kReadSlack - m_currentUsed);
    return (std::uint64_t(m_currentSlot) << m_shift) + m_currentUsed;
}

void CharacterArena::startChunk()
{
    if ((std::uint64_t(m_slots.size()) + 1) << m_shift > kPositionLimit)
        throw MakeFailure(kOutOfMemory);
    MakeRoom(m_slots, 1);
    MakeRoom(m_blocks, 1);
    // A chunk of the default size gets pages of its own; small test chunks come from the heap.
    platform::MemoryBlock chunk = platform::MemoryBlock::Large(m_chunkBytes);
    m_slots.push_back(reinterpret_cast<char*>(chunk.data()));
    m_capacity += chunk.size();
    m_blocks.push_back(std::move(chunk));
    m_currentSlot = m_slots.size() - 1;
    m_currentUsed = 0;
    m_haveChunk = true;
}

void CharacterArena::commit(std::uint64_t position, std::size_t size) noexcept
{
    // Only the current chunk's fill moves; a large block is full from the start.
    if (size != 0 && m_haveChunk && (position >> m_shift) == m_currentSlot)
        m_currentUsed = (position & m_mask) + size;
}

void CharacterArena::clear() noexcept
{
    std::vector<char*>().swap(m_slots);
    decltype(m_blocks)().swap(m_blocks);
    m_currentSlot = 0;
    m_currentUsed = 0;
    m_haveChunk = false;
    m_capacity = 0;
}

} // namespace cindervale::results
