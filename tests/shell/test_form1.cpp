/*
 * Tests of the main window, each driving a real Form1 through FormFixture on the offscreen
 * platform. Every test slot except the two data functions builds a fresh fixture, acts on the
 * window with clicks, pointer moves or direct model calls, and then checks geometry, captions,
 * pointer values, the messages the fake platform recorded and the rows of the two list models.
 * Layout tests inspect the window without calling start(), while behaviour tests call start()
 * first so that Form_Load has run and the window is shown. The large-file test builds its expected
 * rows with RecoverFileWords itself, so the window must list exactly what the recovery engine
 * yields, in the order of the file list.
 */
#include "FormFixture.h"
#include "RecoverFileWords.h"

#include <random>

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

using cindervale::ReportView;

// QtTest runs the private slots as test functions; a slot ending in _data supplies the rows that
// the slot of the same name, without that suffix, runs once per row.
class TestForm1 : public QObject
{
    Q_OBJECT

    // A pointer move over a widget, as the window system delivers it.
    static void hover(QWidget* widget, QPoint at = QPoint(5, 5))
    {
        // The event goes straight to the widget with no button held, so only the pointer rules
        // react and no drag can start; the global position comes from mapToGlobal so that local
        // and global coordinates agree.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(widget, &move);
    }

private slots:
    void controlsSitAtTheirPlaces_data();
    void controlsSitAtTheirPlaces();
    void windowSizeFontColoursToolTipsAndTabOrder();
    void startUpSetsCaptionTitleAndColumns();
    void startUpWithoutPointerOrSkinIsSilent();
    void skinTurnsBackgroundsToButtonFace();
    void missingSpreadsheetProgramEndsStartUp();
    void pointerRulesFollowTheBusyFlag();
    void startRecoveringListsWordsPerFile();
    void startRecoveringWithFileNames();
    void startRecoveringReportsUnreadableFilesAndGoesOn();
    void startRecoveringOnAnEmptyListOnlySaysSo();
    void startRecoveringTwiceListsEverythingTwice();
    void startRecoveringLargeFilesListsEveryWord_data();
    void startRecoveringLargeFilesListsEveryWord();
};

void TestForm1::controlsSitAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");
    // Rectangles are in twips relative to the parent widget, so Check14's rectangle is measured
    // inside Frame1; the caption column is only checked for buttons, group boxes and check boxes,
    // which is why the two lists carry an empty one.
    QTest::newRow("ListView1") << "ListView1" << QRect(120, 120, 7800, 1575) << "";
    QTest::newRow("PushButton1") << "PushButton1" << QRect(120, 1800, 3840, 405) << "Add Excel Files";
    QTest::newRow("PushButton5") << "PushButton5" << QRect(4080, 1800, 3840, 405)
                                 << "Add All Excel Files In Folder";
    QTest::newRow("PushButton3") << "PushButton3" << QRect(120, 2310, 3840, 405) << "Clear List";
    QTest::newRow("PushButton4") << "PushButton4" << QRect(4080, 2310, 3840, 405)
                                 << "Load Sample/Example Files";
    QTest::newRow("PushButton13") << "PushButton13" << QRect(120, 2820, 7800, 405) << "Start Recovering";
    QTest::newRow("Frame1") << "Frame1" << QRect(120, 3300, 7800, 735) << "Display Option";
    QTest::newRow("Check14") << "Check14" << QRect(240, 300, 3015, 255) << "Show filename next to results";
    QTest::newRow("ListView2") << "ListView2" << QRect(120, 4140, 7800, 1575) << "";
    QTest::newRow("PushButton6") << "PushButton6" << QRect(120, 5820, 3840, 405)
                                 << "Save Results As Text File";
    QTest::newRow("PushButton12") << "PushButton12" << QRect(4080, 5820, 3840, 405)
                                  << "Save As Comma Delimited";
    QTest::newRow("PushButton2") << "PushButton2" << QRect(120, 6330, 3840, 405)
                                 << "Copy Results To Clipboard";
    QTest::newRow("PushButton9") << "PushButton9" << QRect(4080, 6330, 3840, 405) << "Clear Results";
}

