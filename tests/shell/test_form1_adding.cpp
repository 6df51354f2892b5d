/*
 * Drives the main form through a fixture whose platform layer records the dialogs and message
 * boxes it is asked for and hands back queued answers, checking each way files reach the file
 * list: the add-files dialog, the folder scan with its extension question, stored sample files,
 * and files given at start-up. Each test builds its own FormFixture and calls start() before any
 * click. It then queues answers in platform.openAnswers, inputAnswers, folderAnswers or answers,
 * and compares the list rows with the recorded dialogs and messages. Settings written by one click
 * are read back by the next, so the order of clicks inside a test matters.
 */
#include "FormFixture.h"

#include "SampleFiles.h"

// Each private slot is one QtTest case run by QTEST_MAIN, and each builds a fresh FormFixture of
// its own.
class TestForm1Adding : public QObject
{
    Q_OBJECT

private slots:
    void addFilesDialogIsSetUpAndCancelAddsNothing();
    void addFilesAppendsOneOrSeveralChoices();
    void addFilesRefusesASelectionTooLargeForTheBuffer();
    void folderScanRemembersExtensionAndFolder();
    void folderScanListsMatchingFilesLevelByLevel();
    void folderScanAnswerCannotLeaveTheChosenFolder();
    void folderScanSettingsWriteFailureIsReportedAndTheScanGoesOn();
    void startUpStoresTheSampleListOnce();
    void loadSamplesAddsStoredFilesOnceAndAsks();
    void garbageSnapshotIsReportedAndKeepsTheList();
    void startupFilesAreListedAsTheDialogListsThem();
};

// No open answer is queued, so the dialog returns nothing; only its kind, title and filter are
// checked, and the list must stay empty with no message.
void TestForm1Adding::addFilesDialogIsSetUpAndCancelAddsNothing()
{
    FormFixture fixture;
    fixture.start();
    fixture.click("PushButton1");
    QCOMPARE(fixture.platform.dialogs.size(), 1);
    const auto& dialog = fixture.platform.dialogs.first();
    QCOMPARE(dialog.kind, QStringLiteral("open"));
    QCOMPARE(dialog.title, QStringLiteral("Add File(s) - Use Ctrl & Shift to select multiple files"));
    // The filter keeps the description|pattern| form, with a trailing separator after the pattern.
    QCOMPARE(dialog.filter, QStringLiteral("Excel Files (*.xl*)|*.xl*|"));
    QCOMPARE(FileList(*fixture.form).rowCount(), 0);
    QVERIFY(fixture.platform.messages.isEmpty());
}

void TestForm1Adding::addFilesAppendsOneOrSeveralChoices()
{
    FormFixture fixture;
    fixture.start();
    // Each click takes the next queued answer in order. The same file chosen twice gives two rows,
    // several choices keep the order the dialog returned, and a path starting with two slashes is
    // listed with a single leading slash.
    fixture.platform.openAnswers = {
        QStringList{"/data/one book.xls"},
        QStringList{"/data/one book.xls"},
        QStringList{"/data/b.xls", "/data/a.xlsx", "/data/c.xlsm"},
        QStringList{"/r1.xls", "/r2.xls"},
        QStringList{"//server/share/dir/x.xls", "//server/share/dir/y.xls"},
    };
    for (int i = 0; i < 5; ++i)
        fixture.click("PushButton1");
    QCOMPARE(fixture.fileRows(), QStringList({"/data/one book.xls", "/data/one book.xls", "/data/b.xls",
                                              "/data/a.xlsx", "/data/c.xlsm", "/r1.xls", "/r2.xls",
                                              "/server/share/dir/x.xls", "/server/share/dir/y.xls"}));
    QVERIFY(fixture.platform.messages.isEmpty());
}

