/*
 * Implements the test platform by recording each request in a public list and returning the next
 * scripted answer from the matching queue. When that queue is empty, a box answers No for the
 * yes/no style and OK otherwise, and an input, file, folder or menu dialog returns empty or
 * nullopt. Clipboard calls fail while clipboardFailures is above zero. Hooks let a test run code
 * inside messageBox() and processEvents().
 */
#include "FakePlatform.h"

#include <utility>

namespace cindervale::platform {

namespace {
// Answers are used in the order they were pushed, each one once; an empty queue gives fallback.
template <class Queue, class Value> Value TakeOr(Queue& queue, Value fallback)
{
    if (queue.empty())
        return fallback;
    Value value = std::move(queue.front());
    queue.pop_front();
    return value;
}
} // namespace

int FakePlatform::messageBox(const QString& text, int style, const QString& title)
{
    messages.append({text, style, title});
    // The hook runs after the message is appended, so it sees it as messages.last(). It may also
    // queue the answer before it is taken.
    if (onMessage)
        onMessage(messages.last());
    return TakeOr(answers, style == kStyleYesNo ? int(kAnswerNo) : int(kAnswerOk));
}

QString FakePlatform::inputBox(const QString& prompt, const QString& title, const QString& defaultAnswer)
{
    dialogs.append({QStringLiteral("input"), title, prompt, defaultAnswer});
    return TakeOr(inputAnswers, QString());
}

std::optional<QStringList> FakePlatform::openFileNames(QWidget*, const QString& title, const QString& filter)
{
    dialogs.append({QStringLiteral("open"), title, filter, QString()});
    return TakeOr(openAnswers, std::optional<QStringList>());
}

std::optional<QString> FakePlatform::saveFileName(QWidget*, const QString& title, const QString& filter,
                                                  const QString& fileName)
{
    dialogs.append({QStringLiteral("save"), title, filter, fileName});
    return TakeOr(saveAnswers, std::optional<QString>());
}

std::optional<int> FakePlatform::popupMenu(QWidget*, const QPoint&, const QStringList& items)
{
    menus << items;
    return TakeOr(menuAnswers, std::optional<int>());
}

QString FakePlatform::chooseFolder(QWidget*, const QString& title, const QString& startFolder)
{
    dialogs.append({QStringLiteral("folder"), title, QString(), startFolder});
    return TakeOr(folderAnswers, QString());
}

bool FakePlatform::clearClipboard()
{
    ++clearAttempts;
    // Clear and set share one failure counter. With clipboardFailures at 2, a clear and then a set
    // both fail, and the third attempt succeeds. Every attempt is counted, failed or not.
    if (clipboardFailures > 0) {
        --clipboardFailures;
        return false;
    }
    clipboardText.clear();
    clipboardHasText = false;
    return true;
}

bool FakePlatform::setClipboardText(const QString& text)
{
    ++setAttempts;
    if (clipboardFailures > 0) {
        --clipboardFailures;
        return false;
    }
    clipboardText = text;
    clipboardHasText = true;
    return true;
}

void FakePlatform::processEvents()
{
    ++eventPasses;
    if (onProcessEvents)
        onProcessEvents();
}

} // namespace cindervale::platform
