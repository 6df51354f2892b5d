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

const QByteArray kKey("quorvine");

TEST(SampleCipher, EveryCodeFrom1To255ComesBackWithAnyKey)
{
    QByteArray text;
    for (int code = 1; code < 256; ++code)
        text.append(char(code));
    for (const QByteArray& key : {kKey, QByteArray("a"), QByteArray("\xff\x01 Z"), QByteArray(300, 'k')}) {
        const QByteArray enciphered = EncipherText(text, key, nullptr);
        ASSERT_EQ(enciphered.size(), text.size());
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
    EXPECT_EQ(EncipherText(QByteArray(32767, 'a'), kKey, pump).size(), 32767);
    EXPECT_EQ(pumped, 32767); // the window gets a turn per code
    for (const bool encipher : {true, false}) {
        try {
            const QByteArray longText(32768, 'a');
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
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    }
    void addSample(const QString& name)
    {
        QDir(m_program.path()).mkpath(QStringLiteral("Samples"));
        QFile file(m_program.filePath(QStringLiteral("Samples/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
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
    const QStringList expected = {samples + QStringLiteral(".hidden.xls"), samples + QStringLiteral("contacts.csv"),
                                  samples + QStringLiteral("stock.xls"), samples + QString::fromUtf8("Émile café.xlsx")};
    EXPECT_EQ(StoredSamplePaths(m_settings, nullptr), expected);
}

TEST_F(SampleListTest, MissingOrEmptyFolderStoresTheEmptyText)
{
    BuildSampleList(m_settings, m_program.path(), nullptr);
    EXPECT_EQ(m_settings.read(QStringLiteral("Snapshot"), QStringLiteral("unset")), QString());
    EXPECT_TRUE(StoredSamplePaths(m_settings, nullptr).isEmpty());
}

TEST_F(SampleListTest, GarbageStoredValuesNeverCrash)
{
    const QStringList values = {QStringLiteral("not from this program"), QString(40000, QLatin1Char('x')),
                                QString::fromUtf8("\u4e2d\u6587|||\u0000")};
    for (const QString& value : values) {
        m_settings.write(QStringLiteral("Snapshot"), value);
        try {
            const QStringList parts = StoredSamplePaths(m_settings, nullptr);
            for (const QString& part : parts)
                EXPECT_FALSE(QFile::exists(part) && part.isEmpty());
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number, 6); // only the over-long value fails, and cleanly
            EXPECT_GT(value.size(), 32767);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
