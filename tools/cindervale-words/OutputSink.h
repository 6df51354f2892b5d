#pragma once

#include "ReplacingFile.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cindervale::tools {

// Where the rows go: standard output, or a named file that appears only when complete (see
// platform::ReplacingFile; the target is replaced at finish()). Writes are gathered in one large buffer and
// handed over in big blocks. Every failure throws OutputError with a message fit for the user.
// While a named file is being written, SIGINT, SIGTERM and SIGHUP remove its temporary file
// before they end the program as they otherwise would.
class OutputSink
{
public:
    struct OutputError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // Space guaranteed past the end of a reserve() for 16-byte block stores.
    static constexpr std::size_t kSlack = 16;

    OutputSink(); // standard output
    // Creates the temporary file beside target (beside the file it links to, for a link).
    // Throws OutputError when the target is a folder or not a regular file, cannot be
    // written, or its folder cannot take a new file.
    explicit OutputSink(const std::string& target);
    ~OutputSink(); // an unfinished temporary file is removed
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    void append(std::string_view bytes)
    {
        if (bytes.size() <= capacityLeft()) {
            std::memcpy(m_buffer.get() + m_used, bytes.data(), bytes.size());
            m_used += bytes.size();
        } else {
            appendLarge(bytes);
        }
    }

    // A place for at least n bytes (plus kSlack writable bytes after them); n must not exceed
    // blockSize(). Call commit() with what was really written.
    char* reserve(std::size_t n)
    {
        if (n > capacityLeft())
            flush();
        return m_buffer.get() + m_used;
    }
    void commit(std::size_t n) noexcept { m_used += n; }

    // The most one reserve() may ask for.
    static constexpr std::size_t blockSize() noexcept { return kCapacity; }

    // Hands everything over; a named target is then replaced by the complete file.
    void finish();

private:
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;

    std::size_t capacityLeft() const noexcept { return kCapacity - m_used; }
    void appendLarge(std::string_view bytes);
    void flush();
    void writeAll(const char* data, std::size_t size);

    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    std::string m_target;                          // as given; empty for standard output
    std::optional<platform::ReplacingFile> m_file; // none for standard output
    std::string m_temporary;                       // the temporary file's path, for the signal handler
};

} // namespace cindervale::tools
