#pragma once

#include <QString>
#include <QStringList>

namespace cindervale::filelist {

// The add-files dialog keeps the chosen names in a buffer of this many characters.
inline constexpr int kOpenDialogBufferSize = 30000;

// The dialog's failure when the chosen names do not fit its buffer.
inline constexpr int kBufferTooSmall = 20476;

// The dialog's file name for the chosen paths, in the form the home platform's dialog gives it:
// one path as it is; several as their folder, then each name (its path after the folder), all
// separated by NUL characters. An empty choice gives the empty text. Throws Failure 20476 when the
// text does not fit the 30000-character buffer.
QString OpenDialogFileName(const QStringList& chosenPaths);

// The rows a dialog file name stands for, in order: one piece is one row, unchanged; several are
// the folder (the first piece) joined with each name by "/" and passed through NormalizePath, so
// the root "/" gives "/name". The empty text (a cancelled dialog) gives no rows.
QStringList SplitDialogFileName(const QString& fileName);

} // namespace cindervale::filelist
