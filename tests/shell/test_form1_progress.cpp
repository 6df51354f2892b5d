/*
 * Tests what the window does while PushButton13 reads the listed files and while a folder is
 * walked: the caption's progress, Esc stopping the work, and input being held back. Each test
 * starts its own fixture with zero pacing and fills the file list directly. It then sets
 * platform.onProcessEvents, which runs at every event pass of the work, to record state or to send
 * keys and clicks at a chosen moment. The hook is cleared once the run returns, and the window's
 * state afterwards is compared.
 */
#include "FormFixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

using cindervale::Form1TestAccess;
using cindervale::LongOperationPacing;
using cindervale::platform::kPointerDefault;
using std::chrono::milliseconds;

class TestForm1Progress : public QObject
{
    Q_OBJECT

private slots:
    void captionShowsHowFarTheRunGotAndIsRestored();
    void escStopsTheRunBetweenTwoPiecesOfAFile();
    void inputDuringTheRunReachesNoControl();
    void escStopsAFolderWalkBetweenFolders_data();
    void escStopsAFolderWalkBetweenFolders();

private:
    // Every event pass at once, and the progress from the start, so nothing depends on the clock.
    static void start(FormFixture& fixture)
    {
        // setPacing dereferences fixture.form, so the fixture has to be started first.
        fixture.start();
        Form1TestAccess::setPacing(*fixture.form, LongOperationPacing{milliseconds(0), milliseconds(0)});
    }
    static void addFiles(FormFixture& fixture, const QStringList& paths)
    {
        // Goes straight into the file list model, so no open dialog is shown and no platform
        // answers are used.
        FileList(*fixture.form).appendMany(paths);
    }
};

void TestForm1Progress::captionShowsHowFarTheRunGotAndIsRestored()
{
    FormFixture fixture;
    start(fixture);
    // The word counts in the expected captions add up file by file: 2 from "alpha beta", then 2 +
    // 1500 = 1502, then 1502 + 1 = 1503, which is also the number of result rows.
    addFiles(fixture, {fixture.writeFile("one.txt", "alpha beta"),
                       fixture.writeFile("many.txt", QByteArray("word ").repeated(1500)),
                       fixture.writeFile("three.txt", "gamma")});
    QStringList captions;
    fixture.platform.onProcessEvents = [&] {
        // Only a caption that differs from the last one recorded is added, so many passes that
        // show the same caption leave a single entry.
        if (captions.isEmpty() || captions.last() != fixture.form->windowTitle())
            captions << fixture.form->windowTitle();
    };
    fixture.click("PushButton13");
    // The hook refers to this function's locals, so it is cleared before any later event pass can
    // run it.
    fixture.platform.onProcessEvents = nullptr;
    QCOMPARE(captions,
             QStringList({"Cindervale - file 1 of 3 - 2 words", "Cindervale - file 2 of 3 - 1,502 words",
                          "Cindervale - file 3 of 3 - 1,503 words"}));
    // Once the run is over, the caption goes back to the bare title.
    QCOMPARE(fixture.form->windowTitle(), QStringLiteral("Cindervale"));
    QCOMPARE(Results(*fixture.form).rowCount(), 1503);
}

void TestForm1Progress::escStopsTheRunBetweenTwoPiecesOfAFile()
{
    FormFixture fixture;
    start(fixture);
    // Many pieces of the reader's size, so the read of it passes events in between.
    const QByteArray big = QByteArray("big ").repeated(512 * 1024);
    addFiles(fixture, {fixture.writeFile("first.txt", "one two"), fixture.writeFile("big.txt", big),
                       fixture.writeFile("last.txt", "three")});
    // The header is changed first, so the check below shows that the stopped run still puts
    // "Results" back.
    Results(*fixture.form).setHeaderText(QStringLiteral("changed"));
    int passesInBig = 0;
    fixture.platform.onProcessEvents = [&] {
        QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerHourglass);
        // Passes during the first file are ignored; only passes whose caption names file 2 are
        // counted.
        if (!fixture.form->windowTitle().startsWith(QStringLiteral("Cindervale - file 2 of 3")))
            return;
        // Esc is sent on the first pass inside the big file only, so a second counted pass would
        // mean the reading went on.
        if (++passesInBig == 1)
            QTest::keyClick(ListView1(*fixture.form), Qt::Key_Escape);
    };
    fixture.click("PushButton13");
    fixture.platform.onProcessEvents = nullptr;
    QCOMPARE(passesInBig, 1); // stopped at the next piece, not at the file's end
    // None of the big file's words are kept, and the third file is never reached.
    QCOMPARE(fixture.resultRows(), QStringList({"one", "two"}));
    QCOMPARE(fixture.form->pointerValue(), kPointerDefault);
    QCOMPARE(Results(*fixture.form).headerText(), QStringLiteral("Results"));
    QCOMPARE(fixture.form->windowTitle(), QStringLiteral("Cindervale"));
    QVERIFY(fixture.platform.messages.isEmpty());

    // The stop belonged to that run: the next one, with nothing pressed, reads every file whole.
    fixture.click("PushButton13");
    // Results are added to, not cleared: the 2 rows left from the stopped run, then 2 + 524,288 +
    // 1 from this run, 524,293 in all.
    QCOMPARE(Results(*fixture.form).rowCount(), 2 + 2 + 512 * 1024 + 1);
    QCOMPARE(Results(*fixture.form).rowText(Results(*fixture.form).rowCount() - 1), QStringLiteral("three"));
}

