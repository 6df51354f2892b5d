#pragma once

#include "OutputSink.h"
#include "RecoveredWords.h"

#include <cstddef>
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

    // Ends the output: the comma-delimited line's CR LF (also when there were no rows).
    void finish();

private:
    void writeBare(std::string_view text);

    OutputSink& m_sink;
    std::string_view m_lineEnd;
    std::string_view m_separator;
    bool m_commaDelimited;
    std::size_t m_minLength;
};

} // namespace cindervale::tools
