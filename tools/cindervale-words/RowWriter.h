#pragma once

#include "OutputSink.h"
#include "RecoveredWords.h"
#include "SpoolFile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cindervale::tools {

// Writes result rows as the two saves write them: the text save puts CR LF after each row;
// the comma-delimited save puts a comma after each row and one CR LF after all of them. With
// lineFeeds, LF takes the place of CR LF. A row is the word, or with the file name shown, the
// file-list row, one space and the word. Words (UTF-8) shorter than minLength characters are
// left out.
class RowWriter
{
public:
    RowWriter(OutputSink& sink, bool commaDelimited, bool lineFeeds = false,
              std::size_t minLength = 1) noexcept
        : m_sink(sink), m_lineEnd(lineFeeds ? std::string_view("\n") : std::string_view("\r\n")),
          m_separator(commaDelimited ? std::string_view(",") : m_lineEnd), m_commaDelimited(commaDelimited),
          m_minLength(minLength)
    {}

    // The rows of one file's words; with showFilename each begins with path and one space.
    void writeWords(const RecoveredWords& words, std::string_view path, bool showFilename);

    // The most of a word shorter than minLength so far that is held in memory; the rest of it
    // waits in a spool file in the temporary folder (platform::SpoolFile), so that a large
    // minimum length does not make memory grow with the words.
    static constexpr std::size_t kHeldInMemory = std::size_t{1} << 20;

    // The same rows for a words text handed over in parts (see StreamingSieve): beginFile(),
    // then writeText() with each part in order, then endFile(). Only a word shorter than
    // minLength is ever held back. A spool file that cannot be made or written throws its
    // Failure (see SpoolFailure); the file's rows are then ended with endFile() as after any
    // failure of its reading.
    void beginFile(std::string_view path, bool showFilename);
    void writeText(std::string_view text);
    void endFile();

    // Ends the output: the comma-delimited line's CR LF (also when there were no rows).
    void finish();

private:
    void writeBare(std::string_view text);
    void writeSpaced(std::string_view text);
    void wordPart(std::string_view part);
    void hold(std::string_view part);
    void writeHeld();
    void wordEnd();

    // The file being written in parts.
    bool m_bare = true;     // every word is written, no file name: spaces become separators
    bool m_anyText = false; // some of the file's words text has come
    std::string m_prefix;   // the file-list row and one space, or nothing
    std::string m_held;     // the open word's start, while shorter than minLength ...
    std::optional<platform::SpoolFile> m_spill; // ... and its part past kHeldInMemory
    std::uint64_t m_heldSize = 0;               // both together
    bool m_wordWritten = false;                 // the open word's row has begun

    OutputSink& m_sink;
    std::string_view m_lineEnd;
    std::string_view m_separator;
    bool m_commaDelimited;
    std::size_t m_minLength;
};

} // namespace cindervale::tools
