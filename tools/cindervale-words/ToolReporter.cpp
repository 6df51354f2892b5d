/*
 * Turns each report into one line on the stream, as "PROGRAM: TEXT". fileFailed, fileProblem and
 * showReport build the text, and line() adds the program name, writes the line and flushes it. The
 * three failure reports set m_reported, which reported() returns; note() does not set it. Before
 * each line, the setBeforeLine hook runs so that a progress line on the same stream is cleared
 * first.
 */
#include "ToolReporter.h"

#include "ProgramName.h"

#include <exception>

namespace cindervale::tools {

namespace {

bool IsControl(char c)
{
    // Bytes of 0x80 and above are not controls, because of the unsigned cast, so UTF-8 in a path
    // passes through unchanged.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

} // namespace

std::string EscapedControls(std::string_view text, bool quote)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (IsControl(c)) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            escaped += "\\x";
            // Writes the high nibble, then the low one: the byte 0x1B becomes "\x1B".
            escaped += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            escaped += kHex[static_cast<unsigned char>(c) & 0xF];
        } else if (quote && (c == '\\' || c == '\'')) {
            escaped += '\\';
            escaped += c;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string QuotedPath(std::string_view path)
{
    // A path with no control character is returned as it is, even when it holds quotes or
    // backslashes.
    for (const char c : path) {
        if (IsControl(c))
            return "$'" + EscapedControls(path, true) + "'";
    }
    return std::string(path);
}

void ToolReporter::fileFailed(std::string_view path, const Failure& failure)
{
    line(QuotedPath(path) + ": " + failure.description + " (error " + std::to_string(failure.number) + ")");
    m_reported = true;
}

void ToolReporter::fileProblem(std::string_view path, std::string_view text)
{
    line(QuotedPath(path) + ": " + std::string(text));
    m_reported = true;
}

void ToolReporter::showReport(const std::string& text)
{
    // The walk reports from inside its handler, so the failure itself is still at hand; its
    // report text is the window's box (several lines, CRs), which a terminal line cannot be.
    if (std::current_exception()) {
        fileFailed(m_item, CurrentFailure());
        return;
    }
    // Keeps only the text before the first CR or LF; with neither, find_first_of gives npos and
    // the whole text stays.
    line(QuotedPath(m_item) + ": " + text.substr(0, text.find_first_of("\r\n")));
    m_reported = true;
}

void ToolReporter::note(std::string_view text)
{
    line(std::string(text));
}

void ToolReporter::line(const std::string& text)
{
    if (m_beforeLine)
        m_beforeLine();
    const std::string whole = ProgramName() + ": " + text + "\n";
    std::fwrite(whole.data(), 1, whole.size(), m_stream);
    // Flushed after every line, so each report shows at once and in order with the progress line.
    std::fflush(m_stream);
}

} // namespace cindervale::tools
