#pragma once

#include <zlib.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace cindervale::unpack {

// One call of zlib's inflate on a member's data, and where the stream stood after it.
struct InflateStep
{
    const unsigned char* bytes = nullptr;
    std::size_t produced = 0; // bytes inflated
    std::uint64_t work = 0;   // bytes inflated and compressed bytes read: what the bound counts
    int result = Z_OK;
    std::uint64_t totalIn = 0; // compressed bytes read so far
    std::uint32_t crc = 0;     // of every byte inflated so far
    bool boundSpent = false;   // nothing was inflated: the bound allowed no more
    bool exhausted = false;    // the data ran out and nothing more came
};

// Inflates a member's raw deflate data step by step, within the work the bound still allows
// when it starts; the reader spends each step's work on the meter as it takes the step, so the
// meter stands where it would had it been asked before each step. With ahead, the steps are made
// on a thread of their own, a few pieces before the reader takes them: on a large part inflating
// then costs the reader nothing but the hand-over, and the steps, and what is made of them, are
// the same.
class MemberInflate
{
public:
    // Inflated bytes come in pieces of at most this size: the part is never held whole.
    static constexpr std::size_t kPiece = std::size_t{64} << 10;

    // Throws std::bad_alloc when zlib cannot start.
    MemberInflate(std::span<const unsigned char> data, std::uint64_t left, bool ahead);
    ~MemberInflate();
    MemberInflate(const MemberInflate&) = delete;
    MemberInflate& operator=(const MemberInflate&) = delete;

    // The next step; its bytes stay valid until the next call. Not called again after a step
    // that ended the data (its result is not Z_OK or Z_BUF_ERROR, or boundSpent, or exhausted).
    const InflateStep& next();

private:
    static constexpr std::size_t kSlots = 8;
    struct Slot
    {
        std::unique_ptr<unsigned char[]> buffer;
        InflateStep step;
    };

    void make(Slot& slot);
    static bool Ends(const InflateStep& step) noexcept;
    void produce();

    z_stream m_stream{};
    std::span<const unsigned char> m_data;
    std::size_t m_offered = 0; // compressed bytes handed to zlib
    std::uint64_t m_left = 0;
    std::uint32_t m_crc = 0;

    std::array<Slot, kSlots> m_slots;
    std::size_t m_taken = 0; // steps the reader took
    bool m_ahead = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_made = 0;     // steps made, under m_mutex when ahead
    std::size_t m_released = 0; // steps the reader is done with, under m_mutex
    bool m_cancelled = false;
    std::thread m_thread;
};

} // namespace cindervale::unpack
