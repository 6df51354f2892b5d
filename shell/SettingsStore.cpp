#include "SettingsStore.h"

#include "Failure.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace cindervale {

namespace {

QByteArray WholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Missing, or a regular file (also through a link): anything else may block or mislead an open.
bool OpenableAsSettingsFile(const QString& path)
{
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

} // namespace

QString SettingsStore::filePath()
{
    // Where QSettings keeps the user scope's INI file. The file is opened by name, never through
    // QSettings' scopes: a scope-based QSettings reads the system scope's files too
    // ($XDG_CONFIG_DIRS/Tallowmere.ini) as soon as it is made, and a pipe there would hold
    // start-up for a writer that never comes.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QString::fromLatin1(kApplication) + QStringLiteral(".ini");
}

bool SettingsStore::onDisk() const
{
    if (m_inMemory)
        return false;
    const QString path = filePath();
    // The lock file beside it is opened and read by every write too.
    if (OpenableAsSettingsFile(path) && OpenableAsSettingsFile(path + QStringLiteral(".lock")))
        return true;
    m_inMemory = true;
    throw MakeFailure(kPathFileAccessError);
}

QString SettingsStore::read(const QString& key, const QString& defaultValue) const
{
    if (!onDisk())
        return m_memory.value(key, defaultValue);
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.beginGroup(QString::fromLatin1(kSection));
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return defaultValue;
    return value.toString();
}

void SettingsStore::write(const QString& key, const QString& value)
{
    if (!onDisk()) {
        m_memory.insert(key, value);
        return;
    }
    QSettings settings(filePath(), QSettings::IniFormat);
    // Parse all of what is there now: a file that does not parse sets a status that hides any
    // later write failure, so then the write is judged by whether the file was replaced.
    settings.allKeys();
    const bool unparsable = settings.status() == QSettings::FormatError;
    const QByteArray before = unparsable ? WholeFile(settings.fileName()) : QByteArray();
    settings.beginGroup(QString::fromLatin1(kSection));
    const QVariant earlier = settings.value(key);
    settings.setValue(key, value);
    settings.sync();
    // A save replaces the file with Qt's own rewriting, which differs from any text that did not parse.
    const bool written =
        unparsable ? WholeFile(settings.fileName()) != before : settings.status() == QSettings::NoError;
    if (written)
        return;
    // Leave the object as it was so its destructor does not try the failed write again.
    if (earlier.isValid())
        settings.setValue(key, earlier);
    else
        settings.remove(key);
    throw MakeFailure(kPathFileAccessError);
}

} // namespace cindervale