void TestForm1::controlsSitAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    FormFixture fixture;
    auto* widget = fixture.form->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    // Converts twips to pixels at 15 twips per pixel, rounded to the nearest pixel: 120 gives
    // 127/15 = 8, 1575 gives 1582/15 = 105 and 7800 gives 7807/15 = 520.
    const auto px = [](int t) { return (t + 7) / 15; };
    QCOMPARE(widget->geometry(), QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->font().family(), QStringLiteral("Arial"));
        QVERIFY(button->font().bold());
        QCOMPARE(button->font().pointSizeF(), 11.25);
    }
    if (auto* frame = qobject_cast<QGroupBox*>(widget))
        QCOMPARE(frame->title(), caption);
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        QCOMPARE(check->text(), caption);
        QCOMPARE(check->checkState(), Qt::Unchecked);
        // The check box must sit inside the frame, otherwise its rectangle would be taken against
        // the window rather than the frame.
        QCOMPARE(check->parentWidget()->objectName(), QStringLiteral("Frame1"));
    }
}

void TestForm1::windowSizeFontColoursToolTipsAndTabOrder()
{
    FormFixture fixture;
    auto& form = *fixture.form;
    // In pixels, so that the client area holds the controls laid out above.
    QCOMPARE(form.size(), QSize(536, 456));
    QCOMPARE(form.font().family(), QStringLiteral("Arial"));
    QCOMPARE(form.font().pointSizeF(), 9.0);
    QVERIFY(form.font().bold());
    QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(form.findChild<QWidget*>("Frame1")->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(form.findChild<QWidget*>("Check14")->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(ListView1(form)->toolTip(),
             QStringLiteral(
                 "Drag and drop files here. Double-click item to remove it. Move | line to right and out "
                 "of window to reveal full names."));
    QCOMPARE(ListView2(form)->toolTip(),
             QStringLiteral("Move | line to right and out of window to reveal full names."));
    QCOMPARE(ListView1(form)->font().pointSizeF(), 9.0);

    // Keyboard order: ListView1, ListView2, then the buttons as laid out for the keyboard.
    const QStringList expected = {"ListView1",   "ListView2",    "PushButton1", "PushButton5", "PushButton13",
                                  "PushButton6", "PushButton12", "PushButton9", "Frame1",      "Check14",
                                  "CheckUnpack", "PushButton2",  "PushButton3", "PushButton4"};
    // Walks the focus chain from ListView1, skipping unnamed widgets and Qt's own internal
    // children, whose object names begin with qt_, so that only the named controls are compared in
    // turn; expected[0] is the starting widget, so the loop begins at 1.
    QWidget* widget = ListView1(form);
    for (int i = 1; i < expected.size(); ++i) {
        widget = widget->nextInFocusChain();
        while (widget->objectName().isEmpty() || widget->objectName().startsWith(QStringLiteral("qt_")))
            widget = widget->nextInFocusChain();
        QCOMPARE(widget->objectName(), expected[i]);
    }
}

void TestForm1::startUpSetsCaptionTitleAndColumns()
{
    FormFixture fixture;
    fixture.start();
    auto& form = *fixture.form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Cindervale"));
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(cindervale::Form1TestAccess::applicationTitle(form), QStringLiteral("Cindervale"));
    // Left alone, so Qt appends nothing to the titles of boxes and dialogs.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QVERIFY(fixture.platform.messages.isEmpty());
    QVERIFY(cindervale::Form1TestAccess::hasCustomPointer(form));
    for (ReportView* list : {ListView1(form), ListView2(form)}) {
        QVERIFY(list->header()->isVisible());
        // 7000 twips gives (7000 + 7) / 15 = 467 pixels, the same for both lists.
        QCOMPARE(list->columnWidth(), 467); // 7000 twips
        QCOMPARE(list->model()->columnCount(), 1);
    }
    QCOMPARE(FileList(form).headerData(0, Qt::Horizontal).toString(), QStringLiteral("Excel File(s)"));
    QCOMPARE(Results(form).headerData(0, Qt::Horizontal).toString(), QStringLiteral("Results"));
    QCOMPARE(FileList(form).rowCount(), 0);
    QCOMPARE(Results(form).rowCount(), 0);

    // The column widens by dragging its divider, past the list's own width.
    ListView2(form)->header()->resizeSection(0, 900);
    QCOMPARE(ListView2(form)->columnWidth(), 900);
    QVERIFY(ListView2(form)->horizontalScrollBar()->maximum() > 0);
}

void TestForm1::startUpWithoutPointerOrSkinIsSilent()
{
    // No resources are copied, so neither pointer file nor skin exists; start-up must still post
    // no message and keep the white window with no style sheet.
    FormFixture fixture(0);
    fixture.start();
    QVERIFY(fixture.platform.messages.isEmpty());
    QVERIFY(!cindervale::Form1TestAccess::hasCustomPointer(*fixture.form));
    QCOMPARE(fixture.form->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(fixture.form->styleSheet().isEmpty());
    // The hand is missing, so a button shows the default pointer.
    hover(fixture.button("PushButton1"));
    // The button rule still sets the custom pointer value; only the shape the fake platform
    // records for the window falls back to the arrow, because the hand file is absent.
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerCustom);
    QCOMPARE(fixture.platform.pointers[fixture.form.get()].shape(), Qt::ArrowCursor);
}

void TestForm1::skinTurnsBackgroundsToButtonFace()
{
    // With the skin present, the window, the frame and the check box all take the application's
    // button colour, and a style sheet is applied.
    FormFixture fixture(FormFixture::WithPointers | FormFixture::WithSkin);
    fixture.start();
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    QCOMPARE(fixture.form->palette().color(QPalette::Window), buttonFace);
    QCOMPARE(fixture.form->findChild<QWidget*>("Frame1")->palette().color(QPalette::Window), buttonFace);
    QCOMPARE(fixture.form->findChild<QWidget*>("Check14")->palette().color(QPalette::Window), buttonFace);
    QVERIFY(!fixture.form->styleSheet().isEmpty());
    QVERIFY(fixture.platform.messages.isEmpty());
}

void TestForm1::missingSpreadsheetProgramEndsStartUp()
{
    FormFixture fixture;
    // Set before Form_Load and without start(), so the window is never shown; the failure must end
    // the program once and post exactly one OK-style box.
    fixture.platform.spreadsheetStarts = false;
    QVERIFY(!fixture.form->Form_Load());
    QCOMPARE(fixture.platform.messages.size(), 1);
    const auto& message = fixture.platform.messages.first();
    QCOMPARE(message.style, cindervale::platform::kStyleOk);
    QCOMPARE(message.title, QStringLiteral("Cindervale"));
    QVERIFY(message.text.startsWith(
        QStringLiteral("Error 842001. A normal instance of Excel could not be created.\r\n\r\n1. Please")));
    QVERIFY(message.text.endsWith(QStringLiteral("except for the rare Excel Starter and Student editions.")));
    // The paragraph-break count and the line-end count together pin the line layout of the whole
    // long message, not just its first and last words.
    QCOMPARE(message.text.count(QStringLiteral("\r\n\r\n")), 4);
    QCOMPARE(message.text.count(QStringLiteral("\r\n")), 8);
    QCOMPARE(fixture.platform.endCalls, 1);
    QVERIFY(!fixture.form->isVisible());
}

void TestForm1::pointerRulesFollowTheBusyFlag()
{
    FormFixture fixture;
    fixture.start();
    auto& form = *fixture.form;
    // The pointer is reset to default before every hover, so each of the three buttons must set
    // the custom value itself rather than keep it from the last one.
    for (const char* name : {"PushButton1", "PushButton13", "PushButton9"}) {
        form.setPointerValue(cindervale::platform::kPointerDefault);
        hover(fixture.button(name));
        QCOMPARE(form.pointerValue(), cindervale::platform::kPointerCustom);
    }
    // With the pointer files copied, the custom value shows as a bitmap cursor.
    QCOMPARE(fixture.platform.pointers[&form].shape(), Qt::BitmapCursor); // the hand
    // The point (400, 10) lies inside the frame but to the right of the check box, which ends near
    // pixel 217 of the frame, so this is a move over the frame's own background.
    hover(form.findChild<QWidget*>("Frame1"), QPoint(400, 10));
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerDefault);
    // Each move to PushButton2 first sets the custom value, so the following move over a list's
    // viewport has something to reset to default.
    hover(fixture.button("PushButton2"));
    hover(ListView2(form)->viewport());
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerDefault);
    hover(fixture.button("PushButton2"));
    hover(ListView1(form)->viewport());
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerDefault);
    // The window's own background: the gap between "Add Excel Files" and "Add All Excel Files In Folder".
    const QPoint gap(268, 130);
    QCOMPARE(form.childAt(gap), nullptr);
    hover(fixture.button("PushButton1"));
    hover(&form, gap);
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerDefault);
    // The check box has no rule of its own: a move over it changes nothing.
    hover(fixture.button("PushButton1"));
    hover(Check14(form));
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerCustom);

    // While busy, none of the rules may replace the hourglass: moves over a button, a list, the
    // frame and the bare window all leave it, and the platform shows the wait shape.
    form.setPointerValue(cindervale::platform::kPointerHourglass);
    QCOMPARE(fixture.platform.pointers[&form].shape(), Qt::WaitCursor);
    hover(fixture.button("PushButton4"));
    hover(ListView2(form)->viewport());
    hover(form.findChild<QWidget*>("Frame1"), QPoint(400, 10));
    hover(&form, gap);
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerHourglass);
}

