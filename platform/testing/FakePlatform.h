#pragma once

#include "Platform.h"

#include <QCursor>
#include <QList>

#include <deque>
#include <functional>
#include <map>

class QWidget;

namespace cindervale::platform {

// A platform that tests answer in advance. Every box and dialog is recorded; an unanswered
// box gives OK (or No for a question), an unanswered dialog is cancelled.
class FakePlatform final : public Platform
{
public:
    struct Message
    {
        QString text;
        int style = 0;
        QString title;
    };
    struct Dialog
    {
        QString kind; // "open", "save", "folder", "input"
        QString title;
        QString filter;
        QString initial;
    };

    std::deque<int> answers;
    std::deque<QString> inputAnswers;
    std::deque<std::optional<QStringList>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<QString> folderAnswers;
    std::deque<std::optional<int>> menuAnswers;
    QList<QStringList> menus; // the items of every pop-up menu shown

    QList<Message> messages;
    std::function<void(const Message&)> onMessage; // runs inside messageBox, once recorded
    QList<Dialog> dialogs;

    QString clipboardText;
    bool clipboardHasText = false;
    int clipboardFailures = 0; // attempts that fail before one succeeds
    int clearAttempts = 0;
    int setAttempts = 0;

    int eventPasses = 0;
    std::function<void()> onProcessEvents; // runs inside processEvents, once per pass

    QPoint screenPos;
    std::map<QWidget*, QCursor> pointers;
    std::function<void(QWidget*)> onSetPointer; // runs before a pointer is set; may throw

    QStringList openedFolders;
    bool spreadsheetStarts = true;
    std::function<void()> onSpreadsheetCheck; // runs when the spreadsheet check asks
    int endCalls = 0;

    int messageBox(const QString& text, int style, const QString& title) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) override;
    std::optional<QStringList> openFileNames(QWidget* owner, const QString& title,
                                             const QString& filter) override;
    std::optional<QString> saveFileName(QWidget* owner, const QString& title, const QString& filter,
                                        const QString& fileName) override;
    std::optional<int> popupMenu(QWidget* owner, const QPoint& screenPos, const QStringList& items) override;
    QString chooseFolder(QWidget* owner, const QString& title, const QString& startFolder) override;
    bool clearClipboard() override;
    bool setClipboardText(const QString& text) override;
    void processEvents() override;
    QPoint cursorScreenPos() override { return screenPos; }
    void setPointer(QWidget* target, const QCursor& cursor) override
    {
        if (onSetPointer)
            onSetPointer(target);
        pointers[target] = cursor;
    }
    void openFolder(const QString& folder) override { openedFolders << folder; }
    bool spreadsheetProgramStarts() override
    {
        if (onSpreadsheetCheck)
            onSpreadsheetCheck();
        return spreadsheetStarts;
    }
    void endProcess() override { ++endCalls; }
};

} // namespace cindervale::platform
