#pragma once

#include <QString>

namespace cindervale {

namespace platform {
class Platform;
}

// The message shown when no spreadsheet program can be started.
QString ExcelMissingMessage();

// Returns true when a spreadsheet program can be started. Otherwise shows the message (OK, no
// icon, the application title) and ends the process at once; only a test platform returns then,
// and the result is false.
bool ExcelPresenceCheck(platform::Platform& platform, const QString& applicationTitle);

} // namespace cindervale
