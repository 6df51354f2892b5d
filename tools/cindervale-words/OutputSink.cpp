#include "OutputSink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace cindervale::tools {

namespace {

[[noreturn]] void Fail(const std::string& what, const Failure& failure)
{
    throw OutputSink::OutputError(what + ": " + failure.description);
}

} // namespace

OutputSink::OutputSink() : m_buffer(new char[kCapacity + kSlack]) {}

OutputSink::OutputSink(const std::string& target) : m_buffer(new char[kCapacity + kSlack]), m_target(target)
{
    try {
        m_file.emplace(target);
    } catch (const Failure& failure) {
        Fail("cannot write " + target, failure);
    }
}

OutputSink::~OutputSink() = default;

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
            Fail("cannot write " + m_target, failure);
        }
        return;
    }
    while (size > 0) {
        const ssize_t written =
            ::write(STDOUT_FILENO, data, std::min<std::size_t>(size, std::size_t{1} << 30));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw OutputError(std::string("cannot write standard output: ") + std::strerror(errno));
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
    try {
        m_file->commit();
    } catch (const Failure& failure) {
        Fail("cannot write " + m_target, failure);
    }
}

} // namespace cindervale::tools
