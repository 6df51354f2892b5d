#include "ClipboardCopy.h"

#include "EventPacer.h"
#include "Platform.h"

#include <vector>

namespace cindervale::results {

void ClipboardClear(platform::Platform& platform)
{
    for (int attempt = 0; attempt < kClipboardAttempts; ++attempt) {
        try {
            if (platform.clearClipboard())
                return;
        } catch (...) {
            // A failing attempt counts as a busy clipboard.
        }
    }
}

bool ClipboardSetText(platform::Platform& platform, const QString& text, int format)
{
    if (format != 0)
        return false;
    for (int attempt = 0; attempt < kClipboardAttempts; ++attempt) {
        try {
            if (platform.setClipboardText(text))
                return true;
        } catch (...) {
            // A failing attempt counts as a busy clipboard.
        }
    }
    return false;
}

QString ListClipboardText(const ReportTable& list, platform::EventPacer& pacer)
{
    const int columns = list.columnCount();

    // Widths of every column but the last: the last column's padding would be removed again
    // with the row's trailing blanks, so it is never needed.
    std::vector<qsizetype> widths;
    for (int column = 0; column + 1 < columns; ++column) {
        const qsizetype rows = list.rowCount();
        qsizetype widest = 0;
        for (qsizetype row = 0; row < rows; ++row) {
            pacer.tick();
            const qsizetype length = list.cellLength(row, column);
            if (length > widest)
                widest = length;
        }
        widths.push_back(widest);
    }

    // With no check mark set, a copy that took only ticked rows would copy nothing at all.
    const bool everyRow = !list.anyChecked();
    const qsizetype rows = list.rowCount();
    QString text;
    for (qsizetype row = 0; row < rows; ++row) {
        pacer.tick();
        if (!everyRow && !list.isChecked(row))
            continue;
        for (int column = 0; column < columns; ++column) {
            pacer.tick();
            const qsizetype start = text.size();
            list.appendCell(text, row, column);
            if (column + 1 == columns)
                break;
            const qsizetype length = text.size() - start;
            if (widths[static_cast<std::size_t>(column)] > length)
                text.resize(start + widths[static_cast<std::size_t>(column)], QLatin1Char(' '));
            text.append(QLatin1Char('\t'));
        }
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
            --end;
        text.truncate(end);
        text.append(QLatin1String("\r\n"));
    }
    return text;
}

void CopyListToClipboard(const ReportTable& list, platform::Platform& platform, platform::EventPacer& pacer)
{
    if (list.rowCount() == 0)
        return;
    const QString text = ListClipboardText(list, pacer);
    ClipboardClear(platform);
    ClipboardSetText(platform, text, 0);
}

} // namespace cindervale::results
