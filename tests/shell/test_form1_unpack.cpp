// "Unpack workbooks": the second box of the display options, and what "Start Recovering" does
// with it ticked. The workbooks are the unpack fixtures in tests/data/unpack, and workbooks made
// here.
#include "FormFixture.h"

#include "RecoverFileWords.h"
#include "RecoverWorkbookWords.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QMouseEvent>

#include <zlib.h>

using cindervale::Form1TestAccess;
using cindervale::LongOperationPacing;
using std::chrono::milliseconds;

// Qt Test cases for the "Unpack workbooks" box, CheckUnpack. Every test function except the _data
// one builds its own FormFixture, so no state passes from one test to the next. The static helpers
// below copy or build the input workbooks and turn recovery results into the QStringList form that
// resultRows is compared in.
class TestForm1Unpack : public QObject
{
    Q_OBJECT

    // A fixture workbook copied into the test's data folder, so no test reads or locks the original.
    static QString copyFixture(const FormFixture& fixture, const QString& name)
    {
        // The copy goes into the fixture's own data folder, so every test gets a fresh file of its
        // own.
        const QString target = fixture.data.filePath(name);
        // QFile::copy fails both when the fixture is missing and when the target already exists.
        // Either way the empty string returned is what callers reject with
        // QVERIFY(!path.isEmpty()).
        if (!QFile::copy(QStringLiteral(CINDERVALE_UNPACK_DATA "/") + name, target))
            return {};
        return target;
    }

    // Collects a recovery result's words in the order forEachWord gives them, so the list can be
    // compared row for row with resultRows. The view's size is passed to the decoder because a
    // string_view need not end in a NUL.
    static QStringList wordsOf(const cindervale::RecoveredWords& words)
    {
        QStringList rows;
        words.forEachWord([&](std::string_view word) {
            rows << QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
        });
        return rows;
    }

