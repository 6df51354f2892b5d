#include "OutputBuffer.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace cindervale::results {

namespace {

// The failure being handled, without letting a second failure escape a noexcept caller.
Failure CurrentFailureNoThrow() noexcept
{
    try {
        return CurrentFailure();
    } catch (...) {
        Failure failure;
        failure.number = kOutOfMemory;
        return failure;
    }
}

} // namespace

OutputBuffer::OutputBuffer(OutputFile& file, std::string_view separator)
    : m_file(file), m_separatorSize(std::min(separator.size(), sizeof(m_separator)))
{
    std::memcpy(m_separator, separator.data(), m_separatorSize);
    m_buffers[0].reset(new char[kCapacity + kSlack]);
    m_buffers[1].reset(new char[kCapacity + kSlack]);
    m_current = m_buffers[0].get();
    try {
        m_writer = std::thread([this] { writerLoop(); });
    } catch (const std::system_error&) {
        // No thread to be had: every write then happens on the calling thread.
    }
}

OutputBuffer::~OutputBuffer()
{
    if (!m_writer.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

void OutputBuffer::appendRows(const ResultsStore& store, std::size_t first, std::size_t last)
{
    while (first < last && !m_failure) {
        char* out = m_current + m_used;
        const std::size_t next =
            store.copyRows(first, last, out, m_current + kCapacity, m_separator, m_separatorSize);
        m_used = static_cast<std::size_t>(out - m_current);
        if (next == first) {
            if (m_used == 0) {
                appendLargeRow(store.row(first));
                ++first;
                continue;
            }
            handOff();
        }
        first = next;
    }
}

void OutputBuffer::append(std::string_view bytes)
{
    if (m_failure)
        return;
    if (bytes.size() > kCapacity - m_used) {
        handOff();
        if (bytes.size() > kCapacity) {
            // Too large for a buffer: written straight from where it is, once the writer is done.
            waitIdle();
            writeHere(bytes.data(), bytes.size());
            return;
        }
    }
    if (m_failure)
        return;
    std::memcpy(m_current + m_used, bytes.data(), bytes.size());
    m_used += bytes.size();
}

void OutputBuffer::flush()
{
    handOff();
    waitIdle();
}

void OutputBuffer::throwIfFailed()
{
    if (!m_failure && m_writer.joinable()) {
        const std::lock_guard lock(m_mutex);
        m_failure = m_writeFailure;
    }
    if (m_failure)
        throw *m_failure;
}

// A row too long for the buffer goes out in pieces.
void OutputBuffer::appendLargeRow(const ResultsStore::Row& row)
{
    if (row.pathIndex != ResultsStore::kNoPath) {
        append(row.path);
        append(" ");
    }
    append(row.text);
    append(std::string_view(m_separator, m_separatorSize));
}

void OutputBuffer::handOff()
{
    const std::size_t used = std::exchange(m_used, 0);
    if (used == 0 || m_failure)
        return;
    if (!m_writer.joinable()) {
        writeHere(m_current, used);
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        // The writer still holds the other buffer until its write ends.
        m_idle.wait(lock, [this] { return !m_busy; });
        if (m_writeFailure) {
            m_failure = m_writeFailure;
            return;
        }
        m_pending = m_current;
        m_pendingSize = used;
        m_busy = true;
    }
    m_wake.notify_one();
    m_current = m_current == m_buffers[0].get() ? m_buffers[1].get() : m_buffers[0].get();
}

void OutputBuffer::waitIdle()
{
    if (!m_writer.joinable())
        return;
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy; });
    if (!m_failure)
        m_failure = m_writeFailure;
}

void OutputBuffer::writeHere(const char* data, std::size_t size)
{
    if (m_failure)
        return;
    try {
        m_file.write(data, size);
    } catch (...) {
        m_failure = CurrentFailureNoThrow();
    }
}

void OutputBuffer::writerLoop() noexcept
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_busy || m_stop; });
        // Stopping drops a buffer not yet begun: its output is being abandoned.
        if (m_stop)
            return;
        const char* const data = m_pending;
        const std::size_t size = m_pendingSize;
        lock.unlock();
        std::optional<Failure> failure;
        try {
            m_file.write(data, size);
        } catch (...) {
            failure = CurrentFailureNoThrow();
        }
        lock.lock();
        if (failure && !m_writeFailure)
            m_writeFailure = std::move(failure);
        m_busy = false;
        m_idle.notify_one();
    }
}

} // namespace cindervale::results
