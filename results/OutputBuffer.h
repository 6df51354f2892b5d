#pragma once

#include "Failure.h"
#include "OutputFile.h"
#include "ResultsStore.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace cindervale::results {

// Collects a save's bytes in large buffers, one write per megabyte instead of one per row. Two
// buffers take turns: while a writer thread writes the full one to the file, the caller fills the
// other, so turning rows into bytes and writing them overlap. The first failing write is kept;
// after it nothing more is written. Used from one thread; the file is written from the writer
// thread (or from the calling thread when no thread can be started).
class OutputBuffer
{
public:
    static constexpr std::size_t kCapacity = std::size_t(1) << 20;

    // separator: what follows each row, at most 16 bytes.
    OutputBuffer(OutputFile& file, std::string_view separator);
    // Waits for a write in progress; bytes not yet handed to the file are dropped.
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Appends rows first to last - 1 of the store, each followed by the separator.
    void appendRows(const ResultsStore& store, std::size_t first, std::size_t last);
    void append(std::string_view bytes);
    // Writes everything appended so far and returns when it is written (or failed).
    void flush();

    // True once a failed write has come to light here (appending, flushing or throwIfFailed); a
    // write still in progress on the writer thread is not waited for.
    bool failed() const { return m_failure.has_value(); }
    // Throws the failure of the first failing write as soon as it is known, also one that the
    // writer thread has met since the last look.
    void throwIfFailed();

private:
    static constexpr std::size_t kSlack = 16; // the store's row copy may write this far past the end

    void appendLargeRow(const ResultsStore::Row& row);
    // Hands the filled buffer to the writer and goes on in the other one.
    void handOff();
    // Waits until the writer holds no buffer.
    void waitIdle();
    void writeHere(const char* data, std::size_t size);
    void writerLoop() noexcept;

    OutputFile& m_file;
    std::unique_ptr<char[]> m_buffers[2];
    char* m_current = nullptr;
    std::size_t m_used = 0;
    char m_separator[16] = {};
    std::size_t m_separatorSize = 0;
    std::optional<Failure> m_failure; // as known to the filling thread

    // Shared with the writer thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake; // the writer has a buffer to write, or must stop
    std::condition_variable m_idle; // the writer is done with its buffer
    const char* m_pending = nullptr;
    std::size_t m_pendingSize = 0;
    bool m_busy = false;
    bool m_stop = false;
    std::optional<Failure> m_writeFailure;

    std::thread m_writer; // not joinable when no thread could be started
};

} // namespace cindervale::results
