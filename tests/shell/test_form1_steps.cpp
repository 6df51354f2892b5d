// The window's numbered steps seen from outside: which step reports a failure, what has happened
// by the time a later step runs, and the exact edges of the drag scroll bands.
#include "FifoWatch.h"
#include "FormFixture.h"

#include "SampleFiles.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

using cindervale::ReportView;

// Every slot builds its own FormFixture; the start-up tests prepare files, links and the
// environment before fixture.start(), because Form_Load runs its steps then.
class TestForm1Steps : public QObject
{
    Q_OBJECT

private slots:
    void startUpReportsEachFailingStepUnderItsNumberAndGoesOn();
    void startUpBuildsTheSampleListAtStep124WhenStep108CannotReadTheSettings();
    void startUpOverAnUnparsableSettingsFileShowsNothing();
    void spreadsheetCheckRunsAfterTheTitleAndTheColumns();
    void startRecoveringShowsTheHourglassPerFileAndSetsTheHeaderAfterEach();
    void dragScrollBandsEndAtTheirExactPixels_data();
    void dragScrollBandsEndAtTheirExactPixels();
    void addFilesTakesASingleChosenPathAsItIs();
    void loadSamplesAddsOnlyFilesInsideTheSamplesFolder();

private:
    // The line of a report that names the procedure and the step.
    static QString locationLine(const QString& report)
    {
        return report.section(QStringLiteral("\r\n"), 1, 1).section(QLatin1Char('\r'), 0, 0);
    }
    static QString formLoadAt(int step)
    {
        // The location line that a Form_Load failure at the given step is expected to carry.
        return QStringLiteral("in Vantrove2021/08/31.Form1.Form_Load at line ") + QString::number(step);
    }
    static QPoint rowCenter(ReportView* view, int row)
    {
        // The centre of the row's first-column cell, in viewport coordinates, which is where mouse
        // events are aimed.
        return view->visualRect(view->model()->index(row, 0)).center();
    }
    static QStringList samplesOf(const FormFixture& fixture)
    {
        QStringList paths;
        const QString samples = fixture.program.filePath(QStringLiteral("Samples"));
        for (const QString& name : QDir(samples).entryList(QDir::Files, QDir::Name))
            paths << samples + QLatin1Char('/') + name;
        // Sorted so that it can be compared with file rows and stored paths whatever order those
        // come in.
        paths.sort();
        return paths;
    }
};

void TestForm1Steps::startUpReportsEachFailingStepUnderItsNumberAndGoesOn()
{
    FormFixture fixture;
    // 100: a skin that cannot be opened; 106: a pointer file that is no picture; 108 and 124: a
    // settings folder where nothing can be written.
    QVERIFY(QDir(fixture.program.path()).mkpath(QStringLiteral("x")));
    // QFile::link(target, link) makes x/o.cjs a link to x/gone.cjs, which does not exist, so
    // opening the skin fails.
    QVERIFY(QFile::link(fixture.program.filePath(QStringLiteral("x/gone.cjs")),
                        fixture.program.filePath(QStringLiteral("x/o.cjs"))));
    QFile pointer(fixture.program.filePath(QStringLiteral("HAND-M.CUR")));
    QVERIFY(pointer.open(QIODevice::WriteOnly | QIODevice::Truncate));
    pointer.write("not a cursor");
    pointer.close();
    // A plain file stands where the configuration folder should be, so nothing can be created
    // beneath it.
    const QString blocked = fixture.config.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked));

    fixture.start();
    const QStringList texts = fixture.messageTexts();
    QStringList locations;
    for (const QString& text : texts)
        locations << locationLine(text);
    // Exactly four reports, one for each failing step, in the order the steps run.
    QCOMPARE(locations, QStringList({formLoadAt(100), formLoadAt(106), formLoadAt(108), formLoadAt(124)}));
    // mid(1) leaves out the step-100 report: for that one only its location line is checked,
    // above.
    QCOMPARE(texts.mid(1), QStringList({FormFixture::report("Form_Load", 106, "Invalid picture"),
                                        FormFixture::report("Form_Load", 108, "Path/File access error"),
                                        FormFixture::report("Form_Load", 124, "Path/File access error")}));

    // Every later step still ran.
    auto& form = *fixture.form;
    // The pointer file failed at step 106, so no custom pointer was set and the later steps still
    // went on.
    QVERIFY(!cindervale::Form1TestAccess::hasCustomPointer(form));
    QCOMPARE(form.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    QCOMPARE(form.windowTitle(), QStringLiteral("Cindervale"));
    for (ReportView* list : {ListView1(form), ListView2(form)}) {
        QVERIFY(list->header()->isVisible());
        QCOMPARE(list->columnWidth(), 467);
    }
    QVERIFY(form.isVisible());
}

