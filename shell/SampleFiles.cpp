/*
 * Enciphers, stores and reads back the list of sample files, and checks whether a given path
 * really is one. BuildSampleList joins the full paths found in programFolder/Samples with '|',
 * enciphers them with ShiftCodes under kSampleListKey and writes one Latin-1 string under
 * Snapshot. StoredSamplePaths reverses each step in the opposite order. IsSampleFile decides from
 * the file system alone, whatever the stored list says.
 */
#include "SampleFiles.h"

#include "AddFolder.h"
#include "Failure.h"
#include "FileListModel.h"
#include "SettingsStore.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace cindervale {

namespace {

// Shifts each code by the key's codes in turn, up (direction 1) or down (-1), wrapping by 255
// so that no code becomes 0.
QByteArray ShiftCodes(const QByteArray& text, const QByteArray& key, int direction,
                      const std::function<void()>& pumpEvents)
{
    // Both checks throw before any code is shifted or pumpEvents runs. An empty key is allowed
    // only for empty text, because the loop indexes into it.
    if (text.size() > kCipherLimit)
        throw MakeFailure(kOverflow);
    if (key.isEmpty() && !text.isEmpty())
        throw MakeFailure(kOverflow);
    QByteArray result;
    result.reserve(text.size());
    qsizetype p = 0;
    for (const char ch : text) {
        // The callback runs once before each code, so it runs as many times as the text is long.
        if (pumpEvents)
            pumpEvents();
        const int k = static_cast<unsigned char>(key[p]);
        p = (p + 1) % key.size();
        // Enciphering 200 with key code 100 gives 300, which wraps to 45; deciphering 45 gives
        // -55, which wraps back to 200.
        int s = static_cast<unsigned char>(ch) + direction * k;
        if (s > 255)
            s -= 255;
        else if (s < 1)
            s += 255;
        result.append(static_cast<char>(s));
    }
    return result;
}

} // namespace

QByteArray EncipherText(const QByteArray& text, const QByteArray& key,
                        const std::function<void()>& pumpEvents)
{
    return ShiftCodes(text, key, 1, pumpEvents);
}

QByteArray DecipherText(const QByteArray& text, const QByteArray& key,
                        const std::function<void()>& pumpEvents)
{
    return ShiftCodes(text, key, -1, pumpEvents);
}

void BuildSampleList(SettingsStore& settings, const QString& programFolder,
                     const std::function<void()>& pumpEvents)
{
    const QString samples = programFolder + QStringLiteral("/Samples");
    // No such folder lists no files.
    const std::string folder = QFile::encodeName(samples).toStdString();
    const std::vector<std::string> names =
        filelist::IsFolder(folder) ? filelist::ListFolderFiles(folder, "*.*") : std::vector<std::string>();
    QByteArray joined;
    for (const std::string& name : names) {
        joined += QFile::encodeName(samples + QLatin1Char('/'));
        joined += QByteArray::fromStdString(name);
        joined += '|';
    }
    // This drops the separator after the last path, so three files give two separators.
    if (!joined.isEmpty())
        joined.chop(1);
    // A joined list longer than kCipherLimit codes throws here, and nothing is written.
    const QByteArray enciphered = EncipherText(joined, QByteArray(kSampleListKey), pumpEvents);
    // One character per code, so every code 1-255 survives the settings file.
    settings.write(QStringLiteral("Snapshot"), QString::fromLatin1(enciphered));
}

QStringList StoredSamplePaths(const SettingsStore& settings, const std::function<void()>& pumpEvents)
{
    const QString stored = settings.read(QStringLiteral("Snapshot"), QString());
    // A missing key reads as an empty string, which deciphers to empty text and gives no paths.
    const QByteArray plain = DecipherText(stored.toLatin1(), QByteArray(kSampleListKey), pumpEvents);
    if (plain.isEmpty())
        return {};
    QStringList parts;
    for (const QByteArray& part : plain.split('|'))
        parts << QFile::decodeName(part);
    return parts;
}

bool IsSampleFile(const QString& programFolder, const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString samples = QFileInfo(programFolder + QStringLiteral("/Samples")).canonicalFilePath();
    const QFileInfo file(path);
    const QString real = file.canonicalFilePath();
    // canonicalFilePath is empty for anything that does not exist, so a missing folder or file is
    // never a sample.
    if (samples.isEmpty() || real.isEmpty() || !file.isFile())
        return false;
    // The resolved file's own folder is compared, so a file in a subfolder of Samples is not a
    // sample.
    return QFileInfo(real).path() == samples;
}

bool IsListed(const filelist::FileListModel& list, const QString& text)
{
    bool listed = false;
    for (const QString& row : list.rows())
        listed = listed || row == text;
    return listed;
}

} // namespace cindervale
