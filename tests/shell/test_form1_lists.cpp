/*
 * Checks the form's two lists, the file list ListView1 and the results list ListView2, using
 * synthetic key, mouse and drag-and-drop events, and compares rows through the fixture. It covers
 * removal by key or double-click, clearing, dragging one row to exchange it with another,
 * scrolling near the screen edges while dragging, and dropping local files and folders. The form's
 * pointer value acts as a busy flag: while it is the hourglass, removal and clearing do nothing.
 * Form1TestAccess exposes the held-button state and the dragged row, so the drag tests can check
 * them between events.
 */
#include "FormFixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

using cindervale::ReportView;

class TestForm1Lists : public QObject
{
    Q_OBJECT

private slots:
    void deleteKeyAndDoubleClickRemoveTheSelectedFile();
    void removalRefusesWhileBusyOrEmpty();
    void clearListEmptiesUnlessBusy();
    void draggingARowExchangesTwoPaths();
    void dragSourceFollowsItsRowWhenRowsAboveGo();
    void dragExchangeScrollsNearTheScreenEdges_data();
    void dragExchangeScrollsNearTheScreenEdges();
    void dropTakesOnlyLocalFiles();
    void dropAddsFilesAsGivenAndWalksFolders();
    void resultsDoubleClickRemovesTheSelectedRow();
    void resultsButtonsReachTheirOperations();

private:
    // A drag arrives as an enter, then moves; the list answers each.
    static bool dragOver(QWidget* viewport, QMimeData* data)
    {
        // Copy and move are both offered, and the drag counts as accepted only if the enter and
        // the move were both accepted.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        return enter.isAccepted() && move.isAccepted();
    }
    static void drop(QWidget* viewport, QMimeData* data)
    {
        // The enter and move are sent first so the list sees a full drag before the drop, which
        // offers only a copy.
        dragOver(viewport, data);
        QDropEvent dropEvent(QPointF(12, 12), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &dropEvent);
    }

    static QPoint rowCenter(ReportView* view, int row)
    {
        // The centre of column 0's visual rect is where presses and moves are aimed.
        return view->visualRect(view->model()->index(row, 0)).center();
    }
};

void TestForm1Lists::deleteKeyAndDoubleClickRemoveTheSelectedFile()
{
    FormFixture fixture;
    fixture.start();
    auto* list = ListView1(*fixture.form);
    FileList(*fixture.form).appendMany(QStringList{"/a", "/b", "/c", "/d"});
    // Removal follows the selection. Return is ignored, and Shift+Delete still counts as Delete,
    // removing "/b".
    list->selectRow(1);
    QTest::keyClick(list, Qt::Key_Return); // other keys do nothing
    QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(fixture.fileRows(), QStringList({"/a", "/c", "/d"}));

    list->selectRow(2);
    // A double-click anywhere in the list removes the selected row, not the one under the pointer.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 3));
    QCOMPARE(fixture.fileRows(), QStringList({"/a", "/c"}));
    // Removing a file row leaves the results list untouched.
    QCOMPARE(Results(*fixture.form).rowCount(), 0);
}

void TestForm1Lists::removalRefusesWhileBusyOrEmpty()
{
    FormFixture fixture;
    fixture.start();
    auto* list = ListView1(*fixture.form);
    // On an empty list, Delete and double-click do nothing and show no message.
    QTest::keyClick(list, Qt::Key_Delete);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(FileList(*fixture.form).rowCount(), 0);

    FileList(*fixture.form).appendMany(QStringList{"/a", "/b"});
    list->selectRow(0);
    // While the hourglass is set, removal by key and by double-click is refused without a message.
    fixture.form->setPointerValue(cindervale::platform::kPointerHourglass);
    QTest::keyClick(list, Qt::Key_Delete);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCenter(list, 0));
    QCOMPARE(fixture.fileRows(), QStringList({"/a", "/b"}));
    QVERIFY(fixture.platform.messages.isEmpty());
}

