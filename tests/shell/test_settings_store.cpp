#include "Failure.h"
#include "SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using cindervale::SettingsStore;

namespace {

class SettingsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Tallowmere.ini")); }

    QTemporaryDir m_dir;
};

TEST_F(SettingsStoreTest, ReadWithDefaultCreatesNothing)
{
    SettingsStore store;
    EXPECT_EQ(store.read(QStringLiteral("Extension"), QStringLiteral("xl*")), QStringLiteral("xl*"));
    EXPECT_EQ(store.read(QStringLiteral("Snapshot")), QString());
    EXPECT_FALSE(QFile::exists(iniPath()));
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(SettingsStoreTest, WriteIsOnDiskUnderTheSectionWhenItReturns)
{
    SettingsStore store;
    store.write(QStringLiteral("LastFolder"), QStringLiteral("/data/books, 2021"));
    store.write(QStringLiteral("Extension"), QStringLiteral("txt"));
    store.write(QStringLiteral("Extension"), QStringLiteral("xls"));

    // Another reader of the same file (another copy of the program) sees the values at once.
    QSettings disk(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(disk.value(QStringLiteral("Cindervale/LastFolder")).toString(), QStringLiteral("/data/books, 2021"));
    EXPECT_EQ(disk.value(QStringLiteral("Cindervale/Extension")).toString(), QStringLiteral("xls"));
    EXPECT_EQ(SettingsStore().read(QStringLiteral("Extension"), QStringLiteral("xl*")), QStringLiteral("xls"));
}

TEST_F(SettingsStoreTest, KeepsEveryCodeOfAStoredText)
{
    QString text;
    for (int code = 1; code < 256; ++code)
        text.append(QChar(code));
    text.append(QStringLiteral("|\r\n=;#[]\"\\"));
    SettingsStore().write(QStringLiteral("Snapshot"), text);
    EXPECT_EQ(SettingsStore().read(QStringLiteral("Snapshot")), text);
}

TEST_F(SettingsStoreTest, FailingWriteRaisesAndLeavesNothingHalfDone)
{
    // A plain file where the store's folder should be: nothing can be written below it, even as root.
    const QString blocked = m_dir.filePath(QStringLiteral("not-a-folder"));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocked);
    SettingsStore store;
    try {
        store.write(QStringLiteral("Extension"), QStringLiteral("txt"));
        FAIL() << "the write should fail";
    } catch (const cindervale::Failure& failure) {
        EXPECT_EQ(failure.number, cindervale::kPathFileAccessError);
        EXPECT_EQ(failure.description, "Path/File access error");
    }
    EXPECT_EQ(store.read(QStringLiteral("Extension"), QStringLiteral("xl*")), QStringLiteral("xl*"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