void TestForm1::startRecoveringListsWordsPerFile()
{
    FormFixture fixture;
    fixture.start();
    // Explicit lengths keep the embedded zero bytes; b holds UTF-16 little-endian text behind a
    // byte-order mark, while the empty file and the noise file must add no rows and raise no
    // message.
    const QString a = fixture.writeFile("a.xls", QByteArray("Hello, world!\0\x01one;two Caf\xe9  ", 29));
    const QString b = fixture.writeFile("b.xls", QByteArray("\xff\xfeI\0n\0v\0 \0"
                                                            "2\0"
                                                            "0\0",
                                                            14));
    const QString empty = fixture.writeFile("empty.xls", QByteArray());
    const QString noise = fixture.writeFile("noise.bin", QByteArray("\x01\x02\x03!?", 5));
    // Results follow the file-list order a, empty, b, noise, so the rows of a come before those of
    // b.
    FileList(*fixture.form).appendMany({a, empty, b, noise});
    // Set to custom beforehand so the check below shows that the run itself leaves the pointer at
    // default.
    fixture.form->setPointerValue(cindervale::platform::kPointerCustom);
    fixture.click("PushButton13");
    QCOMPARE(fixture.resultRows(), QStringList({"Hello", "worldonetwo", "Caf", "Inv", "20"}));
    QVERIFY(fixture.platform.messages.isEmpty());
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerDefault);
    QCOMPARE(Results(*fixture.form).headerData(0, Qt::Horizontal).toString(), QStringLiteral("Results"));
    QCOMPARE(FileList(*fixture.form).rowCount(), 4); // the run never touches the file list
}