void TestForm1Steps::startUpBuildsTheSampleListAtStep124WhenStep108CannotReadTheSettings()
{
    // A named pipe takes the settings file's place; opening a pipe for reading with no writer
    // blocks, so the checks show that start-up never opens it.
    FormFixture fixture(FormFixture::WithPointers | FormFixture::WithSamples);
    FifoWatch pipe(fixture.config.filePath(QStringLiteral("Tallowmere.ini")));
    QVERIFY(pipe.made());
    fixture.start();
    // Only step 108 reports; step 124 builds the sample list without reading the pipe.
    QCOMPARE(fixture.messageTexts(),
             QStringList({FormFixture::report("Form_Load", 108, "Path/File access error")}));
    QVERIFY(!pipe.openedForReading());

    // Step 124 built the list, in memory: the button finds every sample.
    fixture.click("PushButton4");
    const QStringList samples = samplesOf(fixture);
    QVERIFY(samples.size() >= 3);
    QStringList rows = fixture.fileRows();
    rows.sort();
    QCOMPARE(rows, samples);
    // The step-108 report is the first of the two.
    QCOMPARE(fixture.platform.messages.size(), 2); // and the question
    QVERIFY(!pipe.openedForReading());
    // The pipe was neither read nor replaced with a settings file.
    QVERIFY(pipe.stillAPipe());
}