    // The expected cell words sit one per line. SkipEmptyParts drops a trailing newline's empty
    // entry, and a file that cannot be opened gives an empty list, which the caller rejects.
    static QStringList cellWords()
    {
        QFile file(QStringLiteral(CINDERVALE_UNPACK_DATA "/cell-words.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // An .xlsx reduced to its shared strings: count copies of "abc def", deflated, with its sizes
    // and checksum in the local header. Some 23 bytes a string inflated, far fewer deflated.
    static QByteArray stringsWorkbook(int count)
    {
        QByteArray xml(R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="urn:main">)");
        // Each copy is 23 bytes and yields the two words "abc" and "def". So 100000 copies inflate
        // to about 2.3 MB and give 200000 rows.
        xml += QByteArray("<si><t>abc def</t></si>").repeated(count);
        xml += "</sst>";
        // compressBound is the largest output deflate can make from this input, so a single
        // deflate call with Z_FINISH has room to finish the stream.
        QByteArray data(static_cast<qsizetype>(compressBound(static_cast<uLong>(xml.size()))), 0);
        z_stream stream{};
        // Window bits of -15 ask for raw deflate with no zlib header or trailer, which is the form
        // a ZIP entry with method 8 holds.
        deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        stream.next_in = reinterpret_cast<Bytef*>(xml.data());
        stream.avail_in = static_cast<uInt>(xml.size());
        stream.next_out = reinterpret_cast<Bytef*>(data.data());
        stream.avail_out = static_cast<uInt>(data.size());
        deflate(&stream, Z_FINISH);
        // total_out is the number of bytes deflate wrote, and the unused tail of the buffer is cut
        // off.
        data.truncate(static_cast<qsizetype>(stream.total_out));
        deflateEnd(&stream);
        const QByteArray name("xl/sharedStrings.xml");
        QByteArray zip;
        // Writes value low byte first, as ZIP header fields are stored. For example, put(20, 2)
        // appends 0x14 and then 0x00.
        const auto put = [&](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                zip.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        };
        // The ZIP local file header fields follow in order: signature, version needed, flags,
        // method 8 (deflate), and modification time and date as zeros.
        put(0x04034b50, 4);
        put(20, 2);
        put(0, 2);
        put(8, 2);
        put(0, 4);
        // The CRC-32 is taken over the inflated XML, not over the deflated bytes.
        put(static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(xml.constData()), static_cast<uInt>(xml.size()))),
            4);
        // The deflated size comes first, then the inflated size, as the header layout requires.
        put(static_cast<std::uint32_t>(data.size()), 4);
        put(static_cast<std::uint32_t>(xml.size()), 4);
        put(static_cast<std::uint32_t>(name.size()), 2);
        put(0, 2);
        // No central directory is written, so the entry can be found only through this local
        // header, followed by its name and its data.
        return zip + name + data;
    }

    static void hover(QWidget* widget, QPoint at = QPoint(5, 5))
    {
        // The move carries no buttons and goes straight to the widget through sendEvent. The point
        // is in the widget's own coordinates, and the global point is derived from it.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(widget, &move);
    }

private slots:
    void theBoxSitsBesideShowFilename();
    void theBoxFollowsTheSkinAndHasNoPointerRule();
    void tickedGivesTheWorkbooksCellWords_data();
    void tickedGivesTheWorkbooksCellWords();
    void tickedKeepsFileNamesSavesAndClipboardInUtf8();
    void tickedGivesOtherFilesTheirRawWords();
    void tickedReportsUnreadableFilesAsTheRawReadDoes();
    void tickedPacesTheWindowWhileAWorkbookUnpacksAndEscStopsIt();
};

void TestForm1Unpack::theBoxSitsBesideShowFilename()
{
    FormFixture fixture;
    fixture.start();
    auto& form = *fixture.form;
    QCheckBox* box = form.findChild<QCheckBox*>(QStringLiteral("CheckUnpack"));
    QVERIFY(box != nullptr);
    // The box found by object name must be the same widget the CheckUnpack accessor returns.
    QCOMPARE(box, CheckUnpack(form));
    QCOMPARE(box->text(), QStringLiteral("Unpack workbooks"));
    QCOMPARE(box->toolTip(),
             QStringLiteral("Read the text inside .xlsx, .ods and .xls workbooks, even damaged ones"));
    QCOMPARE(box->checkState(), Qt::Unchecked);
    // Ticked, the file list's hint says how a workbook's table comes back; unticked, it is as
    // it was, word for word.
    const QString listTip = ListView1(form)->toolTip();
    box->setChecked(true);
    QCOMPARE(ListView1(form)->toolTip(),
             listTip + QStringLiteral(" Right-click a workbook to save its recovered table."));
    box->setChecked(false);
    QCOMPARE(ListView1(form)->toolTip(), listTip);
    QCOMPARE(box->parentWidget()->objectName(), QStringLiteral("Frame1"));
    // 3960, 300, 3720 x 255 twips inside the frame; 272, 240 in the window.
    QCOMPARE(box->geometry(), QRect(264, 20, 248, 17));
    // The window position adds the frame's own offset: 272 - 264 = 8 and 240 - 20 = 220.
    QCOMPARE(box->mapTo(&form, QPoint(0, 0)), QPoint(272, 240));
    // Both geometries are in their parents' coordinates, so the boxes must not overlap where they
    // are drawn.
    QVERIFY(!box->geometry().intersects(Check14(form)->geometry()));
    QCOMPARE(box->font(), Check14(form)->font());
    QCOMPARE(box->font().family(), QStringLiteral("Arial"));
    QVERIFY(box->font().bold());
    QCOMPARE(box->font().pointSizeF(), 9.0);
    QCOMPARE(box->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(box->autoFillBackground());
    QVERIFY(box->isVisible());

    // Keyboard order: right after "Show filename next to results", then on as before.
    const QStringList expected = {"Check14", "CheckUnpack", "PushButton2"};
    QWidget* widget = Check14(form);
    // Walks the focus chain from Check14 and moves one named control at a time.
    for (int i = 1; i < expected.size(); ++i) {
        widget = widget->nextInFocusChain();
        // Unnamed widgets and Qt's own "qt_" children are skipped, so only the form's named
        // controls are compared.
        while (widget->objectName().isEmpty() || widget->objectName().startsWith(QStringLiteral("qt_")))
            widget = widget->nextInFocusChain();
        QCOMPARE(widget->objectName(), expected[i]);
    }
}

void TestForm1Unpack::theBoxFollowsTheSkinAndHasNoPointerRule()
{
    FormFixture fixture(FormFixture::WithPointers | FormFixture::WithSkin);
    fixture.start();
    auto& form = *fixture.form;
    // With the skin on, both boxes take the application palette's button colour instead of white.
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    QCOMPARE(Check14(form)->palette().color(QPalette::Window), buttonFace);
    QCOMPARE(CheckUnpack(form)->palette().color(QPalette::Window), buttonFace);

    // As over "Show filename next to results": a move over the box changes nothing, a move over
    // the frame beside it gives the default pointer.
    auto* frame = form.findChild<QGroupBox*>(QStringLiteral("Frame1"));
    // Hovering PushButton1 first sets the custom pointer, so the next two moves can show that they
    // leave it as it is.
    hover(fixture.button("PushButton1"));
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerCustom);
    hover(CheckUnpack(form));
    // In frame coordinates, the box's centre lies under the box, so this move still changes
    // nothing.
    hover(frame, CheckUnpack(form)->geometry().center());
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerCustom);
    // Five pixels past the box's right edge, at y 10, is frame area outside the box, and that area
    // gives the default pointer.
    hover(frame, QPoint(CheckUnpack(form)->geometry().right() + 5, 10));
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerDefault);
}

