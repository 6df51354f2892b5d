#include "OutputSink.h"

#include "ToolReporter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindervale::tools {

namespace {

[[noreturn]] void Fail(const std::string& path, const Failure& failure)
{
    throw OutputSink::OutputError(QuotedPath(path) + ": " + failure.description + " (error " +
                                  std::to_string(failure.number) + ")");
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file that a signal must remove; null while there is none.
std::atomic<const char*> g_temporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void RemoveTemporaryAndEnd(int signal)
{
    if (const char* temporary = g_temporary.exchange(nullptr))
        ::unlink(temporary);
    // End as the signal would have ended the program: the default action, delivered when this
    // handler returns (the signal is blocked while it runs).
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

void InstallCleanupHandlers()
{
    for (const int signal : kCleanupSignals) {
        struct sigaction current = {};
        ::sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            continue; // ignored by whoever started us (nohup): stays ignored
        struct sigaction action = {};
        action.sa_handler = RemoveTemporaryAndEnd;
        sigemptyset(&action.sa_mask);
        for (const int other : kCleanupSignals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
}

// Holds the cleanup signals back while the temporary file comes or goes, so a signal never
// finds a file that the handler does not know of, nor a name that is already gone.
class CleanupSignalsHeld
{
public:
    CleanupSignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kCleanupSignals)
            sigaddset(&set, signal);
        ::pthread_sigmask(SIG_BLOCK, &set, &m_before);
    }
    ~CleanupSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

private:
    sigset_t m_before;
};

} // namespace

OutputSink::OutputSink() : m_buffer(new char[kCapacity + kSlack]), m_straight(STDOUT_FILENO) {}

OutputSink::OutputSink(const std::string& target) : m_buffer(new char[kCapacity + kSlack]), m_target(target)
{
    // A device or a named pipe is written as a shell's redirection writes it (a pipe waits here
    // for its reader). What was opened is looked at again: a regular file put in the device's
    // place since is replaced as any file is, never written over.
    struct stat info = {};
    if (::stat(target.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
        int fd = -1;
        do {
            fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            Fail(target, FailureFromErrno(errno));
        if (::fstat(fd, &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
            m_straight = fd;
            return;
        }
        ::close(fd);
    }

    const CleanupSignalsHeld held;
    InstallCleanupHandlers();
    try {
        m_file.emplace(target);
    } catch (const Failure& failure) {
        Fail(target, failure);
    }
    m_temporary = m_file->temporaryPath();
    if (!m_temporary.empty())
        g_temporary.store(m_temporary.c_str());
    if (m_file->writesInPlace()) {
        try {
            m_spool.emplace();
        } catch (const Failure& failure) {
            spoolFailed(failure);
        }
    }
}

OutputSink::~OutputSink()
{
    if (m_straight > STDERR_FILENO)
        ::close(m_straight);
    if (!m_file)
        return;
    const CleanupSignalsHeld held;
    g_temporary.store(nullptr);
    m_file.reset();
}

void OutputSink::spoolFailed(const Failure& failure) const
{
    const std::string target = QuotedPath(m_target);
    throw OutputError(target + ": " + failure.description + " in the temporary folder " +
                      platform::SpoolFile::Folder() + ", which holds the rows until " + target +
                      " can be written whole (error " + std::to_string(failure.number) + "); " + target +
                      " is left as it was");
}

void OutputSink::appendLarge(std::string_view bytes)
{
    flush();
    if (bytes.size() >= kCapacity) {
        writeAll(bytes.data(), bytes.size());
        return;
    }
    std::memcpy(m_buffer.get(), bytes.data(), bytes.size());
    m_used = bytes.size();
}

void OutputSink::flush()
{
    if (m_used == 0)
        return;
    writeAll(m_buffer.get(), m_used);
    m_used = 0;
}

void OutputSink::writeAll(const char* data, std::size_t size)
{
    if (m_spool) {
        try {
            m_spool->write(reinterpret_cast<const unsigned char*>(data), size);
        } catch (const Failure& failure) {
            spoolFailed(failure);
        }
        return;
    }
    if (m_file) {
        try {
            m_file->write(data, size);
        } catch (const Failure& failure) {
            Fail(m_target, failure);
        }
        return;
    }
    writeStraight(data, size);
}

void OutputSink::writeStraight(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(m_straight, data, std::min<std::size_t>(size, std::size_t{1} << 30));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const Failure failure = FailureFromErrno(errno);
            throw OutputError((m_target.empty() ? std::string("standard output") : QuotedPath(m_target)) +
                              ": " + failure.description + " (error " + std::to_string(failure.number) + ")");
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// The rows a file written in place waited for, over it. The spool's own buffer is free by now.
void OutputSink::copySpoolOver()
{
    m_spool->rewind();
    for (;;) {
        const std::size_t got = m_spool->read(reinterpret_cast<unsigned char*>(m_buffer.get()), kCapacity);
        if (got == 0)
            break;
        m_file->write(m_buffer.get(), got);
    }
    m_spool.reset();
}

void OutputSink::finish()
{
    flush();
    if (!m_file)
        return;
    // The signals wait while the file is put in place: a rename, or the copy over a file written
    // in place, which leaves it whole only when it runs to its end.
    const CleanupSignalsHeld held;
    g_temporary.store(nullptr); // renamed or removed by the commit, whatever its outcome
    try {
        if (m_spool)
            copySpoolOver();
        m_file->commit();
    } catch (const Failure& failure) {
        Fail(m_target, failure);
    }
}

} // namespace cindervale::tools
