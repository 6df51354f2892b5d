/*
 * Answers each desktop request with a Qt widget or dialog built on the stack and run modally with
 * exec(). The result is turned back into the interface's terms: a kAnswer value, or nullopt or
 * empty text on cancel. The open and save dialogs both pass the program's pipe-separated filter
 * through QtNameFilters first. The spreadsheet check runs candidate programs under a time limit.
 * endProcess flushes C streams and then leaves without running exit handlers or destructors.
 */
#include "QtPlatform.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace cindervale::platform {

QStringList QtNameFilters(const QString& filter)
{
    // Pairs of "description|pattern"; Qt shows the description and matches the patterns it names.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList names;
    // Parts are taken in pairs, so an unpaired last part is dropped. With "Text
    // (*.txt)|*.txt|All|*.*;*.bak|" the split gives five parts: "Text (*.txt)" is kept as it is,
    // the second pair becomes "All (*.* *.bak)", and the empty fifth part has no partner.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // A pair with an empty description is skipped together with its patterns.
        if (parts[i].isEmpty())
            continue;
        QString patterns = parts[i + 1];
        // Qt separates the patterns of one filter with spaces, where the program's form uses
        // semicolons.
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description that already holds a parenthesis is taken to name its own patterns;
        // otherwise the patterns are appended in parentheses for Qt to match.
        names << (parts[i].contains(QLatin1Char('('))
                      ? parts[i]
                      : parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return names;
}

int QtPlatform::messageBox(const QString& text, int style, const QString& title)
{
    // Owned by the active window, which may be none.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(text);
    // Styles are compared as whole values, not as bits: a combined value such as 52 gets neither
    // the warning icon nor the Yes and No buttons.
    box.setIcon(style == kStyleWarning ? QMessageBox::Warning : QMessageBox::NoIcon);
    if (style == kStyleYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Any way of closing the box other than Yes, Escape included, counts as No.
        return box.exec() == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    // However the box is closed, the answer is OK.
    box.exec();
    return kAnswerOk;
}

QString QtPlatform::inputBox(const QString& prompt, const QString& title, const QString& defaultAnswer)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(QApplication::activeWindow(), title, prompt,
                                                 QLineEdit::Normal, defaultAnswer, &ok);
    // On cancel the answer is empty text, which cannot be told apart from an empty typed answer.
    return ok ? answer : QString();
}

std::optional<QStringList> QtPlatform::openFileNames(QWidget* owner, const QString& title,
                                                     const QString& filter)
{
    QFileDialog dialog(owner, title);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(QtNameFilters(filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    // An accepted dialog with nothing selected is treated like a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

std::optional<QString> QtPlatform::saveFileName(QWidget* owner, const QString& title, const QString& filter,
                                                const QString& fileName)
{
    QFileDialog dialog(owner, title);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(QtNameFilters(filter));
    // The handlers ask before replacing a file themselves.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // With no file name, the dialog opens at its default place.
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Only the first selection is returned.
    return dialog.selectedFiles().constFirst();
}

std::optional<int> QtPlatform::popupMenu(QWidget* owner, const QPoint& screenPos, const QStringList& items)
{
    QMenu menu(owner);
    // The actions are kept in item order, so an action's position is the index of its item.
    QList<QAction*> actions;
    for (const QString& item : items)
        actions << menu.addAction(item);
    const QAction* const chosen = menu.exec(screenPos);
    const qsizetype index = actions.indexOf(chosen);
    // exec() gives null when the menu closes without a choice; an action not among the items also
    // gives nullopt.
    if (chosen == nullptr || index < 0)
        return std::nullopt;
    return static_cast<int>(index);
}

QString QtPlatform::chooseFolder(QWidget* owner, const QString& title, const QString& startFolder)
{
    QFileDialog dialog(owner, title, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!startFolder.isEmpty())
        dialog.selectFile(startFolder);
    // A cancel gives empty text rather than nullopt, as the interface asks.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

bool QtPlatform::clearClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard the attempt fails; otherwise it counts as done, since clear() reports
    // nothing.
    if (clipboard == nullptr)
        return false;
    clipboard->clear();
    return true;
}

bool QtPlatform::setClipboardText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    clipboard->setText(text);
    return true;
}

void QtPlatform::processEvents()
{
    // Handles the events already pending and returns without waiting for more.
    QCoreApplication::processEvents();
}

QPoint QtPlatform::cursorScreenPos()
{
    return QCursor::pos();
}

void QtPlatform::setPointer(QWidget* target, const QCursor& cursor)
{
    // A null target is ignored.
    if (target != nullptr)
        target->setCursor(cursor);
}

void QtPlatform::openFolder(const QString& folder)
{
    // Whether the browser actually opened is not checked.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool QtPlatform::spreadsheetProgramStarts()
{
    // Candidates are tried in this order, and the first one found on the search path decides
    // alone: a later one is never tried, even when the first fails.
    for (const char* name : {"localc", "libreoffice", "soffice", "gnumeric"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (program.isEmpty())
            continue;
        // Run directly, never through a shell, and never wait without limit.
        QProcess process;
        process.setProgram(program);
        process.setArguments({QStringLiteral("--version")});
        // Input comes from the null device, so a program that reads its input cannot wait on it.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start();
        // Thirty seconds at most; a program still running is killed, given a second to end, and
        // counted as not starting.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(1000);
            return false;
        }
        // Only a normal exit with code 0 counts as a start.
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    return false;
}

void QtPlatform::endProcess()
{
    // Flushes every C output stream, because _Exit skips that along with exit handlers and
    // destructors.
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace cindervale::platform