void TestForm1Lists::clearListEmptiesUnlessBusy()
{
    FormFixture fixture;
    fixture.start();
    fixture.click("PushButton3"); // empty: nothing, no message
    FileList(*fixture.form).appendMany(QStringList{"/a", "/b"});
    // While busy, clearing is refused; once the default pointer is back, the same click empties
    // the list.
    fixture.form->setPointerValue(cindervale::platform::kPointerHourglass);
    fixture.click("PushButton3");
    QCOMPARE(FileList(*fixture.form).rowCount(), 2);
    fixture.form->setPointerValue(cindervale::platform::kPointerDefault);
    fixture.click("PushButton3");
    QCOMPARE(FileList(*fixture.form).rowCount(), 0);
    QVERIFY(fixture.platform.messages.isEmpty());
}

void TestForm1Lists::draggingARowExchangesTwoPaths()
{
    FormFixture fixture;
    fixture.start();
    auto* list = ListView1(*fixture.form);
    auto* viewport = list->viewport();
    // "/two" appears twice so that a later move can land on a row holding the same text.
    FileList(*fixture.form).appendMany(QStringList{"/one", "/two", "/three", "/two"});
    // screenPos feeds the screen-edge check. y=330 lies in the middle band, where a drag exchange
    // does not scroll.
    fixture.platform.screenPos = QPoint(0, 330); // between the scroll bands

    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCenter(list, 0));
    // The press records the held button and the source row, and sets the drag pointer on the list.
    QVERIFY(cindervale::Form1TestAccess::buttonHeld(*fixture.form));
    QCOMPARE(cindervale::Form1TestAccess::dragSourceRow(*fixture.form), 0);
    QCOMPARE(fixture.platform.pointers[list].shape(), Qt::BitmapCursor); // drag.ico
    // The buttons mask carries LeftButton, which is what makes this move part of a drag.
    QMouseEvent move(QEvent::MouseMove, rowCenter(list, 2), viewport->mapToGlobal(rowCenter(list, 2)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    // A jump over a row exchanges two rows; the row between them stays.
    QCOMPARE(fixture.fileRows(), QStringList({"/three", "/two", "/one", "/two"}));
    // The selection and the source row follow the moved path to row 2, so a further move would
    // carry on from there.
    QCOMPARE(list->selectedRow(), 2);
    QCOMPARE(cindervale::Form1TestAccess::dragSourceRow(*fixture.form), 2);

    // Over a row with the same text, nothing changes.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCenter(list, 2));
    QVERIFY(!cindervale::Form1TestAccess::buttonHeld(*fixture.form));
    // Releasing clears the held state and puts the arrow pointer back.
    QCOMPARE(fixture.platform.pointers[list].shape(), Qt::ArrowCursor);
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCenter(list, 1));
    QMouseEvent same(QEvent::MouseMove, rowCenter(list, 3), viewport->mapToGlobal(rowCenter(list, 3)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &same);
    QCOMPARE(fixture.fileRows(), QStringList({"/three", "/two", "/one", "/two"}));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCenter(list, 3));

    // Moves without a held button only set the pointer.
    QTest::mouseMove(viewport, rowCenter(list, 0));
    QCOMPARE(fixture.fileRows(), QStringList({"/three", "/two", "/one", "/two"}));
}

void TestForm1Lists::dragSourceFollowsItsRowWhenRowsAboveGo()
{
    FormFixture fixture;
    fixture.start();
    auto* list = ListView1(*fixture.form);
    auto* viewport = list->viewport();
    FileList(*fixture.form).appendMany(QStringList{"/a", "/b", "/c", "/d"});
    fixture.platform.screenPos = QPoint(0, 330);
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCenter(list, 2)); // "/c"
    // A row above the dragged one goes (another handler ran while the button was held).
    FileList(*fixture.form).removeRows(0, 1);
    QCOMPARE(cindervale::Form1TestAccess::dragSourceRow(*fixture.form), 1);
    QMouseEvent move(QEvent::MouseMove, rowCenter(list, 2), viewport->mapToGlobal(rowCenter(list, 2)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    // Source row 1 ("/c") and hit row 2 ("/d") exchange, so {/b,/c,/d} becomes {/b,/d,/c}.
    QCOMPARE(fixture.fileRows(), QStringList({"/b", "/d", "/c"}));
    QCOMPARE(cindervale::Form1TestAccess::dragSourceRow(*fixture.form), 2);

    // The dragged row itself goes: nothing is dragged any more.
    FileList(*fixture.form).removeRows(2, 1);
    // -1 means no row is dragged, so the next move and the release leave the rows as they are.
    QCOMPARE(cindervale::Form1TestAccess::dragSourceRow(*fixture.form), -1);
    QMouseEvent again(QEvent::MouseMove, rowCenter(list, 0), viewport->mapToGlobal(rowCenter(list, 0)),
                      Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &again);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCenter(list, 0));
    QCOMPARE(fixture.fileRows(), QStringList({"/b", "/d"}));
}

