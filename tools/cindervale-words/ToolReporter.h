#pragma once

#include "ErrorReport.h"
#include "Failure.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace cindervale::tools {

// The text with each control character written as a C escape (\n, \r, \t, \xHH) and, where
// quote is set, also backslashes and single quotes, for use inside $'...'.
std::string EscapedControls(std::string_view text, bool quote = false);

// A path as a report line shows it: as it is, or, when it holds a control character (a line
// break would split the line, a carriage return overwrite it on a terminal), quoted for the shell
// as $'...' with C escapes, so it can be pasted back.
std::string QuotedPath(std::string_view path);

// The reports of the command-line tools: one line on standard error per failure, as GNU tools
// write them, the program's name first: "cindervale-words: PATH: DESCRIPTION (error N)". Any
// report makes the exit status 1.
class ToolReporter final : public ErrorReporter
{
public:
    explicit ToolReporter(std::FILE* stream = stderr) : m_stream(stream) {}

    // One file or folder that could not be used.
    void fileFailed(std::string_view path, const Failure& failure);

    // One file whose trouble is no failure of a step: "PATH: TEXT".
    void fileProblem(std::string_view path, std::string_view text);

    // A report of the folder walk's own steps, for the item being expanded (see setItem): the
    // description and number of the failure being handled, on one line.
    void showReport(const std::string& text) override;

    // The command-line item whose expansion the walk's own reports belong to.
    void setItem(std::string item) { m_item = std::move(item); }

    // A line of its own, "PROGRAM: TEXT"; not a failure.
    void note(std::string_view text);

    bool reported() const { return m_reported; }

    // Called before each line is written: a progress line on the same stream is erased first.
    void setBeforeLine(std::function<void()> beforeLine) { m_beforeLine = std::move(beforeLine); }

private:
    void line(const std::string& text);

    std::FILE* m_stream;
    std::string m_item;
    bool m_reported = false;
    std::function<void()> m_beforeLine;
};

} // namespace cindervale::tools
