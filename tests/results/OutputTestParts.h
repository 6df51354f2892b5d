#pragma once

#include "CommonDialog.h"
#include "FakePlatform.h"
#include "RecordingPointer.h"
#include "RecordingReporter.h"
#include "ResultsModel.h"
#include "ResultsOutput.h"

namespace cindervale::results {

// The results list and its saves and copy wired to test doubles, as the window wires them, with
// "Cindervale" as the boxes' title.
struct OutputTestParts
{
    ResultsModel m_model;
    platform::FakePlatform m_platform;
    cindervale::testing::RecordingReporter m_reporter;
    cindervale::testing::RecordingPointer m_pointer;
    platform::CommonDialog m_dialog;
    ResultsOutput m_output{m_model, ResultsContext{m_platform, m_reporter, m_pointer, m_dialog, nullptr,
                                                   [] { return QStringLiteral("Cindervale"); }}};
};

} // namespace cindervale::results