void TestForm1Unpack::tickedGivesTheWorkbooksCellWords_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("xlsx") << "ledger.xlsx";
    QTest::newRow("ods") << "ledger.ods";
    QTest::newRow("xls") << "ledger.xls";
    // The '-' in this name marks the damaged workbook, which the test uses to skip the every-cell
    // check.
    QTest::newRow("damaged xlsx") << "ledger-overwritten.xlsx";
}

void TestForm1Unpack::tickedGivesTheWorkbooksCellWords()
{
    QFETCH(QString, name);
    FormFixture fixture;
    fixture.start();
    const QString path = copyFixture(fixture, name);
    QVERIFY(!path.isEmpty());

    // Unticked: the raw scan, exactly as before.
    FileList(*fixture.form).append(path);
    // PushButton13 starts the run. Unticked, the rows must equal RecoverFileWords' output exactly,
    // in the same order.
    fixture.click("PushButton13");
    const QStringList raw = fixture.resultRows();
    QCOMPARE(raw, wordsOf(cindervale::RecoverFileWords(path.toStdString())));
    // The raw scan does not find this word, so its presence below is due to unpacking.
    QVERIFY(!raw.contains(QStringLiteral("Lumière")));

    // PushButton9 clears the earlier rows but keeps the file list, as the comparison with the
    // workbook words alone shows.
    fixture.click("PushButton9");
    CheckUnpack(*fixture.form)->setChecked(true);
    // The pointer is set to custom before the run, so the test can see that the run leaves it at
    // the default.
    fixture.form->setPointerValue(cindervale::platform::kPointerCustom);
    fixture.click("PushButton13");
    const QStringList rows = fixture.resultRows();
    QCOMPARE(rows, wordsOf(cindervale::unpack::RecoverWorkbookWords(path.toStdString())));
    // No message box is raised for any of the four workbooks, the damaged one included.
    QVERIFY(fixture.platform.messages.isEmpty());
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerDefault);
    QCOMPARE(Results(*fixture.form).headerData(0, Qt::Horizontal).toString(), QStringLiteral("Results"));
    // Letters beyond ASCII are shown as they are, and the container's own bytes give no rows.
    for (const QString& word : {QStringLiteral("Lumière"), QStringLiteral("東京"),
                                QStringLiteral("Ærøskøbing"), QStringLiteral("Ελλάδα")})
        QVERIFY2(rows.contains(word), qPrintable(word));
    const QStringList cells = cellWords();
    QVERIFY(!cells.isEmpty());
    // No row may carry the ZIP signature "PK", XML markup or U+FFFD from a failed UTF-8 decode.
    for (const QString& row : rows) {
        QVERIFY2(!row.contains(QStringLiteral("PK")) && !row.contains(QStringLiteral("xml")),
                 qPrintable(row));
        QVERIFY2(!row.contains(QChar::ReplacementCharacter), qPrintable(row));
    }
    // An intact workbook gives every cell word.
    if (!name.contains(QLatin1Char('-'))) {
        for (const QString& cell : cells)
            QVERIFY2(rows.contains(cell), qPrintable(cell));
    }
}

