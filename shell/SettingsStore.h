#pragma once

#include <QString>

namespace cindervale {

// Named texts kept per user under application "Tallowmere", section "Cindervale" (an INI file in
// the user's configuration folder). A read never creates anything; a write is on disk when it
// returns, or raises a Failure and leaves the earlier value in place.
class SettingsStore
{
public:
    static constexpr const char* kApplication = "Tallowmere";
    static constexpr const char* kSection = "Cindervale";

    // The stored text, or defaultValue when nothing is stored under the key.
    QString read(const QString& key, const QString& defaultValue = QString()) const;

    // Stores the text and syncs it to disk; throws Failure when the store cannot be written.
    void write(const QString& key, const QString& value);
};

} // namespace cindervale