void TestForm1Adding::addFilesRefusesASelectionTooLargeForTheBuffer()
{
    FormFixture fixture;
    fixture.start();
    // arg(i, 4, 10, '0') pads to four digits, so 7 becomes "0007". Each name is then 42
    // characters, and 1000 of them come to 42,000 characters before separators.
    QStringList many;
    for (int i = 0; i < 1000; ++i)
        many << QStringLiteral("/data/a-rather-long-workbook-name-%1.xls").arg(i, 4, 10, QLatin1Char('0'));
    fixture.platform.openAnswers = {many};
    fixture.click("PushButton1");
    // The selection is refused as a whole, not cut short, so no row at all is added.
    QCOMPARE(FileList(*fixture.form).rowCount(), 0);
    QCOMPARE(fixture.platform.messages.size(), 1);
    QCOMPARE(fixture.platform.messages.first().text,
             QStringLiteral(
                 "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."));
    // The refusal is a single OK-style box and not a question.
    QCOMPARE(fixture.platform.messages.first().style, cindervale::platform::kStyleOk);
    QCOMPARE(fixture.platform.messages.first().title, QStringLiteral("Cindervale"));
}

void TestForm1Adding::folderScanRemembersExtensionAndFolder()
{
    FormFixture fixture;
    fixture.start();
    // No input answer is queued, so the extension question returns nothing and the scan stops
    // there.
    fixture.click("PushButton5"); // cancelled at the question
    QCOMPARE(fixture.platform.dialogs.size(), 1);
    const auto question = fixture.platform.dialogs.first();
    QCOMPARE(question.kind, QStringLiteral("input"));
    QCOMPARE(question.filter,
             QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt files, "
                            "doc for all doc files, etc.)"));
    QCOMPARE(question.title, QStringLiteral("Cindervale"));
    QCOMPARE(question.initial, QStringLiteral("xl*"));
    // Reading with the default "unset" shows that no Extension key was written at all.
    QCOMPARE(fixture.settings.read("Extension", "unset"), QStringLiteral("unset"));

    // The answered extension is stored before the folder chooser opens, so cancelling the chooser
    // still keeps it.
    fixture.platform.inputAnswers = {QStringLiteral("txt")};
    fixture.click("PushButton5"); // cancelled at the folder chooser
    QCOMPARE(fixture.settings.read("Extension"), QStringLiteral("txt"));
    QCOMPARE(fixture.platform.dialogs.last().kind, QStringLiteral("folder"));
    QCOMPARE(fixture.platform.dialogs.last().title, QStringLiteral("Please select folder:"));
    // No folder has been stored yet, so the chooser opens with an empty start folder.
    QCOMPARE(fixture.platform.dialogs.last().initial, QString());
    QCOMPARE(FileList(*fixture.form).rowCount(), 0);

    fixture.platform.inputAnswers = {QStringLiteral("xls")};
    // With both answers queued the scan runs to the end, and the chosen folder is stored as
    // LastFolder.
    fixture.platform.folderAnswers = {fixture.data.path()};
    fixture.click("PushButton5");
    QCOMPARE(fixture.settings.read("LastFolder"), fixture.data.path());
    // With no answer queued this click stops at the question, but that question already offers the
    // extension stored by the previous run.
    fixture.click("PushButton5");
    QCOMPARE(fixture.platform.dialogs.last().kind, QStringLiteral("input"));
    QCOMPARE(fixture.platform.dialogs.last().initial, QStringLiteral("xls"));
    // Answering again lets the run reach the chooser, which now starts in the remembered folder.
    fixture.platform.inputAnswers = {QStringLiteral("xls")};
    fixture.click("PushButton5");
    QCOMPARE(fixture.platform.dialogs.last().initial, fixture.data.path());
    QVERIFY(fixture.platform.messages.isEmpty());
}

