#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A named pipe that notices being opened for reading. Opening a pipe for reading waits for a
// writer; the watch is that writer: it opens the write end whenever a reader waits and closes it
// at once and removes the pipe, so the reader sees an empty pipe and goes on. A test that should
// never open the pipe checks openedForReading() instead of hanging.
class FifoWatch
{
public:
    explicit FifoWatch(const QString& path) : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_thread = std::thread([this] { watch(); });
    }
    ~FifoWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool made() const { return m_made; }
    bool openedForReading() const { return m_opened; }
    // Still the pipe the test made (not replaced by a file).
    bool stillAPipe() const
    {
        struct stat info
        {};
        return ::lstat(m_path.constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

private:
    void watch()
    {
        while (!m_stop) {
            // Without a waiting reader this fails at once (ENXIO).
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                struct stat info
                {};
                if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
                    m_opened = true;
                    // Whatever retries on the pipe (a lock waiting for its owner) finds it gone.
                    ::unlink(m_path.constData());
                }
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
