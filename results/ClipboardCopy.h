#pragma once

#include "ReportTable.h"

#include <QString>

namespace cindervale::platform {
class Platform;
class EventPacer;
} // namespace cindervale::platform

namespace cindervale::results {

// How often the clipboard routines try before they give up silently.
inline constexpr int kClipboardAttempts = 1000;

// Clears the clipboard, trying again at once while it is busy, up to kClipboardAttempts times.
// Never fails.
void ClipboardClear(platform::Platform& platform);

// Places text on the clipboard with up to kClipboardAttempts attempts; true when it was placed.
// Format 0 is plain text, the only format this desktop offers: any other places nothing and
// gives false. Never fails.
bool ClipboardSetText(platform::Platform& platform, const QString& text, int format = 0);

// The text CopyListToClipboard places: the chosen rows, cells padded with blanks to their
// column's widest cell and separated by tabs, the row's final tab and trailing blanks removed,
// each row ended by CR LF. The chosen rows are those whose check mark is set, or every row when
// none is set. Lets the window process pending events through the pacer. A row that vanishes
// meanwhile raises the list's failure.
QString ListClipboardText(const ReportTable& list, platform::EventPacer& pacer);

// Puts ListClipboardText on the clipboard; a list without rows leaves the clipboard untouched.
// Failures reading the list pass to the caller with the clipboard untouched.
void CopyListToClipboard(const ReportTable& list, platform::Platform& platform, platform::EventPacer& pacer);

} // namespace cindervale::results
