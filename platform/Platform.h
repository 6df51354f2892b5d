#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QCursor;
class QWidget;

namespace cindervale::platform {

// Message box styles in use and the answers they give, numbered as on the home platform.
enum MessageStyle : int
{
    kStyleOk = 0,
    kStyleYesNo = 4,
    kStyleWarning = 48
};
enum MessageAnswer : int
{
    kAnswerOk = 1,
    kAnswerYes = 6,
    kAnswerNo = 7
};

// Everything the program asks of the desktop: modal boxes and dialogs, the clipboard, the
// pointer, pending events, the spreadsheet check and the end of the process. The window and
// the handlers talk only to this, so tests answer it in advance and nothing ever blocks.
class Platform
{
public:
    virtual ~Platform();

    // A modal message box; returns kAnswerOk, kAnswerYes or kAnswerNo.
    virtual int messageBox(const QString& text, int style, const QString& title) = 0;

    // A modal input box; returns the answer, or the empty text when cancelled.
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) = 0;

    // The multi-select open dialog: the chosen full paths in the dialog's order; nullopt on cancel.
    // filter is written as "Name (*.x)|*.x|".
    virtual std::optional<QStringList> openFileNames(QWidget* owner, const QString& title,
                                                     const QString& filter) = 0;

    // The save dialog opened on fileName: the chosen path, or nullopt on cancel.
    virtual std::optional<QString> saveFileName(QWidget* owner, const QString& title, const QString& filter,
                                                const QString& fileName) = 0;

    // A pop-up menu of the given items at a point of the screen: the index of the item chosen, or
    // nullopt when the menu was closed without a choice.
    virtual std::optional<int> popupMenu(QWidget* owner, const QPoint& screenPos,
                                         const QStringList& items) = 0;

    // The folder chooser opened at startFolder: the chosen folder, or the empty text on cancel.
    virtual QString chooseFolder(QWidget* owner, const QString& title, const QString& startFolder) = 0;

    // One attempt to clear the clipboard / to place plain text on it.
    virtual bool clearClipboard() = 0;
    virtual bool setClipboardText(const QString& text) = 0;

    // Lets the window handle pending events (repaint, clicks) in the middle of a long loop.
    virtual void processEvents() = 0;

    // The pointer's position in screen pixels.
    virtual QPoint cursorScreenPos() = 0;

    // Shows a pointer shape over a widget.
    virtual void setPointer(QWidget* target, const QCursor& cursor) = 0;

    // Opens a folder in the desktop's file browser; the outcome is not examined.
    virtual void openFolder(const QString& folder) = 0;

    // True when a spreadsheet program can be started on this machine.
    virtual bool spreadsheetProgramStarts() = 0;

    // Ends the process at once: no close handler runs, nothing more is saved.
    virtual void endProcess() = 0;
};

} // namespace cindervale::platform
