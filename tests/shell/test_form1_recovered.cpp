// "Save Recovered Workbook...": the file list's context menu, and the workbook it writes. The
// workbooks are the cell fixtures in tests/data/cells.
#include "FormFixture.h"

#include "RecoveredWorkbook.h"
#include "WorkbookCells.h"
#include "cells/CellValues.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>

#include <zlib.h>

#include <fstream>
#include <iterator>

using cindervale::Form1TestAccess;

class TestForm1Recovered : public QObject
{
    Q_OBJECT

    static QString copyFixture(const FormFixture& fixture, const QString& name)
    {
        const QString target = fixture.data.filePath(name);
        if (!QFile::copy(QStringLiteral(CINDERVALE_CELLS_DATA "/") + name, target))
            return {};
        return target;
    }

    // A right-click on a row of the file list, as the window gets it.
    static void rightClick(const FormFixture& fixture, int row)
    {
        cindervale::ReportView* list = ListView1(*fixture.form);
        const QPoint at(20, list->rowHeight() * row + list->rowHeight() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
    }

    // A zip of one stored member, its sizes and checksum in its local header: all our reader needs.
    static QByteArray storedZip(const QByteArray& name, const QByteArray& data)
    {
        QByteArray zip;
        const auto put = [&](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                zip.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        };
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
        put(0x04034b50, 4); // local header
        put(20, 2);         // version needed
        put(0, 2);          // flags
        put(0, 2);          // stored
        put(0, 4);          // time and date
        put(crc, 4);
        put(static_cast<std::uint32_t>(data.size()), 4);
        put(static_cast<std::uint32_t>(data.size()), 4);
        put(static_cast<std::uint32_t>(name.size()), 2);
        put(0, 2); // no extra field
        return zip + name + data;
    }

    // Every cell of a workbook as "sheet!A1 type value formula", but the report's date.
    static QStringList cellsOf(const QString& path)
    {
        std::ifstream in(path.toStdString(), std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        struct Collect : cindervale::unpack::CellSink
        {
            void sheet(std::uint32_t, std::string_view name) override { current = QString::fromUtf8(name); }
            void cell(const cindervale::unpack::Cell& cell) override
            {
                const QString value = QString::fromStdString(cell.value);
                if (current == QStringLiteral("Recovery report") && value.startsWith(QStringLiteral("20")))
                    return;
                rows << current + QLatin1Char('!') +
                            QString::fromStdString(cindervale::unpack::CellName(cell.row, cell.column)) +
                            QLatin1Char(' ') +
                            QString::fromUtf8(cindervale::unpack::CellTypeName(cell.type).data()) +
                            QLatin1Char(' ') + value + QLatin1Char(' ') +
                            QString::fromStdString(cell.formula);
            }
            QString current;
            QStringList rows;
        } collect;
        cindervale::unpack::WorkMeter meter(bytes.size(), {});
        cindervale::unpack::ReadWorkbookCells({bytes.data(), bytes.size()}, collect, meter);
        return collect.rows;
    }

private slots:
    void theMenuSavesTheRowsRecoveredWorkbook();
    void aMenuLeavesNoButtonHeldAndActsOnItsRow();
    void noWorkbookAWorkbookKeptAndAFailureAreSaid();
    void theWindowPaintsWhileItWorksAndEscStopsIt();
};

void TestForm1Recovered::theMenuSavesTheRowsRecoveredWorkbook()
{
    FormFixture fixture;
    fixture.start();
    const QString intact = copyFixture(fixture, QStringLiteral("book.xls"));
    const QString damaged = copyFixture(fixture, QStringLiteral("book-strings.xlsx"));
    QVERIFY(!intact.isEmpty() && !damaged.isEmpty());
    FileList(*fixture.form).appendMany({intact, damaged});
    QVERIFY(!CheckUnpack(*fixture.form)->isChecked()); // not needed, and "Start Recovering" never ran

    // Closed without a choice: nothing happens.
    rightClick(fixture, 1);
    QCOMPARE(fixture.platform.menus.size(), 1);
    QCOMPARE(fixture.platform.menus.at(0), QStringList{QStringLiteral("Save Recovered Workbook...")});
    QVERIFY(fixture.platform.dialogs.isEmpty());

    const QString target = fixture.data.filePath(QStringLiteral("chosen.xlsx"));
    fixture.platform.menuAnswers.push_back(0);
    fixture.platform.saveAnswers.push_back(target);
    fixture.form->setPointerValue(cindervale::platform::kPointerCustom);
    QList<int> pointers;
    fixture.platform.onSetPointer = [&](QWidget*) { pointers << fixture.form->pointerValue(); };
    rightClick(fixture, 1);
    QCOMPARE(fixture.platform.dialogs.size(), 1);
    const auto& dialog = fixture.platform.dialogs.at(0);
    QCOMPARE(dialog.kind, QStringLiteral("save"));
    QCOMPARE(dialog.title, QStringLiteral("Save Recovered Workbook"));
    QCOMPARE(dialog.filter, QStringLiteral("Excel Workbook (*.xlsx)|*.xlsx|"));
    QCOMPARE(dialog.initial, damaged + QStringLiteral(".recovered.xlsx"));
    // One message says what was recovered and what was lost, as the report sheet does.
    QCOMPARE(fixture.platform.messages.size(), 1);
    const QString said = fixture.platform.messages.at(0).text;
    QVERIFY2(said.startsWith(QStringLiteral("Saved ") + target + QStringLiteral(".\n\nCells recovered: ")),
             qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("\nCells whose values are lost: ")) &&
                 said.contains(QStringLiteral("Damage found:\nxl/sharedStrings.xml from byte ")),
             qPrintable(said));
    QVERIFY(pointers.contains(cindervale::platform::kPointerHourglass));
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerDefault);
    QCOMPARE(fixture.resultRows(), QStringList());

