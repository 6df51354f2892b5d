#include "ToolReporter.h"

#include <exception>

namespace cindervale::tools {

std::string QuotedPath(std::string_view path)
{
    bool plain = true;
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            plain = false;
    }
    if (plain)
        return std::string(path);
    std::string quoted = "$'";
    for (const char c : path) {
        switch (c) {
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\'':
            quoted += "\\'";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                static constexpr char kHex[] = "0123456789ABCDEF";
                quoted += "\\x";
                quoted += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
                quoted += kHex[static_cast<unsigned char>(c) & 0xF];
            } else {
                quoted += c;
            }
        }
    }
    quoted += '\'';
    return quoted;
}

void ToolReporter::fileFailed(std::string_view path, const Failure& failure)
{
    line(QuotedPath(path) + ": " + failure.description + " (error " + std::to_string(failure.number) + ")");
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
    line(QuotedPath(m_item) + ": " + text.substr(0, text.find_first_of("\r\n")));
    m_reported = true;
}

void ToolReporter::note(std::string_view text)
{
    line(std::string(text));
}

void ToolReporter::line(const std::string& text)
{
    const std::string whole = "cindervale-words: " + text + "\n";
    std::fwrite(whole.data(), 1, whole.size(), m_stream);
    std::fflush(m_stream);
}

} // namespace cindervale::tools
