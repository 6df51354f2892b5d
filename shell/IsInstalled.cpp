/*
 * Checks at start-up that a spreadsheet program can be started; if it cannot, it shows a fixed
 * five-paragraph message and asks the platform to end the process, so the caller goes on only on
 * success.
 */
#include "IsInstalled.h"

#include "Platform.h"

#include <QStringList>

namespace cindervale {

QString ExcelMissingMessage()
{
    const QStringList parts = {
        QStringLiteral("Error 842001. A normal instance of Excel could not be created."),
        QStringLiteral("1. Please make sure Excel is installed on this computer."),
        QStringLiteral("2. Please open Excel normally and make sure a blank spreadsheet opens immediately "
                       "without any interrupting window (such as an Excel file recovery window)."),
        QStringLiteral(
            "3. Please make sure that when you double-click on a XLS or XLSX file that Excel opens "
            "normally without any interrupting messages."),
        QStringLiteral("4. All versions of Excel are supported by this software except for the rare Excel "
                       "Starter and Student editions."),
    };
    // The paragraphs are separated by one blank line, using Windows line endings.
    return parts.join(QStringLiteral("\r\n\r\n"));
}

bool ExcelPresenceCheck(platform::Platform& platform, const QString& applicationTitle)
{
    bool starts = false;
    try {
        starts = platform.spreadsheetProgramStarts();
    } catch (...) {
        starts = false; // the check absorbs its own failures
    }
    if (starts)
        return true;
    platform.messageBox(ExcelMissingMessage(), platform::kStyleOk, applicationTitle);
    // The message box comes first so the user sees why the program ends; the false below is
    // reached only if endProcess returns.
    platform.endProcess();
    return false;
}

} // namespace cindervale