void TestForm1Lists::dragExchangeScrollsNearTheScreenEdges_data()
{
    // Rows are given relative to the list's first visible row (top) and to the last one (bottom).
    QTest::addColumn<int>("screenY");
    QTest::addColumn<int>("scrolledTo");
    QTest::addColumn<bool>("atBottom");
    QTest::addColumn<int>("expectedFirstVisible");
    // For y=304 scrolled to 6, the hit row is 6 and the drag comes from 7; row 5 above it scrolls
    // in and becomes the first visible.
    QTest::newRow("high: the row above the hit row scrolls in") << 304 << 6 << false << 5;
    // Scrolled to 0 there is no row above the hit row, so nothing scrolls.
    QTest::newRow("high over the first row: nothing") << 304 << 0 << false << 0;
    // Rows 364 and 365 pin the boundary: 364 still lies in the middle band, while 365 starts the
    // low band.
    QTest::newRow("middle band: nothing") << 364 << 6 << false << 6;
    // In the middle band, even a drag to the last visible row leaves the list where it was.
    QTest::newRow("middle band at the bottom: nothing") << 330 << 0 << true << 0;
    QTest::newRow("low: the row below the hit row scrolls in") << 365 << 0 << true << 1;
}

void TestForm1Lists::dragExchangeScrollsNearTheScreenEdges()
{
    QFETCH(int, screenY);
    QFETCH(int, scrolledTo);
    QFETCH(bool, atBottom);
    QFETCH(int, expectedFirstVisible);
    FormFixture fixture;
    fixture.start();
    auto* list = ListView1(*fixture.form);
    auto* viewport = list->viewport();
    QStringList rows;
    // Forty rows are more than the viewport shows, so the list can scroll both ways.
    for (int i = 0; i < 40; ++i)
        rows << QStringLiteral("/file%1").arg(i);
    FileList(*fixture.form).appendMany(rows);
    list->verticalScrollBar()->setValue(scrolledTo);
    // shown counts the whole rows that fit in the viewport.
    const int shown = viewport->height() / list->rowHeight();
    QVERIFY(shown >= 3);
    // Drag one row towards the top or the bottom edge of the visible rows.
    const int hit = atBottom ? scrolledTo + shown - 1 : scrolledTo;
    const int from = atBottom ? hit - 1 : hit + 1;
    fixture.platform.screenPos = QPoint(0, screenY);
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCenter(list, from));
    QMouseEvent move(QEvent::MouseMove, rowCenter(list, hit), viewport->mapToGlobal(rowCenter(list, hit)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCenter(list, hit));
    // The exchange happens in every case, so the dragged path now sits on the hit row; only the
    // scrolling differs between rows.
    QCOMPARE(FileList(*fixture.form).rowText(hit), rows[from]);
    QCOMPARE(list->firstVisibleRow(), expectedFirstVisible);
}

void TestForm1Lists::dropTakesOnlyLocalFiles()
{
    FormFixture fixture;
    fixture.start();
    auto* viewport = ListView1(*fixture.form)->viewport();
    QMimeData text;
    // Plain text and a non-file URL are refused at enter and at drop alike, leaving the list
    // empty.
    text.setText(QStringLiteral("/etc/hostname"));
    QVERIFY(!dragOver(viewport, &text));
    drop(viewport, &text);

    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.invalid/book.xls"))});
    QVERIFY(!dragOver(viewport, &remote));
    drop(viewport, &remote);
    QCOMPARE(FileList(*fixture.form).rowCount(), 0);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    // A local file URL is accepted while dragging over the list.
    QVERIFY(dragOver(viewport, &files));
}

