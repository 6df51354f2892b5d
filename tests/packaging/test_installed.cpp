// Cindervale installed by `cmake --install` into a temporary prefix, and run from there.
#include "SampleFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

// `status` keeps -1 when the process timed out or did not exit normally, so any test that expects
// 0 fails then; `out` and `err` stay empty in that case.
struct Outcome
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Waits up to 60 seconds and reads the code and both streams only after a normal exit; a program
// that cannot start also fails `waitForFinished`, so it too gives the default outcome.
Outcome RunProgram(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.status = process.exitCode();
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A missing or unopenable file reads as an empty array, which the settings poll below treats
    // as not yet written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every test shares this static state: one application object and one temporary directory holding
// the install prefix. `at()` names installed paths and `built()` names the build tree's programs.
class Installed : public ::testing::Test
{
protected:
    // One installation for every test of this program.
    static void SetUpTestSuite()
    {
        // These are static because `QCoreApplication` keeps `argc` and `argv` by reference, and
        // they must outlive it.
        static int argc = 1;
        static char name[] = "packaging_installed";
        static char* argv[] = {name, nullptr};
        // Only one application object may exist in a process, and one may already have been made
        // before the suite starts.
        if (QCoreApplication::instance() == nullptr)
            application = std::make_unique<QCoreApplication>(argc, argv);
        root = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(root->isValid());
        prefix = root->filePath(QStringLiteral("prefix"));
        // Runs `cmake --install` on the build tree with the prefix overridden, so the install
        // rules are exercised without touching the system; both output streams go into the failure
        // message.
        const Outcome install =
            RunProgram(QStringLiteral(CINDERVALE_CMAKE),
                       {"--install", QStringLiteral(CINDERVALE_BUILD_DIR), "--prefix", prefix});
        ASSERT_EQ(install.status, 0) << install.out.toStdString() << install.err.toStdString();
    }

    static void TearDownTestSuite()
    {
        // The temporary directory goes first; its removal takes the prefix and everything the
        // tests wrote under root with it.
        root.reset();
        application.reset();
    }

    // For example, `at("bin/cindervale")` gives the prefix, a slash, then `bin/cindervale`.
    static QString at(const QString& relative) { return prefix + QLatin1Char('/') + relative; }

    static QString built(const char* program)
    {
        // The build-dir macro and `"/bin/"` are joined into one literal at compile time.
        return QStringLiteral(CINDERVALE_BUILD_DIR "/bin/") + QString::fromLatin1(program);
    }

    static inline std::unique_ptr<QCoreApplication> application;
    static inline std::unique_ptr<QTemporaryDir> root;
    static inline QString prefix;
};

TEST_F(Installed, EveryFileIsInItsPlace)
{
    // Each program needs an executable and a non-empty gzip man page in section 1.
    for (const char* program : {"cindervale", "cindervale-words", "cindervale-cells"}) {
        const QFileInfo file(at(QStringLiteral("bin/") + QString::fromLatin1(program)));
        EXPECT_TRUE(file.isFile() && file.isExecutable()) << program;
        const QFileInfo page(at(QStringLiteral("share/man/man1/%1.1.gz").arg(QString::fromLatin1(program))));
        EXPECT_TRUE(page.isFile() && page.size() > 0) << program;
    }
    for (const char* relative :
         {"share/cindervale/HAND-M.CUR", "share/cindervale/drag.ico", "share/cindervale/x/o.cjs",
          "share/applications/cindervale.desktop", "share/bash-completion/completions/cindervale-words",
          "share/bash-completion/completions/cindervale-cells",
          "share/icons/hicolor/256x256/apps/cindervale.png", "share/icons/hicolor/64x64/apps/cindervale.png",
          "share/icons/hicolor/48x48/apps/cindervale.png", "share/icons/hicolor/32x32/apps/cindervale.png",
          "share/icons/hicolor/16x16/apps/cindervale.png"}) {
        EXPECT_TRUE(QFileInfo(at(QString::fromLatin1(relative))).isFile()) << relative;
    }
    // The files the window reads are ours, byte for byte; every sample is there.
    const QString resources = QStringLiteral(CINDERVALE_RESOURCES_DIR);
    // The installed copies are compared byte for byte against the source resources folder.
    for (const char* relative : {"HAND-M.CUR", "drag.ico", "x/o.cjs"})
        EXPECT_EQ(ReadAll(at(QStringLiteral("share/cindervale/") + QString::fromLatin1(relative))),
                  ReadAll(resources + QLatin1Char('/') + QString::fromLatin1(relative)))
            << relative;
    const QStringList samples = QDir(resources + QStringLiteral("/Samples")).entryList(QDir::Files);
    EXPECT_EQ(QDir(at(QStringLiteral("share/cindervale/Samples"))).entryList(QDir::Files), samples);
    // This keeps the list comparison above from passing with two empty folders.
    EXPECT_GT(samples.size(), 0);
}

TEST_F(Installed, ProgramsTellTheirVersion)
{
    for (const char* program : {"cindervale", "cindervale-words", "cindervale-cells"}) {
        // The window answers before it needs a display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without `DISPLAY` or `QT_QPA_PLATFORM` a GUI could not start, so a zero exit shows that
        // `--version` is answered before any window is made.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const Outcome version =
            RunProgram(at(QStringLiteral("bin/") + QString::fromLatin1(program)), {"--version"}, environment);
        EXPECT_EQ(version.status, 0) << program;
        // The program name, `" (Cindervale) "` and the version macro form the expected single
        // line; stderr must stay empty.
        EXPECT_EQ(version.out, QByteArray(program) + " (Cindervale) " CINDERVALE_VERSION "\n");
        EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();
    }
}

TEST_F(Installed, ToolsRecoverAsTheBuiltOnesDo)
{
    // The file sits in the suite's temporary directory, so the window test below can pass the same
    // path.
    const QString damaged = root->filePath(QStringLiteral("damaged.bin"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Splitting the literal stops the `\xff` escape from taking the digits that follow as hex,
        // and writing `sizeof - 1` bytes keeps the embedded NULs but drops the terminator.
        static const char bytes[] = "Ledger \x00\x01\xff"
                                    "2024 total: 154207\r\nPK\x03\x04 caf\xe9 ok";
        file.write(bytes, sizeof bytes - 1);
    }
    const Outcome words = RunProgram(at(QStringLiteral("bin/cindervale-words")), {"--lf", damaged});
    EXPECT_EQ(words.status, 0) << words.err.toStdString();
    EXPECT_EQ(words.out, QByteArray("Ledger\n2024\ntotal\n154207PK\ncaf\nok\n"));

    // The workbooks' words and cells, as the programs in the build give them.
    const QString cells = QStringLiteral(CINDERVALE_CELLS_DATA);
    const QList<QPair<QString, QStringList>> runs = {
        {QStringLiteral("cindervale-words"),
         {"--unpack", "--lf", cells + "/book.ods", cells + "/book-cut.xls"}},
        {QStringLiteral("cindervale-cells"), {cells + "/book.xlsx", cells + "/book-junk.xls"}},
    };
    // Each program runs installed and from the build with the same arguments. More than 100 lines
    // guards against both sides giving the same empty or failing output.
    for (const auto& [program, arguments] : runs) {
        const Outcome installed = RunProgram(at(QStringLiteral("bin/") + program), arguments);
        const Outcome reference = RunProgram(built(program.toLatin1().constData()), arguments);
        EXPECT_EQ(installed.status, reference.status) << program.toStdString();
        EXPECT_GT(installed.out.count('\n'), 100) << program.toStdString();
        EXPECT_EQ(installed.out, reference.out) << program.toStdString();
    }
}

TEST_F(Installed, WindowFindsItsFilesInTheDataFolder)
{
    // A fresh user: the window's first start lists the samples it finds into the settings.
    const QString home = root->filePath(QStringLiteral("home"));
    const QString config = home + QStringLiteral("/config");
    const QString tools = home + QStringLiteral("/tools");
    // `mkpath` also succeeds when the folder already exists.
    ASSERT_TRUE(QDir().mkpath(config) && QDir().mkpath(tools));
    {
        // A stand-in spreadsheet program: the start-up check only runs it with --version.
        QFile localc(tools + QStringLiteral("/localc"));
        ASSERT_TRUE(localc.open(QIODevice::WriteOnly));
        localc.write("#!/bin/sh\necho \"LibreOffice 7.4\"\n");
        localc.close();
        // Only the owner's execute bit is added, which is enough for the script to run.
        localc.setPermissions(localc.permissions() | QFileDevice::ExeOwner);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // `HOME` and `XDG_CONFIG_HOME` send the settings into the temporary tree. `PATH` holds only
    // the tools folder, so that script is the only `localc` found, and `offscreen` lets the window
    // run without a display.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    environment.insert(QStringLiteral("PATH"), tools);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess window;
    window.setProcessEnvironment(environment);
    // A file argument on the way in; the list it goes to is the window tests' business.
    window.start(at(QStringLiteral("bin/cindervale")), {root->filePath(QStringLiteral("damaged.bin"))});
    ASSERT_TRUE(window.waitForStarted());
    const QString settingsFile = config + QStringLiteral("/Tallowmere.ini");
    QElapsedTimer waited;
    waited.start();
    // This polls every 50 ms, rereading the whole file, until `Snapshot=` appears, the window
    // exits, or 60 seconds pass.
    while (!ReadAll(settingsFile).contains("Snapshot=") && window.state() == QProcess::Running &&
           waited.elapsed() < 60000)
        QThread::msleep(50);
    // The state is read before `kill` changes it. A window that exited on its own fails the test
    // with its stderr.
    const bool running = window.state() == QProcess::Running;
    // The window does not end on its own; killing it and waiting leaves no process behind when the
    // directory is removed.
    window.kill();
    window.waitForFinished();
    ASSERT_TRUE(running) << window.readAllStandardError().toStdString();

    QSettings settings(settingsFile, QSettings::IniFormat);
    // In INI format `Cindervale/Snapshot` is the `Snapshot` key of the `[Cindervale]` group.
    const QByteArray stored = settings.value(QStringLiteral("Cindervale/Snapshot")).toString().toLatin1();
    // The stored value goes through `DecipherText` with the sample-list key; the result is split
    // on `'|'` below into file paths.
    const QByteArray listed =
        cindervale::DecipherText(stored, QByteArray(cindervale::kSampleListKey), nullptr);
    QStringList found = QFile::decodeName(listed).split(QLatin1Char('|'));
    QStringList expected;
    // The path is made absolute so the expected paths have the same form as the listed ones.
    const QString samples = QFileInfo(at(QStringLiteral("share/cindervale/Samples"))).absoluteFilePath();
    for (const QString& name : QDir(samples).entryList(QDir::Files))
        expected << samples + QLatin1Char('/') + name;
    // Both lists are sorted, so the order the window lists samples in is not checked.
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);
}

} // namespace