void TestForm1::startRecoveringWithFileNames()
{
    FormFixture fixture;
    fixture.start();
    // The folder and file name contain a space and a comma; writeFile creates the folder, and with
    // Check14 checked each row is the full path, one space, then the word.
    const QString spaced = fixture.writeFile("my books/Book 1, final.xls", "alpha beta");
    FileList(*fixture.form).append(spaced);
    Check14(*fixture.form)->setChecked(true);
    fixture.click("PushButton13");
    QCOMPARE(fixture.resultRows(), QStringList({spaced + " alpha", spaced + " beta"}));
}

void TestForm1::startRecoveringReportsUnreadableFilesAndGoesOn()
{
    FormFixture fixture;
    fixture.start();
    const QString first = fixture.writeFile("first.xls", "first words");
    const QString missing = fixture.data.filePath("missing.xls");
    const QString noFolder = fixture.data.filePath("gone/missing.xls");
    const QString third = fixture.writeFile("third.xls", "third");
    // A missing file, a file in a missing folder and the data folder itself each raise one
    // warning, and the run carries on, so the words of third still follow those of first.
    FileList(*fixture.form).appendMany({first, missing, noFolder, fixture.data.path(), third});
    fixture.click("PushButton13");
    QCOMPARE(fixture.resultRows(), QStringList({"first", "words", "third"}));
    QCOMPARE(fixture.platform.messages.size(), 3);
    // report() rebuilds the full expected text from the procedure name, the step number and the
    // description.
    QCOMPARE(fixture.messageTexts().at(0), FormFixture::report("PushButton13_Click", 108, "File not found"));
    QCOMPARE(fixture.messageTexts().at(1), FormFixture::report("PushButton13_Click", 108, "Path not found"));
    QVERIFY(fixture.messageTexts().at(2).contains(" at line 108\r\r"));
    for (const auto& message : fixture.platform.messages) {
        QCOMPARE(message.style, cindervale::platform::kStyleWarning);
        QCOMPARE(message.title, QStringLiteral("Application Error"));
    }
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerDefault);
}