    // What the window wrote is what the command line's writer makes of the same file.
    std::ifstream in(damaged.toStdString(), std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    const QString expected = fixture.data.filePath(QStringLiteral("expected.xlsx"));
    cindervale::unpack::WorkMeter meter(bytes.size(), {});
    const auto summary = cindervale::recovered::WriteRecoveredWorkbook(
        {bytes.data(), bytes.size()}, {damaged.toStdString(), "Cindervale " CINDERVALE_VERSION, "2026"},
        expected.toStdString(), meter);
    QVERIFY(summary.found && summary.cells > 0 && summary.lost > 0);
    QVERIFY2(said.contains(QStringLiteral("Cells recovered: %1\nCells whose values are lost: %2\n")
                               .arg(summary.cells)
                               .arg(summary.lost)),
             qPrintable(said));
    const QStringList written = cellsOf(target);
    QVERIFY(written.size() > 300);
    QCOMPARE(written, cellsOf(expected));
}

// The pop-up menu takes the button's release from the list, as a real menu does: the list must
// not go on as if the button were held, dragging rows along under the pointer, and the menu saves
// the workbook of the row it was opened on, which it selects.
void TestForm1Recovered::aMenuLeavesNoButtonHeldAndActsOnItsRow()
{
    FormFixture fixture;
    fixture.start();
    const QString first = copyFixture(fixture, QStringLiteral("book.xls"));
    const QString second = copyFixture(fixture, QStringLiteral("book-strings.xlsx"));
    const QString third = copyFixture(fixture, QStringLiteral("book.ods"));
    QVERIFY(!first.isEmpty() && !second.isEmpty() && !third.isEmpty());
    FileList(*fixture.form).appendMany({first, second, third});
    const QStringList order = fixture.fileRows();
    cindervale::ReportView* list = ListView1(*fixture.form);
    QWidget* viewport = list->viewport();
    const auto center = [&](int row) { return QPoint(20, list->rowHeight() * row + list->rowHeight() / 2); };

    // The press that opens the menu, then the menu (closed without a choice), which keeps the release.
    QTest::mousePress(viewport, Qt::RightButton, {}, center(0));
    rightClick(fixture, 0);
    QVERIFY(!Form1TestAccess::buttonHeld(*fixture.form));
    QCOMPARE(list->selectedRow(), 0);
    for (const int row : {2, 1, 2}) {
        QMouseEvent move(QEvent::MouseMove, center(row), viewport->mapToGlobal(center(row)), Qt::NoButton,
                         Qt::NoButton, {});
        QApplication::sendEvent(viewport, &move);
    }
    QCOMPARE(fixture.fileRows(), order);

    // A held flag whose release was lost some other way ends at the first move without a button.
    QTest::mousePress(viewport, Qt::LeftButton, {}, center(1));
    QVERIFY(Form1TestAccess::buttonHeld(*fixture.form));
    QMouseEvent loose(QEvent::MouseMove, center(2), viewport->mapToGlobal(center(2)), Qt::NoButton,
                      Qt::NoButton, {});
    QApplication::sendEvent(viewport, &loose);
    QVERIFY(!Form1TestAccess::buttonHeld(*fixture.form));
    QCOMPARE(fixture.fileRows(), order);

    // A right-click on another row saves that row's workbook.
    const QString target = fixture.data.filePath(QStringLiteral("chosen.xlsx"));
    fixture.platform.menuAnswers.push_back(0);
    fixture.platform.saveAnswers.push_back(target);
    QTest::mousePress(viewport, Qt::RightButton, {}, center(2));
    rightClick(fixture, 2);
    QCOMPARE(list->selectedRow(), 2);
    QCOMPARE(fixture.platform.dialogs.size(), 1);
    QCOMPARE(fixture.platform.dialogs.at(0).initial, third + QStringLiteral(".recovered.xlsx"));
    QCOMPARE(fixture.fileRows(), order);
    QVERIFY(cellsOf(target).contains(QStringLiteral("Recovery report!B2 text ") + third + QLatin1Char(' ')));
}

void TestForm1Recovered::noWorkbookAWorkbookKeptAndAFailureAreSaid()
{
    FormFixture fixture;
    fixture.start();
    const QString text = fixture.writeFile(QStringLiteral("notes.txt"), "no workbook here");
    const QString book = copyFixture(fixture, QStringLiteral("book.ods"));
    FileList(*fixture.form).appendMany({text, book});

    // No workbook: said so, nothing written.
    const QString fromText = fixture.data.filePath(QStringLiteral("from-text.xlsx"));
    fixture.platform.menuAnswers.push_back(0);
    fixture.platform.saveAnswers.push_back(fromText);
    rightClick(fixture, 0);
    QCOMPARE(fixture.messageTexts(), QStringList{QStringLiteral("No workbook was found in ") + text +
                                                 QStringLiteral("; nothing was saved.")});
    QVERIFY(!QFile::exists(fromText));

    // A file there already is replaced only when the user says so.
    const QString kept = fixture.writeFile(QStringLiteral("kept.xlsx"), "mine");
    fixture.platform.menuAnswers.push_back(0);
    fixture.platform.saveAnswers.push_back(kept);
    fixture.platform.answers.push_back(cindervale::platform::kAnswerNo);
    rightClick(fixture, 1);
    QCOMPARE(fixture.messageTexts().size(), 2);
    QCOMPARE(fixture.messageTexts().at(1),
             QStringLiteral("Are you sure you wish to overwrite ") + kept + QStringLiteral(" ?"));
    QFile keptFile(kept);
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), QByteArray("mine"));

    // A folder that is not there: the usual report, under the handler's own name and step.
    fixture.platform.menuAnswers.push_back(0);
    fixture.platform.saveAnswers.push_back(fixture.data.filePath(QStringLiteral("gone/book.xlsx")));
    rightClick(fixture, 1);
    QCOMPARE(fixture.messageTexts().size(), 3);
    QVERIFY2(fixture.messageTexts().at(2).contains(
                 QStringLiteral("Form1.mnuSaveRecoveredWorkbook_Click at line 124\r\r")),
             qPrintable(fixture.messageTexts().at(2)));
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerDefault);
}

