/*
 * The reading thread fills a ring of slots piece by piece, while next() and release() on the using
 * thread take them in the same order. One mutex guards the counts of pieces read and released.
 * m_filled wakes the user and m_freed wakes the reader. Each next() must be followed by release()
 * before the following next().
 */
#include "ReadAhead.h"

#include <algorithm>
#include <utility>

namespace cindervale {

ReadAhead::ReadAhead(std::uint64_t size, std::size_t piece, std::size_t slots, ReadSome readSome)
    : m_size(size), m_piece(std::max<std::size_t>(piece, 1)), m_slots(std::max<std::size_t>(slots, 1)),
      m_readSome(std::move(readSome)), m_room(new unsigned char[m_piece * m_slots]), m_counts(m_slots, 0),
      m_thread([this] { readAll(); })
{}

ReadAhead::~ReadAhead()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_freed.notify_one();
    m_thread.join();
}

void ReadAhead::readAll()
{
    std::uint64_t left = m_size;
    for (std::uint64_t k = 0; left > 0; ++k) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // With 3 slots, piece 3 waits until piece 0 is released (m_used ≥ 1) and then reuses
            // slot 0, so an unreleased piece is never overwritten.
            m_freed.wait(lock, [&] { return m_stop || k - m_used < m_slots; });
            if (m_stop)
                break;
        }
        const std::size_t slot = static_cast<std::size_t>(k % m_slots);
        std::size_t got = 0;
        std::exception_ptr failure;
        try {
            // The read runs outside the lock, so next() and release() are not held up by it.
            got = m_readSome(m_room.get() + slot * m_piece,
                             static_cast<std::size_t>(std::min<std::uint64_t>(left, m_piece)));
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_counts[slot] = got;
            m_failure = failure;
            ++m_read;
        }
        m_filled.notify_one();
        // A failed or empty piece is counted first, so next() reaches it only after every earlier
        // piece.
        if (failure || got == 0)
            break;
        left -= std::min<std::uint64_t>(got, left);
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_filled.notify_one();
}

std::span<const unsigned char> ReadAhead::next()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_filled.wait(lock, [&] { return m_read > m_used || m_ended; });
    if (m_read == m_used)
        return {}; // read to the end
    // Only the last piece read can carry a failure, so it is thrown just when that piece is due.
    if (m_read == m_used + 1 && m_failure)
        std::rethrow_exception(m_failure);
    const std::size_t slot = static_cast<std::size_t>(m_used % m_slots);
    return {m_room.get() + slot * m_piece, m_counts[slot]};
}

void ReadAhead::release()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_used;
    }
    m_freed.notify_one();
}

} // namespace cindervale
