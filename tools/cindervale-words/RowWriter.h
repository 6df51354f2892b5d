#pragma once

#include "OutputSink.h"
#include "RecoveredWords.h"

#include <string_view>

namespace cindervale::tools {

// Writes result rows as the two saves write them: the text save puts CR LF after each row;
// the comma-delimited save puts a comma after each row and one CR LF after all of them.
// A row is the word, or with the file name shown, the file-list row, one space and the word.
class RowWriter
{
public:
    RowWriter(OutputSink& sink, bool commaDelimited) noexcept
        : m_sink(sink), m_separator(commaDelimited ? std::string_view(",") : std::string_view("\r\n")),
          m_commaDelimited(commaDelimited)
    {}

    // The rows of one file's words; with showFilename each begins with path and one space.
    void writeWords(const RecoveredWords& words, std::string_view path, bool showFilename);

    // Ends the output: the comma-delimited line's CR LF (also when there were no rows).
    void finish();

private:
    void writeBare(std::string_view text);

    OutputSink& m_sink;
    std::string_view m_separator;
    bool m_commaDelimited;
};

} // namespace cindervale::tools