void TestForm1Unpack::tickedKeepsFileNamesSavesAndClipboardInUtf8()
{
    FormFixture fixture;
    fixture.start();
    const QString path = copyFixture(fixture, QStringLiteral("ledger.ods"));
    QVERIFY(!path.isEmpty());
    FileList(*fixture.form).append(path);
    CheckUnpack(*fixture.form)->setChecked(true);
    // With Check14 ticked as well, each row is the file's path, a space, and then the word.
    Check14(*fixture.form)->setChecked(true);
    fixture.click("PushButton13");
    const QStringList words = wordsOf(cindervale::unpack::RecoverWorkbookWords(path.toStdString()));
    QVERIFY(words.contains(QStringLiteral("Sévérac")));
    QStringList expected;
    for (const QString& word : words)
        expected << path + QLatin1Char(' ') + word;
    QCOMPARE(fixture.resultRows(), expected);
    // The row is read straight from the Results model, not through resultRows, so the stored text
    // itself must keep the accents.
    const int row = static_cast<int>(expected.indexOf(path + QStringLiteral(" Sévérac")));
    QCOMPARE(Results(*fixture.form).data(Results(*fixture.form).index(row)).toString(),
             path + QStringLiteral(" Sévérac"));

    const FormFixture::Saved saved = fixture.saveBothWays();
    // The text save joins rows with CRLF and adds one CRLF after the last row, as UTF-8 bytes.
    QCOMPARE(saved.text, (expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    // The comma save puts a comma after every row and a single CRLF at the end. For example, rows
    // a and b give "a,b,\r\n".
    QCOMPARE(saved.comma, (expected.join(QLatin1Char(',')) + QStringLiteral(",\r\n")).toUtf8());

    fixture.click("PushButton2");
    // The clipboard gets the same text as the text save, line breaks included.
    QCOMPARE(fixture.platform.clipboardText, expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

    // Without the file names too.
    fixture.click("PushButton9");
    // Unticking Check14 drops the path prefix, and the rows are then the bare words.
    Check14(*fixture.form)->setChecked(false);
    fixture.click("PushButton13");
    QCOMPARE(fixture.resultRows(), words);
    fixture.click("PushButton2");
    QCOMPARE(fixture.platform.clipboardText, words.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

void TestForm1Unpack::tickedGivesOtherFilesTheirRawWords()
{
    FormFixture fixture;
    fixture.start();
    // The \xe9 byte is a Latin-1 é, which is not valid UTF-8.
    const QString csv = fixture.writeFile("prices.csv", "Code,Town\r\n4101,Caf\xe9 Paris\r\n");
    // A UTF-16 little-endian byte order mark followed by "Inv 20". The length of 14 must be given
    // because of the embedded NULs. The literal is split so that "2" and "0" are not read as
    // further digits of an octal escape after \0.
    const QByteArray wide("\xff\xfeI\0n\0v\0 \0"
                          "2\0"
                          "0\0",
                          14);
    const QString utf16 = fixture.writeFile("wide.xls", wide);
    const QString empty = fixture.writeFile("empty.xlsx", QByteArray());
    FileList(*fixture.form).appendMany({csv, utf16, empty});
    fixture.click("PushButton13");
    const QStringList raw = fixture.resultRows();
    // The raw read gives the CSV's words, then "Inv" and "20". The empty file adds no rows.
    QCOMPARE(raw, wordsOf(cindervale::RecoverFileWords(csv.toStdString())) + QStringList({"Inv", "20"}));

    fixture.click("PushButton9");
    CheckUnpack(*fixture.form)->setChecked(true);
    fixture.click("PushButton13");
    // Ticked, these three files give exactly the raw rows whatever their extension, and raise no
    // message.
    QCOMPARE(fixture.resultRows(), raw);
    QVERIFY(fixture.platform.messages.isEmpty());
}

void TestForm1Unpack::tickedReportsUnreadableFilesAsTheRawReadDoes()
{
    FormFixture fixture;
    fixture.start();
    const QString book = copyFixture(fixture, QStringLiteral("ledger.xlsx"));
    const QString missing = fixture.data.filePath("missing.xlsx");
    const QString noFolder = fixture.data.filePath("gone/missing.ods");
    // The order is a missing file, a file in a missing folder, a folder, and then the book.
    // Putting the book last shows that the run goes on past each failure.
    FileList(*fixture.form).appendMany({missing, noFolder, fixture.data.path(), book});
    CheckUnpack(*fixture.form)->setChecked(true);
    fixture.click("PushButton13");
    QCOMPARE(fixture.resultRows(), wordsOf(cindervale::unpack::RecoverWorkbookWords(book.toStdString())));
    // There is one message for each unreadable entry.
    QCOMPARE(fixture.platform.messages.size(), 3);
    QCOMPARE(fixture.messageTexts().at(0), FormFixture::report("PushButton13_Click", 108, "File not found"));
    QCOMPARE(fixture.messageTexts().at(1), FormFixture::report("PushButton13_Click", 108, "Path not found"));
    // For the folder, only the line part of the message is checked.
    QVERIFY(fixture.messageTexts().at(2).contains(" at line 108\r\r"));
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerDefault);
}

void TestForm1Unpack::tickedPacesTheWindowWhileAWorkbookUnpacksAndEscStopsIt()
{
    FormFixture fixture;
    fixture.start();
    // Every event pass at once, and the progress from the start, so nothing depends on the clock.
    Form1TestAccess::setPacing(*fixture.form, LongOperationPacing{milliseconds(0), milliseconds(0)});
    // The middle workbook inflates to 2.3 MB in one part.
    const QString first = fixture.writeFile("first.xlsx", stringsWorkbook(1));
    // The first workbook gives 2 rows and this one 200000.
    const QString big = fixture.writeFile("big.xlsx", stringsWorkbook(100000));
    const QString last = fixture.writeFile("last.txt", "three");
    FileList(*fixture.form).appendMany({first, big, last});
    CheckUnpack(*fixture.form)->setChecked(true);

    // Unstopped, the window handles its events many times while that one part inflates.
    int passesInBig = 0;
    // Called on each event pass the run makes. It counts the passes made while the title shows the
    // second file.
    fixture.platform.onProcessEvents = [&] {
        if (fixture.form->windowTitle().startsWith(QStringLiteral("Cindervale - file 2 of 3")))
            ++passesInBig;
    };
    fixture.click("PushButton13");
    // Twenty or more passes within one part show that inflation yields to events during a part,
    // not only between files. On failure, the count is printed.
    QVERIFY2(passesInBig >= 20, qPrintable(QString::number(passesInBig)));
    // The expected count is 2 rows from the first file, 200000 from the big one and 1 ("three")
    // from last.txt.
    QCOMPARE(Results(*fixture.form).rowCount(), 2 + 200000 + 1);

    // Esc in the first of them stops the run at the next piece: the rows of the file before stay,
    // the workbook being unpacked adds none, the file after it is not read.
    fixture.click("PushButton9");
    passesInBig = 0;
    fixture.platform.onProcessEvents = [&] {
        // Every event pass during the run must happen under the hourglass pointer.
        QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerHourglass);
        if (!fixture.form->windowTitle().startsWith(QStringLiteral("Cindervale - file 2 of 3")))
            return;
        // Esc is sent only on the first pass in the big workbook. Any later pass there would push
        // the count above 1.
        if (++passesInBig == 1)
            QTest::keyClick(ListView1(*fixture.form), Qt::Key_Escape);
    };
    fixture.click("PushButton13");
    // The hook is cleared so that later clicks do not run its hourglass check after the run is
    // over.
    fixture.platform.onProcessEvents = nullptr;
    // Exactly one pass in the big workbook: the run stopped at the next piece after Esc.
    QCOMPARE(passesInBig, 1);
    // Only the first file's words remain. "three" is missing because last.txt was never read.
    QCOMPARE(fixture.resultRows(), QStringList({"abc", "def"}));
    QCOMPARE(fixture.form->pointerValue(), cindervale::platform::kPointerDefault);
    // The title goes back to its plain form once the run stops.
    QCOMPARE(fixture.form->windowTitle(), QStringLiteral("Cindervale"));
    QVERIFY(fixture.platform.messages.isEmpty());
}

QTEST_MAIN(TestForm1Unpack)
#include "test_form1_unpack.moc"
