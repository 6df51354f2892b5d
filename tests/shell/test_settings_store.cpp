/*
 * Tests SettingsStore, which keeps values under the Cindervale section of Tallowmere.ini in the
 * folder $XDG_CONFIG_HOME names, and puts each write on disk before returning. Reading with a
 * default creates no file, and a write that fails raises Failure kPathFileAccessError and leaves
 * nothing behind. When the settings file or its lock file is a pipe, a folder, or a link to a
 * pipe, the first use raises that failure without opening it, and from then on the store keeps its
 * values in memory only. A corrupt file is replaced on the next write, but it stays as it was if
 * that write fails.
 */
#include "Failure.h"
#include "FifoWatch.h"
#include "SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include <sys/resource.h>

using cindervale::SettingsStore;

namespace {

class SettingsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Each test gets its own empty config folder, so the store's file is m_dir/Tallowmere.ini.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Tallowmere.ini")); }

    // Puts bytes that QSettings cannot parse where the settings file is. The check runs on a copy:
    // QSettings keeps what it parsed of a file, and the store must meet the file fresh.
    void putUnparsableSettingsFile(const QByteArray& bytes)
    {
        const QString copy = m_dir.filePath(QStringLiteral("copy.ini"));
        WriteBytes(copy, bytes);
        QSettings parse(copy, QSettings::IniFormat);
        // allKeys forces QSettings to parse the file, so that status() reflects the parse.
        parse.allKeys();
        ASSERT_EQ(parse.status(), QSettings::FormatError) << "the fixture should not parse";
        WriteBytes(iniPath(), bytes);
    }
    static void WriteBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
};

TEST_F(SettingsStoreTest, ReadWithDefaultCreatesNothing)
{
    SettingsStore store;
    // Both reads return their defaults, the empty text when none is given.
    EXPECT_EQ(store.read(QStringLiteral("Extension"), QStringLiteral("xl*")), QStringLiteral("xl*"));
    EXPECT_EQ(store.read(QStringLiteral("Snapshot")), QString());
    EXPECT_FALSE(QFile::exists(iniPath()));
    // Not even a lock file or a subfolder is left behind.
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(SettingsStoreTest, WriteIsOnDiskUnderTheSectionWhenItReturns)
{
    SettingsStore store;
    store.write(QStringLiteral("LastFolder"), QStringLiteral("/data/books, 2021"));
    store.write(QStringLiteral("Extension"), QStringLiteral("txt"));
    // The second write to Extension replaces the first.
    store.write(QStringLiteral("Extension"), QStringLiteral("xls"));

    // Another reader of the same file (another copy of the program) sees the values at once.
    QSettings disk(iniPath(), QSettings::IniFormat);
    // A value with a comma and spaces comes back whole, under the Cindervale section.
    EXPECT_EQ(disk.value(QStringLiteral("Cindervale/LastFolder")).toString(),
              QStringLiteral("/data/books, 2021"));
    EXPECT_EQ(disk.value(QStringLiteral("Cindervale/Extension")).toString(), QStringLiteral("xls"));
    EXPECT_EQ(SettingsStore().read(QStringLiteral("Extension"), QStringLiteral("xl*")),
              QStringLiteral("xls"));
}

TEST_F(SettingsStoreTest, KeepsEveryCodeOfAStoredText)
{
    QString text;
    for (int code = 1; code < 256; ++code)
        text.append(QChar(code));
    // INI's own special characters and a CRLF are added to codes 1 to 255.
    text.append(QStringLiteral("|\r\n=;#[]\"\\"));
    SettingsStore().write(QStringLiteral("Snapshot"), text);
    // A fresh store has to read the value from disk, not from the writer's memory.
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
    // The config folder is now a plain file, so the store's folder cannot be made.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked));
    SettingsStore store;
    try {
        store.write(QStringLiteral("Extension"), QStringLiteral("txt"));
        FAIL() << "the write should fail";
    } catch (const cindervale::Failure& failure) {
        EXPECT_EQ(failure.number, cindervale::kPathFileAccessError);
        EXPECT_EQ(failure.description, "Path/File access error");
    }
    // The failed write left no value in memory either, so the default comes back.
    EXPECT_EQ(store.read(QStringLiteral("Extension"), QStringLiteral("xl*")), QStringLiteral("xl*"));
}

// Bytes that are no INI text: QSettings reports a format error for them.
QByteArray Garbage(std::size_t size)
{
    // A fixed seed gives the same bytes on every run, taken from the low 8 bits of each draw.
    std::mt19937 random(20211);
    QByteArray bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.append(char(random() & 0xff));
    return bytes;
}

TEST_F(SettingsStoreTest, FileIsTheIniFileInTheUsersFolder)
{
    EXPECT_EQ(SettingsStore::filePath(), iniPath());
    SettingsStore().write(QStringLiteral("Extension"), QStringLiteral("txt"));
    EXPECT_TRUE(QFileInfo(iniPath()).isFile());
}

TEST_F(SettingsStoreTest, PipeAsSettingsOrLockFileIsNeverOpened)
{
    // Each pass makes one of the two names a pipe: first the settings file, then its lock file.
    for (const QString& name : {QStringLiteral("Tallowmere.ini"), QStringLiteral("Tallowmere.ini.lock")}) {
        SCOPED_TRACE(name.toStdString());
        // Removes any settings file first, so each pass starts with none.
        QFile::remove(iniPath());
        FifoWatch pipe(m_dir.filePath(name));
        ASSERT_TRUE(pipe.made());
        SettingsStore store;
        // The first use reports the file; from then on the values live in memory, from the defaults.
        try {
            store.read(QStringLiteral("Snapshot"));
            ADD_FAILURE() << "the first read should report the settings file";
        } catch (const cindervale::Failure& failure) {
            EXPECT_EQ(failure.number, cindervale::kPathFileAccessError);
        }
        EXPECT_TRUE(store.inMemory());
        // In memory, reads give the defaults, and later writes are kept for reads on the same
        // store.
        EXPECT_EQ(store.read(QStringLiteral("Extension"), QStringLiteral("xl*")), QStringLiteral("xl*"));
        store.write(QStringLiteral("Extension"), QStringLiteral("txt"));
        EXPECT_EQ(store.read(QStringLiteral("Extension"), QStringLiteral("xl*")), QStringLiteral("txt"));

        // A store whose first use is a write reports too, and keeps nothing of that write.
        SettingsStore writer;
        EXPECT_THROW(writer.write(QStringLiteral("LastFolder"), QStringLiteral("/data")),
                     cindervale::Failure);
        // The write that raised kept nothing, so the read gives the empty text.
        EXPECT_EQ(writer.read(QStringLiteral("LastFolder")), QString());

        // The pipe is never opened for reading and is not replaced by a file.
        EXPECT_FALSE(pipe.openedForReading());
        EXPECT_TRUE(pipe.stillAPipe());
        // The pipe is removed so the next pass can use its name freely.
        QFile::remove(m_dir.filePath(name));
    }
}

// The system scope's file, $XDG_CONFIG_DIRS/Tallowmere.ini, is none of the store's business: a
// pipe there is never opened, and reads and writes go to the user's file as ever.
TEST_F(SettingsStoreTest, APipeAtTheSystemScopeIsNeverOpened)
{
    QTemporaryDir system;
    ASSERT_TRUE(system.isValid());
    // QSettings' system-scope INI folder is set to a temporary one that holds the pipe.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, system.path());
    FifoWatch pipe(system.filePath(QStringLiteral("Tallowmere.ini")));
    ASSERT_TRUE(pipe.made());
    SettingsStore store;
    EXPECT_EQ(store.read(QStringLiteral("Extension"), QStringLiteral("xl*")), QStringLiteral("xl*"));
    store.write(QStringLiteral("Extension"), QStringLiteral("txt"));
    EXPECT_EQ(SettingsStore().read(QStringLiteral("Extension")), QStringLiteral("txt"));
    // The store stays on disk, so the system-scope pipe had no effect on it.
    EXPECT_FALSE(store.inMemory());
    EXPECT_TRUE(QFileInfo(iniPath()).isFile());
    EXPECT_FALSE(pipe.openedForReading());
    // The system-scope path is reset before the test ends.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_dir.path());
}

TEST_F(SettingsStoreTest, FolderOrLinkToAPipeAsSettingsFileGoesToMemory)
{
    FifoWatch pipe(m_dir.filePath(QStringLiteral("elsewhere.fifo")));
    ASSERT_TRUE(pipe.made());
    // The settings file is a symbolic link to the pipe.
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("elsewhere.fifo")), iniPath()));
    // Reading through the link raises, and the pipe stays unopened.
    EXPECT_THROW(SettingsStore().read(QStringLiteral("Snapshot")), cindervale::Failure);
    EXPECT_FALSE(pipe.openedForReading());

    QFile::remove(iniPath());
    // The settings file's name is now a folder.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Tallowmere.ini")));
    SettingsStore store;
    // The first write raises. The second is kept in memory, so the read returns it and the folder
    // stays empty.
    EXPECT_THROW(store.write(QStringLiteral("Extension"), QStringLiteral("txt")), cindervale::Failure);
    store.write(QStringLiteral("Extension"), QStringLiteral("txt"));
    EXPECT_EQ(store.read(QStringLiteral("Extension")), QStringLiteral("txt"));
    EXPECT_TRUE(QDir(iniPath()).isEmpty());
}