void TestForm1Steps::startUpOverAnUnparsableSettingsFileShowsNothing()
{
    FormFixture fixture(FormFixture::WithPointers | FormFixture::WithSamples);
    QFile ini(fixture.config.filePath(QStringLiteral("Tallowmere.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Control bytes, a line with no '=', an unclosed section and invalid UTF-8: start-up must
    // still say nothing and store the samples.
    ini.write("\x01\x02 no equals sign\n[unclosed\n\xff\xfe");
    ini.close();
    fixture.start();
    QVERIFY(fixture.platform.messages.isEmpty());
    // The stored list is read back and sorted so that it can be compared with the Samples folder's
    // files.
    QStringList stored = cindervale::StoredSamplePaths(fixture.settings, nullptr);
    stored.sort();
    QCOMPARE(stored, samplesOf(fixture));
}

void TestForm1Steps::spreadsheetCheckRunsAfterTheTitleAndTheColumns()
{
    FormFixture fixture;
    auto& form = *fixture.form;
    int checks = 0;
    // The hook runs at the spreadsheet check, so its checks see what earlier steps have done by
    // then.
    fixture.platform.onSpreadsheetCheck = [&] {
        ++checks;
        QCOMPARE(form.windowTitle(), QStringLiteral("Cindervale"));
        QVERIFY(!form.windowIcon().isNull());
        // The check comes before the window is shown.
        QVERIFY(!form.isVisible());
        for (ReportView* list : {ListView1(form), ListView2(form)}) {
            QVERIFY(!list->header()->isHidden()); // the window itself is not shown yet
            QCOMPARE(list->columnWidth(), 467);
        }
        QCOMPARE(Results(form).headerData(0, Qt::Horizontal).toString(), QStringLiteral("Results"));
    };
    fixture.start();
    // The check runs exactly once per start-up.
    QCOMPARE(checks, 1);
}

void TestForm1Steps::startRecoveringShowsTheHourglassPerFileAndSetsTheHeaderAfterEach()
{
    FormFixture fixture;
    fixture.start();
    auto& form = *fixture.form;
    const QString first = fixture.writeFile("first.xls", "alpha");
    // This path is never written, so the middle file fails with "File not found" under
    // PushButton13_Click at step 108.
    const QString missing = fixture.data.filePath("missing.xls");
    const QString last = fixture.writeFile("last.xls", "omega");
    FileList(form).appendMany({first, missing, last});
    // The custom pointer and the stale header are set beforehand, so the run has to change both
    // and put both back.
    form.setPointerValue(cindervale::platform::kPointerCustom);
    Results(form).setHeaderText(QStringLiteral("stale"));

    // The report for the second file comes while that file is being processed.
    int pointerAtReport = -1;
    Qt::CursorShape shapeAtReport = Qt::BlankCursor;
    QString headerAtReport;
    // Records the pointer, the cursor shape and the header at the moment the report is shown,
    // during the second file.
    fixture.platform.onMessage = [&](const cindervale::platform::FakePlatform::Message&) {
        pointerAtReport = form.pointerValue();
        shapeAtReport = fixture.platform.pointers[&form].shape();
        headerAtReport = Results(form).headerData(0, Qt::Horizontal).toString();
    };
    fixture.click("PushButton13");
    QCOMPARE(fixture.messageTexts(),
             QStringList({FormFixture::report("PushButton13_Click", 108, "File not found")}));
    QCOMPARE(pointerAtReport, cindervale::platform::kPointerHourglass);
    QCOMPARE(shapeAtReport, Qt::WaitCursor);
    QCOMPARE(headerAtReport, QStringLiteral("Results")); // set at the end of the first file
    // The missing file is skipped and the run goes on to the last one.
    QCOMPARE(fixture.resultRows(), QStringList({"alpha", "omega"}));
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerDefault);
    QCOMPARE(Results(form).headerData(0, Qt::Horizontal).toString(), QStringLiteral("Results"));
}

void TestForm1Steps::dragScrollBandsEndAtTheirExactPixels_data()
{
    // The row is dragged onto the first visible row (top) or the last visible one (bottom).
    QTest::addColumn<int>("screenY");
    QTest::addColumn<bool>("atBottom");
    QTest::addColumn<int>("scrollBy");
    // Together the rows show that the top band ends at 304 and the bottom band starts at 365;
    // scrollBy is the expected change in the first visible row.
    QTest::newRow("304 at the top: the row above scrolls in") << 304 << false << -1;
    QTest::newRow("305 at the top: nothing") << 305 << false << 0;
    QTest::newRow("364 at the bottom: nothing") << 364 << true << 0;
    QTest::newRow("365 at the bottom: the row below scrolls in") << 365 << true << 1;
}

void TestForm1Steps::dragScrollBandsEndAtTheirExactPixels()
{
    QFETCH(int, screenY);
    QFETCH(bool, atBottom);
    QFETCH(int, scrollBy);
    FormFixture fixture;
    fixture.start();
    auto* list = ListView1(*fixture.form);
    auto* viewport = list->viewport();
    QStringList rows;
    // 40 rows, so that the list can scroll both up and down from row 10.
    for (int i = 0; i < 40; ++i)
        rows << QStringLiteral("/file%1").arg(i);
    FileList(*fixture.form).appendMany(rows);
    const int firstShown = 10;
    list->verticalScrollBar()->setValue(firstShown);
    QCOMPARE(list->firstVisibleRow(), firstShown);
    // At least 3 rows must be visible so that the row dragged from and the row dropped on are
    // different rows in view.
    const int shown = viewport->height() / list->rowHeight();
    QVERIFY(shown >= 3);
    const int hit = atBottom ? firstShown + shown - 1 : firstShown;
    // With 5 rows shown, the bottom case drags row 13 onto row 14 and the top case drags row 11
    // onto row 10.
    const int from = atBottom ? hit - 1 : hit + 1;
    // Mouse events stay at row centres, so the screen position given by the fake platform is the
    // only thing that varies between the cases.
    fixture.platform.screenPos = QPoint(0, screenY);
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCenter(list, from));
    QMouseEvent move(QEvent::MouseMove, rowCenter(list, hit), viewport->mapToGlobal(rowCenter(list, hit)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCenter(list, hit));
    // The dragged row's text now sits on the row it was dropped on.
    QCOMPARE(FileList(*fixture.form).rowText(hit), rows[from]); // the exchange happened
    QCOMPARE(list->firstVisibleRow(), firstShown + scrollBy);
}

void TestForm1Steps::addFilesTakesASingleChosenPathAsItIs()
{
    FormFixture fixture;
    fixture.start();
    // Doubled separators survive: only several chosen names are joined and cleaned.
    const QStringList single = {QStringLiteral("//server//share///one book.xls"),
                                QStringLiteral("/data//a.xls")};
    // Each click of PushButton1 takes one queued answer holding a single path.
    for (const QString& path : single)
        fixture.platform.openAnswers.push_back(QStringList{path});
    fixture.click("PushButton1");
    fixture.click("PushButton1");
    // Both paths are listed exactly as chosen, doubled slashes included.
    QCOMPARE(fixture.fileRows(), single);
    QVERIFY(fixture.platform.messages.isEmpty());
}

void TestForm1Steps::loadSamplesAddsOnlyFilesInsideTheSamplesFolder()
{
    FormFixture fixture(FormFixture::WithPointers | FormFixture::WithSamples);
    fixture.start();
    const QString sample = samplesOf(fixture).first();
    const QString outside = fixture.writeFile("secret.xls", "x");
    const QString beside = fixture.program.filePath(QStringLiteral("beside.xls"));
    QFile besideFile(beside);
    QVERIFY(besideFile.open(QIODevice::WriteOnly));
    besideFile.close();
    // The real sample is mixed with a file in the data folder, a path that climbs out of Samples
    // with "..", and two system files; only the sample may be added.
    const QStringList named = {outside, fixture.program.filePath(QStringLiteral("Samples/../beside.xls")),
                               QStringLiteral("/proc/self/status"), QStringLiteral("/etc/passwd"), sample};
    // The list is joined with '|' and enciphered with the sample list key, the form in which it is
    // stored under "Snapshot".
    const QByteArray enciphered = cindervale::EncipherText(named.join(QLatin1Char('|')).toUtf8(),
                                                           QByteArray(cindervale::kSampleListKey), nullptr);
    // fromLatin1 turns each enciphered byte into one character.
    fixture.settings.write(QStringLiteral("Snapshot"), QString::fromLatin1(enciphered));
    fixture.click("PushButton4");
    QCOMPARE(fixture.fileRows(), QStringList({sample}));
}

QTEST_MAIN(TestForm1Steps)
#include "test_form1_steps.moc"
