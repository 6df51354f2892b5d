/*
 * Opens a file for saving results, handing the replacing file its path in the local file-name
 * encoding.
 */
#include "SaveFileOutput.h"

#include <QFile>

namespace cindervale::results {

OutputFile::~OutputFile() = default;

std::unique_ptr<OutputFile> SaveFileOutput::open(const QString& path)
{
    return std::make_unique<SaveFileOutput>(QFile::encodeName(path).toStdString());
}

} // namespace cindervale::results
