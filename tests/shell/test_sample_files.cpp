/*
 * Tests the sample-list cipher and the sample list kept in the settings. EncipherText adds the
 * key's codes to the text's byte by byte and wraps by 255, so no output byte is zero, and
 * DecipherText undoes it. Both raise Failure 6 "Overflow" past 32767 codes and call the given pump
 * once per code. BuildSampleList enciphers the listing of the program's Samples folder into the
 * "Snapshot" setting, and StoredSamplePaths reads it back. IsSampleFile accepts only existing
 * files directly inside that folder once links are followed.
 */
#include "Failure.h"
#include "SampleFiles.h"
#include "SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cindervale;

namespace {

// A fixed key. The worked numbers below depend on its letters.
const QByteArray kKey("quorvine");

TEST(SampleCipher, EveryCodeFrom1To255ComesBackWithAnyKey)
{
    // The input covers every code from 1 to 255, once each.
    QByteArray text;
    for (int code = 1; code < 256; ++code)
        text.append(char(code));
    // The keys are a single letter, one with high, low and space codes, and one of 300 codes,
    // longer than the 255-code text, so only part of it is used.
    for (const QByteArray& key : {kKey, QByteArray("a"), QByteArray("\xff\x01 Z"), QByteArray(300, 'k')}) {
        const QByteArray enciphered = EncipherText(text, key, nullptr);
        ASSERT_EQ(enciphered.size(), text.size());
        // Output is the same length as the input, never holds a zero byte, and deciphers back to
        // the input.
        EXPECT_FALSE(enciphered.contains('\0'));
        EXPECT_EQ(DecipherText(enciphered, key, nullptr), text);
    }
}

TEST(SampleCipher, WrapsBy255)
{
    // 'q' is 113: 142 + 113 = 255 stays 255; 255 + 113 = 368 wraps to 113.
    EXPECT_EQ(EncipherText(QByteArray("\x8e"), kKey, nullptr), QByteArray("\xff"));
    EXPECT_EQ(EncipherText(QByteArray("\xff"), kKey, nullptr), QByteArray("q"));
    EXPECT_EQ(DecipherText(QByteArray("\xff"), kKey, nullptr), QByteArray("\x8e"));
    EXPECT_EQ(DecipherText(QByteArray("q"), kKey, nullptr), QByteArray("\xff"));
    // The key's codes are used in turn and start over after the last.
    EXPECT_EQ(EncipherText(QByteArray(9, '\x01'), kKey, nullptr), QByteArray("rvpswjofr"));
    EXPECT_EQ(EncipherText(QByteArray(), kKey, nullptr), QByteArray());
}

TEST(SampleCipher, LongerThan32767CodesOverflows)
{
    int pumped = 0;
    const auto pump = [&] { ++pumped; };
    // 32767 codes is the longest text accepted.
    EXPECT_EQ(EncipherText(QByteArray(32767, 'a'), kKey, pump).size(), 32767);
    EXPECT_EQ(pumped, 32767); // the window gets a turn per code
    for (const bool encipher : {true, false}) {
        try {
            const QByteArray longText(32768, 'a');
            // Both directions must raise the overflow at 32768 codes.
            encipher ? EncipherText(longText, kKey, nullptr) : DecipherText(longText, kKey, nullptr);
            FAIL() << "expected an overflow";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number, 6);
            EXPECT_EQ(failure.description, "Overflow");
        }
    }
}

class SampleListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_config.isValid());
        ASSERT_TRUE(m_program.isValid());
        // Points the settings at m_config, so SettingsStore reads and writes only inside the
        // temporary folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }
    void addSample(const QString& name)
    {
        // mkpath also succeeds when the folder already exists, so each call can add one more file.
        QDir(m_program.path()).mkpath(QStringLiteral("Samples"));
        QFile file(m_program.filePath(QStringLiteral("Samples/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Every sample holds the same text, because the tests look only at names and places.
        file.write("Invoice 2021");
    }

    QTemporaryDir m_config;
    QTemporaryDir m_program;
    SettingsStore m_settings;
};

TEST_F(SampleListTest, StoresTheSamplesFolderEncipheredInListingOrder)
{
    for (const char* name : {"stock.xls", "Émile café.xlsx", "contacts.csv", ".hidden.xls"})
        addSample(QString::fromUtf8(name));
    BuildSampleList(m_settings, m_program.path(), nullptr);

    const QString stored = m_settings.read(QStringLiteral("Snapshot"));
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(QStringLiteral("Samples"))); // not readable at a glance
    const QString samples = m_program.path() + QStringLiteral("/Samples/");
    // Hidden files are listed. The names starting with '.' come first and the one starting with É
    // comes last, after the ASCII names.
    const QStringList expected = {
        samples + QStringLiteral(".hidden.xls"), samples + QStringLiteral("contacts.csv"),
        samples + QStringLiteral("stock.xls"), samples + QString::fromUtf8("Émile café.xlsx")};
    EXPECT_EQ(StoredSamplePaths(m_settings, nullptr), expected);
}

TEST_F(SampleListTest, MissingOrEmptyFolderStoresTheEmptyText)
{
    BuildSampleList(m_settings, m_program.path(), nullptr);
    // The "unset" default is not returned, so the key exists and holds the empty text.
    EXPECT_EQ(m_settings.read(QStringLiteral("Snapshot"), QStringLiteral("unset")), QString());
    EXPECT_TRUE(StoredSamplePaths(m_settings, nullptr).isEmpty());
}

TEST_F(SampleListTest, GarbageStoredValuesNameNoSampleAndOnlyAnOverlongOneFails)
{
    addSample(QStringLiteral("book.xls"));
    const QStringList values = {QStringLiteral("not from this program"), QString(40000, QLatin1Char('x')),
                                QString::fromUtf8("\u4e2d\u6587|||\u0000")};
    for (const QString& value : values) {
        m_settings.write(QStringLiteral("Snapshot"), value);
        // Only values longer than kCipherLimit are expected to overflow.
        const bool overlong = value.size() > kCipherLimit;
        try {
            // No part deciphered from garbage may name a sample, even though book.xls is a real
            // one.
            for (const QString& part : StoredSamplePaths(m_settings, nullptr))
                EXPECT_FALSE(IsSampleFile(m_program.path(), part)) << part.toStdString();
            EXPECT_FALSE(overlong) << "an over-long value should overflow";
        } catch (const Failure& failure) {
            // The overflow comes as Failure 6, and only for the overlong value.
            EXPECT_EQ(failure.number, 6);
            EXPECT_TRUE(overlong);
        }
    }
}

TEST_F(SampleListTest, OnlyFilesDirectlyInTheSamplesFolderAreSamples)
{
    addSample(QStringLiteral("book.xls"));
    QDir program(m_program.path());
    ASSERT_TRUE(program.mkpath(QStringLiteral("Samples/sub")));
    {
        QFile nested(program.filePath(QStringLiteral("Samples/sub/deep.xls")));
        ASSERT_TRUE(nested.open(QIODevice::WriteOnly));
        QFile outside(program.filePath(QStringLiteral("secret.xls")));
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    }
    const QString samples = program.filePath(QStringLiteral("Samples"));
    // A link inside the Samples folder that leads to a file outside it.
    ASSERT_TRUE(
        QFile::link(program.filePath(QStringLiteral("secret.xls")), samples + QStringLiteral("/out.xls")));
    // A link outside the folder that leads to a sample inside it.
    ASSERT_TRUE(
        QFile::link(samples + QStringLiteral("/book.xls"), program.filePath(QStringLiteral("in.xls"))));
    QTemporaryDir other;
    // A link to the whole program folder, from another temporary folder.
    ASSERT_TRUE(QFile::link(m_program.path(), other.filePath(QStringLiteral("program"))));

    // Each path with its expected answer. Links and "." or ".." are resolved first, and only an
    // existing file directly in Samples counts. The relative path, the folder itself, a subfolder
    // and the empty path all fail.
    const struct
    {
        QString path;
        bool sample;
    } cases[] = {
        {samples + QStringLiteral("/book.xls"), true},
        {samples + QStringLiteral("/./book.xls"), true},
        {samples + QStringLiteral("/sub/../book.xls"), true},
        {other.filePath(QStringLiteral("program/Samples/book.xls")),
         true}, // the program reached through a link
        {samples + QStringLiteral("/../secret.xls"), false},
        {samples + QStringLiteral("/out.xls"), false},      // a link inside that leads out
        {program.filePath(QStringLiteral("in.xls")), true}, // a link outside that leads in
        {samples + QStringLiteral("/sub/deep.xls"), false}, // below the folder, never listed
        {samples + QStringLiteral("/sub"), false},
        {samples, false},
        {samples + QStringLiteral("/missing.xls"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("/proc/self/environ"), false},
        {QStringLiteral("../Samples/book.xls"), false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSampleFile(m_program.path(), c.path), c.sample) << c.path.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    // The application object exists before any test, for the Qt classes the tests use.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
