#pragma once

#include "ErrorReport.h"

#include <string>
#include <vector>

namespace cindervale::testing {

// Keeps the report texts instead of showing them.
class RecordingReporter final : public ErrorReporter
{
public:
    void showReport(const std::string& text) override { reports.push_back(text); }
    std::vector<std::string> reports;
};

} // namespace cindervale::testing