void TestForm1Progress::inputDuringTheRunReachesNoControl()
{
    FormFixture fixture;
    start(fixture);
    addFiles(fixture, {fixture.writeFile("a.txt", "alpha"), fixture.writeFile("b.txt", "beta")});
    auto* list = ListView1(*fixture.form);
    bool tried = false;
    fixture.platform.onProcessEvents = [&] {
        // std::exchange returns the old value, so only the first pass acts; passes set off by
        // these clicks return at once.
        if (std::exchange(tried, true))
            return;
        fixture.click("PushButton3");  // Clear List
        fixture.click("PushButton9");  // Clear Results
        fixture.click("PushButton13"); // a second run inside this one
        fixture.click("PushButton5");  // the folder scan would ask for an extension
        QTest::mouseClick(Check14(*fixture.form), Qt::LeftButton);
        QTest::keyClick(Check14(*fixture.form), Qt::Key_Space);
        list->selectRow(0);
        QTest::keyClick(list, Qt::Key_Delete);
        // A double-click on the first row's cell, in the viewport's coordinates.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           list->visualRect(list->model()->index(0, 0)).center());
    };
    fixture.click("PushButton13");
    fixture.platform.onProcessEvents = nullptr;
    QVERIFY(tried);
    // The clear, the delete and the double-click left both rows in place.
    QCOMPARE(fixture.fileRows().size(), 2);
    // Exactly one run's words: no second run was added and the results were not cleared.
    QCOMPARE(fixture.resultRows(), QStringList({"alpha", "beta"}));
    QCOMPARE(Check14(*fixture.form)->checkState(), Qt::Unchecked);
    // No dialog means PushButton5 never got as far as asking for an extension.
    QVERIFY(fixture.platform.dialogs.isEmpty());
    QVERIFY(fixture.platform.messages.isEmpty());

    // The window takes input again once the run is over.
    fixture.click("PushButton3");
    // The same click that was ignored during the run now empties the list.
    QCOMPARE(fixture.fileRows().size(), 0);
}

void TestForm1Progress::escStopsAFolderWalkBetweenFolders_data()
{
    // false goes through PushButton5 and its input and folder dialogs; true drops the folder,
    // followed by a file outside it.
    QTest::addColumn<bool>("dropped");
    QTest::newRow("Add All Excel Files In Folder") << false;
    QTest::newRow("a drop of the folder and a file") << true;
}

void TestForm1Progress::escStopsAFolderWalkBetweenFolders()
{
    QFETCH(bool, dropped);
    FormFixture fixture;
    start(fixture);
    // Layout: top.xls directly in R, a.xls and b.xls in its subfolders A and B, and other.xls
    // outside R.
    const QString top = fixture.writeFile("R/top.xls", "x");
    fixture.writeFile("R/A/a.xls", "x");
    fixture.writeFile("R/B/b.xls", "x");
    const QString other = fixture.writeFile("other.xls", "x");
    const QString root = fixture.data.filePath(QStringLiteral("R"));
    // Esc comes in the walk's first event pass, on the chosen folder: its own files are listed,
    // nothing below it, and with a drop the items after it do not come.
    bool pressed = false;
    fixture.platform.onProcessEvents = [&] {
        // Only the first pass sends Esc.
        if (!std::exchange(pressed, true))
            QTest::keyClick(ListView1(*fixture.form), Qt::Key_Escape);
    };
    if (dropped) {
        QMimeData data;
        // The folder comes before the loose file, so stopping in the folder must also keep
        // other.xls out.
        data.setUrls({QUrl::fromLocalFile(root), QUrl::fromLocalFile(other)});
        QWidget* viewport = ListView1(*fixture.form)->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        // Enter, move and drop are sent to the viewport in that order, as a real drag delivers
        // them.
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(QPointF(12, 12), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &drop);
    } else {
        // The queued answers feed the extension prompt and then the folder chooser, in the order
        // PushButton5 asks.
        fixture.platform.inputAnswers = {QStringLiteral("xl*")};
        fixture.platform.folderAnswers = {root};
        fixture.click("PushButton5");
    }
    fixture.platform.onProcessEvents = nullptr;
    QVERIFY(pressed);
    // Only the top level of R is listed: neither subfolder's file nor other.xls was added.
    QCOMPARE(fixture.fileRows(), QStringList({top}));
    QCOMPARE(fixture.form->pointerValue(), kPointerDefault);
    QVERIFY(fixture.platform.messages.isEmpty());
}

QTEST_MAIN(TestForm1Progress)
#include "test_form1_progress.moc"