TEST_F(SettingsStoreTest, CorruptFileIsReplacedWithoutAFalseFailure)
{
    putUnparsableSettingsFile(Garbage(3000));
    SettingsStore store;
    // Reading the corrupt file gives the default and raises nothing.
    EXPECT_EQ(store.read(QStringLiteral("Extension"), QStringLiteral("xl*")), QStringLiteral("xl*"));
    EXPECT_NO_THROW(store.write(QStringLiteral("Snapshot"), QStringLiteral("abc")));
    EXPECT_FALSE(store.inMemory());
    QSettings disk(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(disk.value(QStringLiteral("Cindervale/Snapshot")).toString(), QStringLiteral("abc"));
    // The rewritten file parses cleanly and holds the new value.
    EXPECT_EQ(disk.status(), QSettings::NoError);
}

TEST_F(SettingsStoreTest, WriteThatFailsOverACorruptFileStillRaises)
{
    const QByteArray corrupt("\x01\x02 no equals sign\n[unclosed\n\xff\xfe");
    putUnparsableSettingsFile(corrupt);
    // Files of this process may not grow past 64 bytes: the rewritten file cannot be made.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // A 64-byte limit leaves no room for a file holding a 500-character value.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        SettingsStore().write(QStringLiteral("Snapshot"), QString(500, QLatin1Char('s')));
    } catch (const cindervale::Failure& failure) {
        // The test counts as raised only if the failure carries the file-access number.
        raised = failure.number == cindervale::kPathFileAccessError;
    }
    // The limit and the signal are restored before the file is read back, so the check and later
    // tests can write and read normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_TRUE(raised);
    QFile file(iniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), corrupt); // the earlier file stays
}

} // namespace

int main(int argc, char** argv)
{
    // The application object is created before the tests run, as in the other test programs.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
