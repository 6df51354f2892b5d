#pragma once

#include "Failure.h"

#include <string>
#include <string_view>

namespace cindervale {

// Where reports are shown. The window shows them as a modal box titled "Application Error"
// with the warning icon; the command-line tool prints them.
class ErrorReporter
{
public:
    virtual ~ErrorReporter() = default;
    // Shows one report and returns when the user has closed it.
    virtual void showReport(const std::string& text) = 0;
};

// The address named at the end of every report (a build setting).
std::string_view SupportAddress();

// The report text: description, CR LF, location (with its trailing blank), "at line ", the
// step number, CR, CR and the support sentence.
std::string ErrorReportText(std::string_view description, std::string_view location, int step);

// Shows the report for a failure of the given step.
void ErrorReport(ErrorReporter& reporter, const Failure& failure, std::string_view location, int step);

} // namespace cindervale