void TestForm1Recovered::theWindowPaintsWhileItWorksAndEscStopsIt()
{
    FormFixture fixture;
    fixture.start();
    // Every event pass at once, so nothing depends on the clock.
    Form1TestAccess::setPacing(*fixture.form, cindervale::LongOperationPacing{std::chrono::milliseconds(0),
                                                                              std::chrono::milliseconds(0)});
    // A sheet of 40,000 rows, some 3 MB inflated.
    QByteArray sheet = "<worksheet><sheetData>";
    for (int row = 1; row <= 40000; ++row) {
        const QByteArray r = QByteArray::number(row);
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>cell " + r +
                 "</t></is></c><c r=\"B" + r + "\"><v>" + r + ".5</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    const QString book =
        fixture.writeFile(QStringLiteral("big.xlsx"), storedZip("xl/worksheets/sheet1.xml", sheet));
    FileList(*fixture.form).append(book);
    int passes = 0;
    fixture.platform.onProcessEvents = [&] {
        QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerHourglass);
        ++passes;
    };
    const QString whole = fixture.data.filePath(QStringLiteral("whole.xlsx"));
    fixture.platform.menuAnswers.push_back(0);
    fixture.platform.saveAnswers.push_back(whole);
    rightClick(fixture, 0);
    QVERIFY2(passes >= 20, qPrintable(QString::number(passes)));
    QCOMPARE(cellsOf(whole).filter(QRegularExpression(QStringLiteral("^Sheet1!"))).size(), 80000);

    // Esc while the file is read: nothing is written, nothing is said.
    passes = 0;
    fixture.platform.onProcessEvents = [&] {
        if (++passes == 1)
            QTest::keyClick(ListView1(*fixture.form), Qt::Key_Escape);
    };
    const QString stopped = fixture.data.filePath(QStringLiteral("stopped.xlsx"));
    fixture.platform.messages.clear(); // the whole one's
    fixture.platform.menuAnswers.push_back(0);
    fixture.platform.saveAnswers.push_back(stopped);
    rightClick(fixture, 0);
    fixture.platform.onProcessEvents = nullptr;
    QVERIFY2(passes < 5, qPrintable(QString::number(passes))); // at once, not after the reading
    QVERIFY(!QFile::exists(stopped));
    QVERIFY(fixture.platform.messages.isEmpty());
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerDefault);
    QCOMPARE(QDir(fixture.data.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // big and whole
}

QTEST_MAIN(TestForm1Recovered)
#include "test_form1_recovered.moc"