void TestForm1Adding::folderScanListsMatchingFilesLevelByLevel()
{
    FormFixture fixture;
    fixture.start();
    const QString root = fixture.data.path();
    // The tree mixes matching and non-matching names: a ~$ name, a .txt, an upper-case extension,
    // a dot-hidden file, and two levels of subfolders.
    fixture.writeFile("a.xls", "x");
    fixture.writeFile("~$a.xlsx", "x");
    fixture.writeFile("b.txt", "x");
    fixture.writeFile("BOOK.XLS", "x");
    fixture.writeFile(".hidden.xls", "x");
    fixture.writeFile("A/A1/deep.xlsx", "x");
    fixture.writeFile("A/in-a.xlsm", "x");
    fixture.writeFile("B/in-b.xls", "x");
    // With xl*, BOOK.XLS matches despite its case, while ~$a.xlsx and .hidden.xls are left out.
    fixture.platform.inputAnswers = {QStringLiteral("xl*")};
    fixture.platform.folderAnswers = {root};
    int passesDuringWalk = 0;
    // Each processEvents call made during the walk must see the hourglass. This shows that the
    // busy pointer is set before the walk and held until it ends.
    fixture.platform.onProcessEvents = [&] {
        ++passesDuringWalk;
        QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerHourglass);
    };
    fixture.click("PushButton5");
    fixture.platform.onProcessEvents = nullptr;
    // Files of the chosen folder come first, then those of its direct subfolders A and B, then the
    // file in A/A1, level by level.
    QCOMPARE(fixture.fileRows(), QStringList({root + "/a.xls", root + "/BOOK.XLS", root + "/A/in-a.xlsm",
                                              root + "/B/in-b.xls", root + "/A/A1/deep.xlsx"}));
    // Once the walk finishes the pointer is back to the default.
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerDefault);
    QVERIFY(fixture.platform.messages.isEmpty());
}

void TestForm1Adding::folderScanAnswerCannotLeaveTheChosenFolder()
{
    FormFixture fixture;
    fixture.start();
    fixture.writeFile("inside/a.xls", "x");
    // secret.xls sits beside inside/, one level above the folder that will be chosen.
    fixture.writeFile("secret.xls", "x");
    // Each answer tries a parent step or an absolute path. None may reach a file outside the
    // chosen folder, and inside/a.xls does not match any of them either, so after all three scans
    // the list is still empty.
    for (const QString& answer : {QStringLiteral("../secret.xls"), QStringLiteral("xls/../../secret"),
                                  QStringLiteral("/etc/passwd")}) {
        fixture.platform.inputAnswers = {answer};
        fixture.platform.folderAnswers = {fixture.data.filePath("inside")};
        fixture.click("PushButton5");
    }
    QCOMPARE(FileList(*fixture.form).rowCount(), 0);
}

void TestForm1Adding::folderScanSettingsWriteFailureIsReportedAndTheScanGoesOn()
{
    FormFixture fixture;
    fixture.start();
    fixture.writeFile("a.xls", "x");
    // A plain file called blocked stands where the config directory would be, so settings writes
    // under XDG_CONFIG_HOME cannot succeed.
    const QString blocked = fixture.config.filePath("blocked");
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked));
    fixture.platform.inputAnswers = {QStringLiteral("xls")};
    fixture.platform.folderAnswers = {fixture.data.path()};
    fixture.click("PushButton5");
    const QStringList texts = fixture.messageTexts();
    // Each failed write gives one report naming the handler, a number and the error text. Three
    // reports appear, yet the scan still goes on and lists a.xls.
    QCOMPARE(texts, QStringList({FormFixture::report("PushButton5_Click", 100, "Path/File access error"),
                                 FormFixture::report("PushButton5_Click", 104, "Path/File access error"),
                                 FormFixture::report("PushButton5_Click", 334, "Path/File access error")}));
    QCOMPARE(fixture.fileRows(), QStringList({fixture.data.path() + "/a.xls"}));
}

void TestForm1Adding::startUpStoresTheSampleListOnce()
{
    // WithSamples gives the program folder a Samples subfolder, and start-up stores the paths of
    // its files in settings.
    FormFixture fixture(FormFixture::WithPointers | FormFixture::WithSamples);
    fixture.start();
    const QStringList stored = cindervale::StoredSamplePaths(fixture.settings, nullptr);
    // Every stored path must lie under the program's Samples folder and exist on disk; at least
    // three are expected.
    QVERIFY(stored.size() >= 3);
    for (const QString& path : stored)
        QVERIFY2(path.startsWith(fixture.program.path() + "/Samples/") && QFile::exists(path),
                 qPrintable(path));
    // A stored list is never rebuilt, even when the folder changes.
    QFile extra(fixture.program.filePath("Samples/added-later.xls"));
    QVERIFY(extra.open(QIODevice::WriteOnly));
    extra.close();
    // Running Form_Load a second time must leave the stored list exactly as it was.
    QVERIFY(fixture.form->Form_Load());
    QCOMPARE(cindervale::StoredSamplePaths(fixture.settings, nullptr), stored);
}

