#include "SettingsStore.h"

#include "Failure.h"

#include <QSettings>

namespace cindervale {


QString SettingsStore::read(const QString& key, const QString& defaultValue) const
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kApplication));
    settings.beginGroup(QString::fromLatin1(kSection));
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return defaultValue;
    return value.toString();
}

void SettingsStore::write(const QString& key, const QString& value)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kApplication));
    settings.beginGroup(QString::fromLatin1(kSection));
    const QVariant earlier = settings.value(key);
    settings.setValue(key, value);
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return;
    // Leave the object as it was so its destructor does not try the failed write again.
    if (earlier.isValid())
        settings.setValue(key, earlier);
    else
        settings.remove(key);
    throw MakeFailure(kPathFileAccessError);
}

} // namespace cindervale
