#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace cindervale {

// A source read on a second thread a few pieces ahead of the one using it, so that the copy out
// of the system's cache and the work on the pieces already read overlap. The pieces come in
// order, each at most piece bytes; readSome(dest, count) is called on the reading thread only,
// one call per piece, as a reading loop would call it: count is the piece or what is left of
// size, and a short answer of 0 (the source shrank) ends the reading. What readSome throws comes
// out of next() in the place of its piece, after every piece read before it.
class ReadAhead
{
public:
    using ReadSome = std::function<std::size_t(unsigned char* dest, std::size_t count)>;

    ReadAhead(std::uint64_t size, std::size_t piece, std::size_t slots, ReadSome readSome);
    // Stops the reading after the call to readSome under way, if any, and waits for it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next piece, waiting for it; empty once the source is read to its end or has shrunk.
    // Valid until release().
    std::span<const unsigned char> next();
    // The piece next() gave is used up: its room may take another.
    void release();

private:
    void readAll();

    const std::uint64_t m_size;
    const std::size_t m_piece;
    const std::size_t m_slots;
    const ReadSome m_readSome;
    std::unique_ptr<unsigned char[]> m_room;
    std::vector<std::size_t> m_counts; // bytes in each slot once filled
    std::exception_ptr m_failure;      // what the last piece's read threw

    std::mutex m_mutex;
    std::condition_variable m_filled;
    std::condition_variable m_freed;
    std::uint64_t m_read = 0; // pieces read (the last may be a failure or an empty end)
    std::uint64_t m_used = 0; // pieces released
    bool m_ended = false;     // no more pieces will come
    bool m_stop = false;

    std::thread m_thread; // last: started once everything above is ready
};

} // namespace cindervale