void TestForm1::startRecoveringOnAnEmptyListOnlySaysSo()
{
    FormFixture fixture;
    fixture.start();
    // On an empty list only the message appears: the pointer stays custom and no rows are added,
    // so the run never gets as far as its busy state.
    fixture.form->setPointerValue(cindervale::platform::kPointerCustom);
    Results(*fixture.form).setHeaderText(QStringLiteral("Results"));
    fixture.click("PushButton13");
    QCOMPARE(fixture.platform.messages.size(), 1);
    QCOMPARE(fixture.platform.messages.first().text, QStringLiteral("No files added."));
    QCOMPARE(fixture.platform.messages.first().style, cindervale::platform::kStyleOk);
    QCOMPARE(fixture.platform.messages.first().title, QStringLiteral("Cindervale"));
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerCustom);
    QCOMPARE(Results(*fixture.form).rowCount(), 0);
}

void TestForm1::startRecoveringTwiceListsEverythingTwice()
{
    FormFixture fixture;
    fixture.start();
    const QString path = fixture.writeFile("a.xls", "one two");
    // The same file twice and two runs: rows are appended, never cleared, so 2 files times 2 words
    // times 2 runs gives 8 rows.
    FileList(*fixture.form).appendMany({path, path});
    fixture.click("PushButton13");
    fixture.click("PushButton13");
    QCOMPARE(fixture.resultRows(), QStringList({"one", "two", "one", "two", "one", "two", "one", "two"}));
}

void TestForm1::startRecoveringLargeFilesListsEveryWord_data()
{
    QTest::addColumn<bool>("fileNames");
    QTest::newRow("words alone") << false;
    QTest::newRow("file names next to them") << true;
}

// A large file's words stay where the file was read to and become the rows' storage, between the
// rows of small files that are copied; every word comes out as the engine recovers it, whatever
// piece of the read it spans, and a second run adds them all again.
void TestForm1::startRecoveringLargeFilesListsEveryWord()
{
    QFETCH(bool, fileNames);
    FormFixture fixture;
    fixture.start();
    // A fixed seed makes the data the same on every run; bytes keep being added until the size
    // passes 3 MiB plus 7, that is 3145735 bytes.
    std::mt19937 random(3);
    QByteArray bytes;
    while (bytes.size() < (3 << 20) + 7) {
        // Out of 100, values below 70 add a lowercase letter, 70 to 84 a space, and the rest an
        // arbitrary byte truncated to char, so words of random length and content are spread
        // through the file.
        const auto r = random() % 100;
        bytes.append(r < 70 ? char('a' + r % 26) : r < 85 ? ' ' : char(random()));
    }
    const QString small = fixture.writeFile("small.txt", "alpha beta");
    const QString large = fixture.writeFile("large.bin", bytes);
    FileList(*fixture.form).appendMany({small, large, small});
    Check14(*fixture.form)->setChecked(fileNames);

    QStringList expected;
    // Runs the engine directly on each path in list order and turns every word into the row the
    // window should show, decoding the word's bytes as Latin-1 and putting the path in front when
    // file names are on.
    const auto add = [&](const QString& path) {
        const cindervale::RecoveredWords words = cindervale::RecoverFileWords(path.toStdString());
        words.forEachWord([&](std::string_view word) {
            const QString text = QString::fromLatin1(word.data(), qsizetype(word.size()));
            expected << (fileNames ? path + QLatin1Char(' ') + text : text);
        });
    };
    add(small);
    add(large);
    add(small);
    // Guards against a trivially passing comparison: the large file must really yield a great many
    // words.
    QVERIFY(expected.size() > 300000);
    fixture.click("PushButton13");
    QCOMPARE(fixture.resultRows(), expected);
    // A second run must append the whole expected list again, after the rows of the first run.
    fixture.click("PushButton13");
    QCOMPARE(fixture.resultRows(), expected + expected);
    QVERIFY(fixture.platform.messages.isEmpty());
}

QTEST_MAIN(TestForm1)
#include "test_form1.moc"
