#include "OpenDialogFileName.h"

#include "Failure.h"
#include "NormalizePath.h"

namespace cindervale::filelist {

namespace {

constexpr QChar kSeparator = u'/';

// The folder part of a path: "/" for a name in the root, the empty text for a bare name.
QString FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(kSeparator);
    if (slash < 0)
        return {};
    return slash == 0 ? QString(kSeparator) : path.left(slash);
}

// True when folder holds path somewhere below it.
bool Holds(const QString& folder, const QString& path)
{
    if (folder == QString(kSeparator))
        return path.startsWith(kSeparator);
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == kSeparator;
}

} // namespace

QString OpenDialogFileName(const QStringList& chosenPaths)
{
    QString text;
    qsizetype terminators = 0;
    if (chosenPaths.size() == 1) {
        text = chosenPaths.first();
        terminators = 1;
    } else if (chosenPaths.size() > 1) {
        // The folder that holds every chosen path (the dialog's own folder).
        QString folder = FolderOf(chosenPaths.first());
        for (const QString& path : chosenPaths) {
            while (!folder.isEmpty() && !Holds(folder, path))
                folder = FolderOf(folder);
        }
        text = folder;
        const qsizetype skip = folder.isEmpty() ? 0 : (folder == QString(kSeparator) ? 1 : folder.size() + 1);
        for (const QString& path : chosenPaths) {
            text.append(QChar(0));
            text.append(path.mid(skip));
        }
        terminators = 2; // a NUL after the last name and the NUL that ends the list
    }
    if (text.size() + terminators > kOpenDialogBufferSize)
        throw Failure(kBufferTooSmall, "CommonDialog",
                      "The file name buffer is too small for the chosen files");
    return text;
}

QStringList SplitDialogFileName(const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    const QStringList pieces = fileName.split(QChar(0));
    if (pieces.size() == 1)
        return pieces;
    QStringList rows;
    rows.reserve(pieces.size() - 1);
    for (qsizetype i = 1; i < pieces.size(); ++i)
        rows.append(NormalizePath(QString(pieces.first() + kSeparator + pieces.at(i))));
    return rows;
}

} // namespace cindervale::filelist
