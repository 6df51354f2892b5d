#include "OutputSink.h"

#include "ToolReporter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <signal.h>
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

OutputSink::OutputSink() : m_buffer(new char[kCapacity + kSlack]) {}

OutputSink::OutputSink(const std::string& target) : m_buffer(new char[kCapacity + kSlack]), m_target(target)
{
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
}

OutputSink::~OutputSink()
{
    const CleanupSignalsHeld held;
    g_temporary.store(nullptr);
    m_file.reset();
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
    if (m_file) {
        try {
            m_file->write(data, size);
        } catch (const Failure& failure) {
            Fail(m_target, failure);
        }
        return;
    }
    while (size > 0) {
        const ssize_t written =
            ::write(STDOUT_FILENO, data, std::min<std::size_t>(size, std::size_t{1} << 30));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const Failure failure = FailureFromErrno(errno);
            throw OutputError("standard output: " + failure.description + " (error " +
                              std::to_string(failure.number) + ")");
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void OutputSink::finish()
{
    flush();
    if (!m_file)
        return;
    const CleanupSignalsHeld held;
    g_temporary.store(nullptr); // renamed or removed by the commit, whatever its outcome
    try {
        m_file->commit();
    } catch (const Failure& failure) {
        Fail(m_target, failure);
    }
}

} // namespace cindervale::tools
