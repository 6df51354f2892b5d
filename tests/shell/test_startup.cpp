#include "ResourceFolder.h"
#include "StartupArguments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace cindervale;

namespace {

// An installed tree: P/bin for the program, P/share/cindervale for its files.
class ResourceFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("bin")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("share/cindervale")));
    }

    std::string path(const char* relative) const
    {
        return QFile::encodeName(root.filePath(QString::fromUtf8(relative))).toStdString();
    }

    void make(const char* relative) const
    {
        const QString file = root.filePath(QString::fromUtf8(relative));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }

    QTemporaryDir root;
};

TEST_F(ResourceFolderTest, InstalledProgramReadsTheDataFolderByACleanPath)
{
    EXPECT_EQ(ResourceFolder(path("bin"), "../share/cindervale"), path("share/cindervale"));
    EXPECT_EQ(ResourceFolder(path("bin"), "../share/cindervale/"), path("share/cindervale"));
}

TEST_F(ResourceFolderTest, AnyOfTheFilesBesideTheProgramKeepsItsOwnFolder)
{
    // The build folder, or a copy run in place: what is beside the program wins, even when only
    // part of it is there (the window then reports or skips what is missing, as it always did).
    for (const char* beside : {"bin/HAND-M.CUR", "bin/drag.ico", "bin/x/o.cjs", "bin/Samples/a.xls"}) {
        SCOPED_TRACE(beside);
        QTemporaryDir other;
        ASSERT_TRUE(QDir(other.path()).mkpath(QStringLiteral("share/cindervale")));
        const QString file = other.filePath(QString::fromUtf8(beside));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const std::string bin = QFile::encodeName(other.filePath(QStringLiteral("bin"))).toStdString();
        EXPECT_EQ(ResourceFolder(bin, "../share/cindervale"), bin);
    }
}

TEST_F(ResourceFolderTest, WithoutADataFolderTheProgramsFolderStays)
{
    EXPECT_EQ(ResourceFolder(path("bin"), "../share/elsewhere"), path("bin"));
    EXPECT_EQ(ResourceFolder(path("bin"), ""), path("bin"));
    // A file where the data folder would be is no data folder.
    make("share/plain");
    EXPECT_EQ(ResourceFolder(path("bin"), "../share/plain"), path("bin"));
}

struct ArgumentsCase
{
    QStringList arguments;
    StartupArguments::Kind kind;
    QStringList files; // relative to the working folder /work/here
    QString message;
};

TEST(StartupArguments, FilesOptionsAndUsage)
{
    const QDir working(QStringLiteral("/work/here"));
    const std::vector<ArgumentsCase> cases = {
        {{}, StartupArguments::Run, {}, {}},
        {{"book.xlsx", "/data/b.xls"}, StartupArguments::Run, {"/work/here/book.xlsx", "/data/b.xls"}, {}},
        // Cleaned as the dialog would give them; the order and repeats are kept.
        {{"../up.ods", "./a//b.csv", "//data/b.xls", "up.ods"},
         StartupArguments::Run,
         {"/work/up.ods", "/work/here/a/b.csv", "/data/b.xls", "/work/here/up.ods"},
         {}},
        // "-" is a name; "--" ends the options, once; an empty argument names nothing.
        {{"-", "--", "--help", "--", "-x", ""},
         StartupArguments::Run,
         {"/work/here/-", "/work/here/--help", "/work/here/--", "/work/here/-x"},
         {}},
        {{"a.xls", "--help"}, StartupArguments::Help, {}, {}},
        {{"-h"}, StartupArguments::Help, {}, {}},
        {{"-V", "--help"}, StartupArguments::Version, {}, {}},
        {{"--version"}, StartupArguments::Version, {}, {}},
        // A wrong option ends the program without a window; a later --help still answers.
        {{"a.xls", "--bogus", "-z"}, StartupArguments::Usage, {}, "unrecognized option '--bogus'"},
        {{"-hV"}, StartupArguments::Usage, {}, "unrecognized option '-hV'"},
        {{"--bogus", "--help"}, StartupArguments::Help, {}, {}},
    };
    for (const ArgumentsCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const StartupArguments parsed = ParseStartupArguments(c.arguments, working);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.files, c.files);
        EXPECT_EQ(parsed.message, c.message);
    }
}

} // namespace
