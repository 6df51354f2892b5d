#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace cindervale {

class SettingsStore;
namespace filelist {
class FileListModel;
}

#ifndef CINDERVALE_SAMPLE_KEY
#define CINDERVALE_SAMPLE_KEY "quorvine"
#endif

// Key of the cipher that keeps the stored sample list from being read at a glance (a build setting).
inline constexpr const char* kSampleListKey = CINDERVALE_SAMPLE_KEY;

// The longest text the cipher takes, in codes; a longer one fails with 6 "Overflow".
inline constexpr qsizetype kCipherLimit = 32767;

// The cipher works on codes 0-255: the UTF-8 bytes of a text, so no path loses a character.
// Each code is shifted by the key's codes in turn, wrapping by 255. pumpEvents runs once per code.
QByteArray EncipherText(const QByteArray& text, const QByteArray& key,
                        const std::function<void()>& pumpEvents);
QByteArray DecipherText(const QByteArray& text, const QByteArray& key,
                        const std::function<void()>& pumpEvents);

// The stored sample list: every file in programFolder/Samples, joined with "|" and enciphered,
// written to "Snapshot".
void BuildSampleList(SettingsStore& settings, const QString& programFolder,
                     const std::function<void()>& pumpEvents);

// The paths the stored sample list names, deciphered and split at "|" (no parts for an empty value).
QStringList StoredSamplePaths(const SettingsStore& settings, const std::function<void()>& pumpEvents);

// True when the path names a file directly inside programFolder/Samples once links and ".." are
// resolved: only such files are samples, whatever the stored list names.
bool IsSampleFile(const QString& programFolder, const QString& path);

// True when some row of the list holds exactly the text (case counts).
bool IsListed(const filelist::FileListModel& list, const QString& text);

} // namespace cindervale
