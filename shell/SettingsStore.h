#pragma once

#include <QHash>
#include <QString>

namespace cindervale {

// Named texts kept per user under application "Tallowmere", section "Cindervale" (an INI file in
// the user's configuration folder). A read never creates anything; a write is on disk when it
// returns, or raises a Failure and leaves the earlier value in place.
//
// Only a regular file (or a missing one) is ever opened as the settings file. When it is anything
// else (a pipe, a folder, a device), the first read or write raises 75 "Path/File access error"
// and from then on this store keeps its values in memory only, starting from the defaults.
class SettingsStore
{
public:
    static constexpr const char* kApplication = "Tallowmere";
    static constexpr const char* kSection = "Cindervale";

    // The stored text, or defaultValue when nothing is stored under the key.
    QString read(const QString& key, const QString& defaultValue = QString()) const;

    // Stores the text and syncs it to disk; throws Failure when the store cannot be written.
    void write(const QString& key, const QString& value);

    // The settings file's path, found without opening it.
    static QString filePath();

    // True once the settings file turned out unusable and values live in memory.
    bool inMemory() const { return m_inMemory; }

private:
    // False when the values live in memory. Throws on the call that finds the file unusable.
    bool onDisk() const;

    mutable bool m_inMemory = false;
    QHash<QString, QString> m_memory;
};

} // namespace cindervale
