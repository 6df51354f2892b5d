#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace cindervale::tools {

// The one-line progress display of a long run on a terminal: files done, bytes read, words so
// far, and how far the run is when the bytes it will read are known. It first shows once the
// run has lasted half a second, is redrawn at most four times a second, and is erased by clear()
// (before any other line goes to the stream, and at the end), leaving the terminal as it was.
// Disabled, it writes nothing.
class Progress
{
public:
    // expectedBytes: the bytes each file is expected to take, in the order of the files (0 for
    // one whose length is unknown, as a pipe's); empty when nothing is known.
    Progress(std::FILE* stream, bool enabled, std::size_t files,
             std::vector<std::uint64_t> expectedBytes = {});
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // On a terminal, unless asked to be quiet: the display is for a person watching. Not when
    // the rows themselves go to a terminal (toStandardOutput and standard output is one): they
    // show the progress, and the line would land among them.
    static bool Wanted(std::FILE* stream, bool quiet, bool toStandardOutput);

    // count more bytes have been read; words is the run's word count so far.
    void read(std::size_t count, std::uint64_t words)
    {
        if (!m_enabled)
            return;
        m_bytes += count;
        m_bytesOfFile += count;
        m_words = words;
        tick();
    }

    // One more file is done; words is the run's word count so far.
    void fileDone(std::uint64_t words)
    {
        if (!m_enabled)
            return;
        if (m_filesDone < m_expected.size())
            m_bytesOfFilesDone += m_expected[m_filesDone];
        ++m_filesDone;
        m_bytesOfFile = 0;
        m_words = words;
        tick();
    }

    // What the count of the line counts ("words", the default; "cells").
    void setNoun(std::string noun) { m_noun = std::move(noun); }

    // How far the run is, in percent, when the bytes it will read are known.
    std::optional<unsigned> percent() const;

    // Erases the line, when one is shown.
    void clear();

private:
    using Clock = std::chrono::steady_clock;

    void tick();
    void show();

    std::FILE* m_stream;
    bool m_enabled;
    std::size_t m_files;
    std::size_t m_filesDone = 0;
    std::uint64_t m_bytes = 0;
    std::uint64_t m_words = 0;
    std::vector<std::uint64_t> m_expected; // per file
    std::uint64_t m_expectedTotal = 0;
    std::uint64_t m_bytesOfFilesDone = 0; // expected of the files done
    std::uint64_t m_bytesOfFile = 0;      // read of the current one
    Clock::time_point m_next;             // the earliest time the line is drawn again
    std::size_t m_shown = 0;              // characters of the line on the terminal now
    std::string m_noun = "words";
};

} // namespace cindervale::tools
