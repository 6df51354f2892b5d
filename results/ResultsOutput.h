#pragma once

#include "OutputFile.h"

#include <QString>

#include <functional>

class QWidget;

namespace cindervale {
class ErrorReporter;
}

namespace cindervale::platform {
class Platform;
class WindowPointer;
struct CommonDialog;
} // namespace cindervale::platform

namespace cindervale::results {

class ResultsModel;

// What the results handlers need of the window.
// The question every save asks before it replaces a file: "Are you sure you wish to overwrite PATH ?"
QString OverwriteQuestion(const QString& path);

struct ResultsContext
{
    platform::Platform& platform;
    ErrorReporter& reporter;
    platform::WindowPointer& pointer; // its value is the busy flag
    platform::CommonDialog& dialog;   // the one dialog control, shared with "Add Excel Files"
    QWidget* owner;                   // owns the save dialog
    std::function<QString()> applicationTitle;
};

// What the window's results buttons and the results list's double-click do: save as text or
// comma-delimited, copy to the clipboard, clear, remove one row. Failures are reported through
// the error report with each handler's own location and step numbers.
class ResultsOutput
{
public:
    ResultsOutput(ResultsModel& model, ResultsContext context);

    // "Save Results As Text File" (PushButton6_Click): each row then CR LF.
    void saveAsText();
    // "Save As Comma Delimited" (PushButton12_Click): each row then a comma, then one CR LF.
    void saveAsCommaDelimited();
    // "Copy Results To Clipboard" (PushButton2_Click): the ticked rows (every row when none is
    // ticked), then the paste hint.
    void copyToClipboard();
    // "Clear Results" (PushButton9_Click): removes every row.
    void clearResults();
    // Double-click on the results list (ListView2_DblClick): removes the selected row (-1 when
    // none is selected) unless the window is busy.
    void removeRow(int selectedRow);

    // True while a save runs; saving, copying, clearing and removing then do nothing.
    bool saving() const { return m_saving; }

    // Where saves write (tests put a failing writer here); a SaveFileOutput by default. The
    // output is written from a thread of its own, one write at a time.
    void setOutputFileOpener(OutputFileOpener opener);
    // Lets the window process pending events on every row instead of every few milliseconds
    // (tests that interleave clicks with a save use this).
    void setEventsOnEveryItem(bool every) { m_eventsOnEveryItem = every; }

private:
    void save(bool commaDelimited);

    ResultsModel& m_model;
    ResultsContext m_context;
    OutputFileOpener m_opener;
    bool m_saving = false;
    bool m_eventsOnEveryItem = false;
};

} // namespace cindervale::results