void TestForm1Adding::loadSamplesAddsStoredFilesOnceAndAsks()
{
    FormFixture fixture(FormFixture::WithPointers | FormFixture::WithSamples);
    fixture.start();
    const QStringList stored = cindervale::StoredSamplePaths(fixture.settings, nullptr);
    QFile::remove(stored.last()); // a sample deleted since start-up is skipped silently
    FileList(*fixture.form).append(stored.first().toUpper()); // differs in case only: not the same row
    // Each click asks one Yes/No question and takes the next queued answer. The two answers
    // differ, and only one click leads to the samples folder being opened.
    fixture.platform.answers = {7, 6};
    fixture.click("PushButton4");
    // The first click appends every stored path still on disk after the upper-case row, in stored
    // order.
    QCOMPARE(fixture.fileRows(), QStringList({stored.first().toUpper()}) + stored.mid(0, stored.size() - 1));
    fixture.click("PushButton4");
    // The second click adds nothing, because every sample is already a row: one upper-case row
    // plus n-1 samples gives n rows.
    QCOMPARE(FileList(*fixture.form).rowCount(), stored.size());
    QCOMPARE(fixture.platform.messages.size(), 2);
    const auto& question = fixture.platform.messages.first();
    QCOMPARE(question.text,
             QStringLiteral("Would you like this software to open the folder where these sample files are "
                            "stored (so that you can view them before working with them)?"));
    QCOMPARE(question.style, cindervale::platform::kStyleYesNo);
    QCOMPARE(question.title, QStringLiteral("Cindervale"));
    QCOMPARE(fixture.platform.openedFolders, QStringList({fixture.program.path() + "/Samples/"}));
}

void TestForm1Adding::garbageSnapshotIsReportedAndKeepsTheList()
{
    FormFixture fixture;
    // A 40,000-character Snapshot that cannot be parsed is reported as an Overflow from
    // PushButton4_Click, and the row already listed stays.
    fixture.settings.write("Snapshot", QString(40000, QLatin1Char('g')));
    fixture.start();
    FileList(*fixture.form).append("/kept.xls");
    fixture.click("PushButton4");
    QCOMPARE(fixture.messageTexts(),
             QStringList({FormFixture::report("PushButton4_Click", 100, "Overflow")}));
    QCOMPARE(fixture.fileRows(), QStringList({"/kept.xls"}));

    // A Snapshot in an unrecognised form is passed over without a report, so only the question box
    // is shown.
    fixture.settings.write("Snapshot", QString::fromUtf8("\u4e2d\u6587 not ours|\u0001"));
    fixture.platform.messages.clear();
    fixture.click("PushButton4");
    QCOMPARE(fixture.fileRows(), QStringList({"/kept.xls"}));
    QCOMPARE(fixture.platform.messages.size(), 1); // only the question
}

void TestForm1Adding::startupFilesAreListedAsTheDialogListsThem()
{
    // The choices include a duplicate and a non-Excel extension, and both are kept.
    const QStringList chosen = {"/data/b.xls", "/data/a book.xlsx", "/data/b.xls", "/data/c.ods"};
    // One fixture adds the files through the dialog and a second through addStartupFiles. The two
    // lists must match each other and the input exactly.
    FormFixture dialog;
    dialog.start();
    dialog.platform.openAnswers = {chosen};
    dialog.click("PushButton1");

    FormFixture startup;
    startup.start();
    // An empty start-up list adds nothing and opens no dialog.
    startup.form->addStartupFiles({});
    QCOMPARE(FileList(*startup.form).rowCount(), 0);
    startup.form->addStartupFiles(chosen);
    QCOMPARE(startup.fileRows(), dialog.fileRows());
    QCOMPARE(startup.fileRows(), chosen);
    QVERIFY(startup.platform.messages.isEmpty());
    QVERIFY(startup.platform.dialogs.isEmpty());
}

QTEST_MAIN(TestForm1Adding)
#include "test_form1_adding.moc"
