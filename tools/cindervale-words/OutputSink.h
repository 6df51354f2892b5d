#pragma once

#include "ReplacingFile.h"
#include "SpoolFile.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cindervale::tools {

// Where the rows go: standard output, or a named file that appears only when complete (see
// platform::ReplacingFile; the target is replaced at finish()). A file that must be written in
// place (it has other links, or its folder refuses the rename) gets its rows in a spool file in
// the temporary folder first (platform::SpoolFile), copied over it at finish() only: until then
// it stays as it was. A character device (/dev/null) or a named pipe is no file to replace: it
// is written straight, as standard output is. Writes are gathered in one large buffer and handed
// over in big blocks. Every failure throws OutputError with a message fit for the user.
// While a named file is being written, SIGINT, SIGTERM and SIGHUP remove its temporary file
// before they end the program as they otherwise would; during the copy over a file written in
// place they wait until the copy is done, so that the file is always whole.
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
    // Creates the temporary file beside target (beside the file it links to, for a link), or
    // the spool file for a target written in place, or opens a device or pipe. Throws
    // OutputError when the target is a folder or another thing that is neither a regular file,
    // a character device nor a pipe, cannot be written, or its folder cannot take a new file.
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
    void writeStraight(const char* data, std::size_t size);
    [[noreturn]] void spoolFailed(const Failure& failure) const;
    void copySpoolOver();

    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    std::string m_target;                          // as given; empty for standard output
    int m_straight = -1;                           // standard output, a device or a pipe
    std::optional<platform::ReplacingFile> m_file; // a file to replace
    std::optional<platform::SpoolFile> m_spool;    // the rows of a file written in place
    std::string m_temporary;                       // the temporary file's path, for the signal handler
};

} // namespace cindervale::tools
