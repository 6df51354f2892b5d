#include "Progress.h"

#include "ProgramName.h"

#include <algorithm>
#include <unistd.h>

namespace cindervale::tools {

namespace {

constexpr auto kFirstShow = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(250);

// 1234567 as "1,234,567".
std::string Grouped(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

} // namespace

Progress::Progress(std::FILE* stream, bool enabled, std::size_t files,
                   std::vector<std::uint64_t> expectedBytes)
    : m_stream(stream), m_enabled(enabled), m_files(files), m_expected(std::move(expectedBytes)),
      m_next(Clock::now() + kFirstShow)
{
    for (const std::uint64_t bytes : m_expected)
        m_expectedTotal += bytes;
}

std::optional<unsigned> Progress::percent() const
{
    if (m_expectedTotal == 0)
        return std::nullopt;
    // A file read further than expected (it grew, or is a pipe) moves the figure no further than
    // its own share.
    const std::uint64_t current = m_filesDone < m_expected.size() ? m_expected[m_filesDone] : 0;
    const std::uint64_t done = m_bytesOfFilesDone + std::min(m_bytesOfFile, current);
    return static_cast<unsigned>(100.0 * static_cast<double>(std::min(done, m_expectedTotal)) /
                                 static_cast<double>(m_expectedTotal));
}

bool Progress::Wanted(std::FILE* stream, bool quiet, bool toStandardOutput)
{
    return !quiet && ::isatty(::fileno(stream)) == 1 && !(toStandardOutput && ::isatty(STDOUT_FILENO) == 1);
}

void Progress::tick()
{
    const Clock::time_point now = Clock::now();
    if (now < m_next)
        return;
    m_next = now + kRedraw;
    show();
}

void Progress::show()
{
    const std::uint64_t mib = m_bytes >> 20;
    std::string text = ProgramName() + ": " + Grouped(m_filesDone) + " of " + Grouped(m_files) + " files, " +
                       Grouped(mib) + " MiB, " + Grouped(m_words) + " " + m_noun;
    if (const std::optional<unsigned> share = percent())
        text += ", " + std::to_string(*share) + " %";
    // A shorter line than the one it replaces is padded so that none of the old one stays.
    const std::size_t length = text.size();
    if (length < m_shown)
        text.append(m_shown - length, ' ');
    std::fprintf(m_stream, "\r%s", text.c_str());
    std::fflush(m_stream);
    m_shown = length > m_shown ? length : m_shown;
}

void Progress::clear()
{
    if (m_shown == 0)
        return;
    // Spaces over the line rather than an erase sequence: any terminal understands them.
    std::fprintf(m_stream, "\r%s\r", std::string(m_shown, ' ').c_str());
    std::fflush(m_stream);
    m_shown = 0;
}

} // namespace cindervale::tools
