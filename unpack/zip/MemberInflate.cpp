/*
 * Inflates a zip member's raw deflate data one zlib call at a time, counting inflated bytes plus
 * compressed bytes read against a work allowance and keeping a running CRC of the output. make
 * runs one call into a slot's buffer. next either makes that step on the caller's thread in slot 0
 * or takes it from an eight-slot ring that produce fills on its own thread. m_made and m_released,
 * under m_mutex, keep the producer from overwriting a step the reader still holds.
 */
#include "MemberInflate.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace cindervale::unpack {

namespace {

// Compressed bytes go to zlib in pieces of at most this size, so that the work between two looks
// at the bound stays small whatever the data inflates to.
constexpr std::size_t kInputPiece = std::size_t{1} << 20;

} // namespace

MemberInflate::MemberInflate(std::span<const unsigned char> data, std::uint64_t left, bool ahead)
    : m_data(data), m_left(left), m_crc(static_cast<std::uint32_t>(crc32(0, nullptr, 0)))
{
    // -15 selects raw deflate without a zlib header, which is how zip members store their data.
    if (inflateInit2(&m_stream, -15) != Z_OK)
        throw std::bad_alloc();
    try {
        for (Slot& slot : m_slots) {
            slot.buffer.reset(new unsigned char[kPiece]);
            // Without a thread only slot 0 is ever used, so one buffer suffices.
            if (!ahead)
                break;
        }
        if (ahead) {
            m_thread = std::thread([this] { produce(); });
            m_ahead = true;
        }
    } catch (const std::system_error&) {
        // No thread to be had: the steps are made as they are taken.
    } catch (...) {
        // A throwing constructor runs no destructor, so the stream is ended here before
        // rethrowing.
        inflateEnd(&m_stream);
        throw;
    }
}

MemberInflate::~MemberInflate()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // This comes after the join because the producer may still be inside inflate on m_stream.
    inflateEnd(&m_stream);
}

bool MemberInflate::Ends(const InflateStep& step) noexcept
{
    return step.boundSpent || step.exhausted || (step.result != Z_OK && step.result != Z_BUF_ERROR);
}

void MemberInflate::make(Slot& slot)
{
    InflateStep& step = slot.step;
    step = InflateStep();
    step.bytes = slot.buffer.get();
    if (m_left == 0) {
        step.boundSpent = true;
        step.totalIn = m_stream.total_in;
        step.crc = m_crc;
        return;
    }
    // Input is handed over at most kInputPiece and at most m_left bytes at a time.
    if (m_stream.avail_in == 0 && m_offered < m_data.size()) {
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>({m_data.size() - m_offered, kInputPiece, m_left}));
        m_stream.next_in = const_cast<Bytef*>(m_data.data() + m_offered);
        m_stream.avail_in = static_cast<uInt>(take);
        m_offered += take;
    }
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, m_left));
    const uInt before = m_stream.avail_in;
    m_stream.next_out = slot.buffer.get();
    m_stream.avail_out = static_cast<uInt>(room);
    step.result = inflate(&m_stream, Z_NO_FLUSH);
    step.produced = room - m_stream.avail_out;
    step.work = step.produced + (before - m_stream.avail_in);
    // For example, with m_left 100 the room is 100; reading 30 bytes and producing 70 gives work
    // 100 and m_left 0, so the next make reports boundSpent without calling inflate.
    m_left = m_left > step.work ? m_left - step.work : 0;
    if (step.produced > 0)
        m_crc = static_cast<std::uint32_t>(crc32(m_crc, slot.buffer.get(), static_cast<uInt>(step.produced)));
    step.crc = m_crc;
    step.totalIn = m_stream.total_in;
    step.exhausted = m_stream.avail_in == 0 && m_offered == m_data.size() && step.produced == 0;
}

void MemberInflate::produce()
{
    for (;;) {
        std::size_t made = 0;
        {
            std::unique_lock lock(m_mutex);
            // The producer waits while eight steps are made but not yet released by the reader.
            m_changed.wait(lock, [this] { return m_cancelled || m_made - m_released < kSlots; });
            if (m_cancelled)
                return;
            made = m_made;
        }
        // The slot is out of the reader's hands until the step is counted as made.
        Slot& slot = m_slots[made % kSlots];
        make(slot);
        {
            const std::lock_guard lock(m_mutex);
            ++m_made;
        }
        m_changed.notify_all();
        if (Ends(slot.step))
            return;
    }
}

const InflateStep& MemberInflate::next()
{
    if (!m_ahead) {
        make(m_slots[0]);
        ++m_taken;
        return m_slots[0].step;
    }
    std::unique_lock lock(m_mutex);
    // Taking a step releases the one returned before, whose bytes were valid until this call.
    m_released = m_taken;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_made > m_taken; });
    return m_slots[m_taken++ % kSlots].step;
}

} // namespace cindervale::unpack
