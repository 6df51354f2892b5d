/*
 * Builds the text of an error report from a description, a location and a step number, ends it
 * with the support address set at build time, and hands it to a reporter to show.
 */
#include "ErrorReport.h"

#ifndef CINDERVALE_SUPPORT_EMAIL
#define CINDERVALE_SUPPORT_EMAIL "support@cindervale.example"
#endif

namespace cindervale {

std::string_view SupportAddress()
{
    return CINDERVALE_SUPPORT_EMAIL;
}

std::string ErrorReportText(std::string_view description, std::string_view location, int step)
{
    std::string text;
    text.append(description);
    text.append("\r\n");
    text.append(location);
    // The location already ends in a blank, so "at line " follows it directly.
    text.append("at line ");
    text.append(std::to_string(step));
    text.append("\r\r");
    text.append("Please email screenshot of this message to ");
    text.append(SupportAddress());
    return text;
}

void ErrorReport(ErrorReporter& reporter, const Failure& failure, std::string_view location, int step)
{
    reporter.showReport(ErrorReportText(failure.description, location, step));
}

} // namespace cindervale
