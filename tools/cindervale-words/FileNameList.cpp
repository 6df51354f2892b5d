/*
 * Reads a NUL-separated file list from a file or standard input in 64 KiB pieces and hands each
 * name over as soon as its NUL arrives. A name cut by the end of a piece is carried in pending
 * until the next piece completes it. Each finished name goes through ended, which numbers it,
 * reports an empty name or a "-" read from standard input, and forwards the rest. ListFile owns
 * the descriptor and turns open and read errors into thrown failures. Those failures are reported
 * once under the list's shown name and end the reading.
 */
#include "FileNameList.h"

#include "Failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace cindervale::tools {

namespace {

// Bytes per read: 64 << 10 = 65536.
constexpr std::size_t kPiece = std::size_t{64} << 10;

// The list's file, open for reading, closed when done (standard input is left open).
class ListFile
{
public:
    explicit ListFile(const std::string& list)
    {
        if (list == "-")
            return;
        // Opened as a shell's redirection opens it: a pipe (a process substitution) is read
        // until its writer ends.
        do {
            m_fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0)
            throw errno == ENOENT ? NotFoundFailure(list) : FailureFromErrno(errno);
    }
    ~ListFile()
    {
        // m_fd stays STDIN_FILENO for "-", so standard input is never closed here.
        if (m_fd != STDIN_FILENO)
            ::close(m_fd);
    }
    ListFile(const ListFile&) = delete;
    ListFile& operator=(const ListFile&) = delete;

    std::size_t read(char* dest, std::size_t count)
    {
        for (;;) {
            const ssize_t got = ::read(m_fd, dest, count);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                throw FailureFromErrno(errno);
        }
    }

private:
    int m_fd = STDIN_FILENO;
};

} // namespace

void ReadFileNameList(const std::string& list, ToolReporter& reporter,
                      const std::function<void(const std::string& name)>& name)
{
    const bool fromStandardInput = list == "-";
    const std::string shown = fromStandardInput ? "standard input" : list;
    std::uint64_t count = 0;
    // count numbers every name, rejected ones too, so "list:3" always points at the third entry of
    // the list.
    const auto ended = [&](const std::string& text) {
        ++count;
        if (text.empty()) {
            reporter.fileFailed(
                shown + ":" + std::to_string(count),
                Failure(kBadFileNameOrNumber, "cindervale-words", "Bad file name: it is empty"));
        } else if (text == "-" && fromStandardInput) {
            reporter.fileFailed(shown + ":" + std::to_string(count),
                                Failure(kBadFileNameOrNumber, "cindervale-words",
                                        "Bad file name: '-' cannot be read, standard input holds the list"));
        } else {
            name(text);
        }
    };
    std::string pending; // the name that the last piece cut
    try {
        ListFile file(list);
        const std::unique_ptr<char[]> buffer(new char[kPiece]);
        for (std::size_t got; (got = file.read(buffer.get(), kPiece)) > 0;) {
            const char* p = buffer.get();
            const char* const end = p + got;
            while (p < end) {
                // Example: a piece "a\0bc" with nothing pending hands over "a" and keeps "bc" in
                // pending for the next piece.
                const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(end - p));
                if (nul == nullptr) {
                    pending.append(p, end);
                    break;
                }
                const char* const stop = static_cast<const char*>(nul);
                pending.append(p, stop);
                ended(pending);
                pending.clear();
                p = stop + 1;
            }
        }
    } catch (...) {
        // A name still pending when reading fails is dropped, not handed over.
        reporter.fileFailed(shown, CurrentFailure());
        return;
    }
    // An empty pending here means the list ended with a NUL or was empty, so no empty name is
    // reported.
    if (!pending.empty())
        ended(pending);
}

} // namespace cindervale::tools