void TestForm1Lists::dropAddsFilesAsGivenAndWalksFolders()
{
    FormFixture fixture;
    fixture.start();
    const QString folder = fixture.data.filePath("drop");
    fixture.writeFile("drop/b.txt", "x");
    fixture.writeFile("drop/a.xls", "x");
    // Inside a dropped folder, every extension is listed, the ~$ name is skipped and sub is
    // entered. The ~ file and the missing path, dropped directly, are added as given.
    fixture.writeFile("drop/~$a.xls", "x");
    fixture.writeFile("drop/sub/c.doc", "x");
    const QString tilde = fixture.writeFile("~lonely.txt", "x");
    const QString missing = fixture.data.filePath("vanished.xls");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(tilde), QUrl::fromLocalFile(folder), QUrl::fromLocalFile(missing)});
    drop(ListView1(*fixture.form)->viewport(), &data);
    // Dropped items keep the drop order. Inside the folder its files come by name before the file
    // of sub, and the pointer ends at the default.
    QCOMPARE(fixture.fileRows(),
             QStringList({tilde, folder + "/a.xls", folder + "/b.txt", folder + "/sub/c.doc", missing}));
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerDefault);
}

void TestForm1Lists::resultsDoubleClickRemovesTheSelectedRow()
{
    FormFixture fixture;
    fixture.start();
    // PushButton13 fills the results from the file's text; the three words give the rows alpha,
    // beta and gamma.
    FileList(*fixture.form).append(fixture.writeFile("a.xls", "alpha beta gamma"));
    fixture.click("PushButton13");
    auto* list = ListView2(*fixture.form);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       rowCenter(list, 0)); // nothing selected yet: selects row 0 first
    QCOMPARE(fixture.resultRows(), QStringList({"beta", "gamma"}));
    list->selectRow(1);
    // While busy, a double-click on the results list removes nothing.
    fixture.form->setPointerValue(cindervale::platform::kPointerHourglass);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCenter(list, 1));
    QCOMPARE(fixture.resultRows(), QStringList({"beta", "gamma"}));
    fixture.form->setPointerValue(cindervale::platform::kPointerDefault);
    // A double-click on the empty area below the rows removes the selected row 1, "gamma", and
    // leaves "beta".
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 2));
    QCOMPARE(fixture.resultRows(), QStringList({"beta"}));
}

void TestForm1Lists::resultsButtonsReachTheirOperations()
{
    FormFixture fixture;
    fixture.start();
    FileList(*fixture.form).append(fixture.writeFile("a.xls", "alpha beta"));
    fixture.click("PushButton13");

    // saveBothWays saves the results as text and comma-separated. Text ends each row with CRLF,
    // while the comma form ends each value with a comma and the line with CRLF.
    const FormFixture::Saved saved = fixture.saveBothWays();
    QCOMPARE(saved.text, QByteArray("alpha\r\nbeta\r\n"));
    QCOMPARE(saved.comma, QByteArray("alpha,beta,\r\n"));
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerDefault);

    fixture.click("PushButton2");
    // Copying uses the same CRLF text as the text save and confirms with a message box.
    QCOMPARE(fixture.platform.clipboardText, QStringLiteral("alpha\r\nbeta\r\n"));
    QVERIFY(fixture.messageTexts().last().startsWith("Results have been copied to the clipboard.\r\r"));

    fixture.click("PushButton9");
    QCOMPARE(Results(*fixture.form).rowCount(), 0);
    // Clearing the results removes every row but keeps the "Results" header.
    QCOMPARE(Results(*fixture.form).headerData(0, Qt::Horizontal).toString(), QStringLiteral("Results"));
}

QTEST_MAIN(TestForm1Lists)
#include "test_form1_lists.moc"
