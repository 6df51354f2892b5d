#pragma once

#include <QString>

namespace cindervale::platform {

// The main window's one file dialog control. Its settings are made anew by each operation that
// uses it; the file name persists between uses (a cancelled dialog leaves it as it was).
struct CommonDialog
{
    QString fileName;
    int flags = 0;
    QString dialogTitle;
    QString filter;
};

// Flags the add and save operations set: read-only box, multiple selection, explorer style,
// long file names.
inline constexpr int kDialogFlags = 2621953;

} // namespace cindervale::platform
