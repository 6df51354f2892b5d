/*
 * Declares the Qt implementation of the Platform interface, which overrides every desktop request,
 * together with the filter conversion its file dialogs use.
 */
#pragma once

#include "Platform.h"

namespace cindervale::platform {

// The desktop as Qt on Linux offers it.
class QtPlatform final : public Platform
{
public:
    // Only kStyleYesNo and kStyleWarning are told apart; any other style shows a plain box with
    // one OK button.
    int messageBox(const QString& text, int style, const QString& title) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) override;
    std::optional<QStringList> openFileNames(QWidget* owner, const QString& title,
                                             const QString& filter) override;
    std::optional<QString> saveFileName(QWidget* owner, const QString& title, const QString& filter,
                                        const QString& fileName) override;
    std::optional<int> popupMenu(QWidget* owner, const QPoint& screenPos, const QStringList& items) override;
    // Returns empty text on cancel, not nullopt.
    QString chooseFolder(QWidget* owner, const QString& title, const QString& startFolder) override;
    bool clearClipboard() override;
    bool setClipboardText(const QString& text) override;
    void processEvents() override;
    QPoint cursorScreenPos() override;
    void setPointer(QWidget* target, const QCursor& cursor) override;
    void openFolder(const QString& folder) override;
    // Asks the first known spreadsheet program found on the search path for its version, under a
    // time limit.
    bool spreadsheetProgramStarts() override;
    // Never returns: the process ends with status 0.
    void endProcess() override;
};

// Turns a filter written as "Name (*.x)|*.x|Other|*.*|" into the names Qt's dialogs show.
QStringList QtNameFilters(const QString& filter);

} // namespace cindervale::platform
