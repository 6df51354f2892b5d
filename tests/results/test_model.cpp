/*
 * Tests the results model through Qt's item-model tester and signal spies. Rows are added per file
 * through a FileRows batch. They are shown in one rowsInserted when the batch is committed, or
 * when it is destroyed uncommitted. Small store limits spread a few rows over many blocks and
 * chunks, so removal, clearing and a full path table are exercised at their boundaries. The tests
 * also cover tick marks, the header text, and reads outside the list, which throw Failure.
 */
#include "ResultsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <string>

using cindervale::results::ResultsModel;
using cindervale::results::ResultsStore;

class TestResultsModel : public QObject
{
    Q_OBJECT

private:
    // Three rows per block and 128-byte chunks, so even a handful of short rows spans several
    // blocks.
    static ResultsStore::Limits smallBlocks()
    {
        ResultsStore::Limits limits;
        limits.blockRows = 3;
        limits.chunkBytes = 128;
        return limits;
    }

private slots:
    // Four rows stay hidden until commitFile, then arrive in one insert of rows 0 to 3. An empty
    // file's commit emits nothing. The uncommitted batch for the second file shows its one row,
    // row 4, when it is destroyed at the closing brace.
    void aFileIsShownInOneInsert()
    {
        ResultsModel model(smallBlocks());
        // The tester checks each signal and index the model gives against Qt's model rules, and
        // fails the test through QtTest.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

        {
            ResultsModel::FileRows rows = model.beginFile(QStringLiteral("/first.xls"));
            rows.appendWords("one");
            rows.appendWordsWithPath("two");
            rows.appendWords("three");
            rows.appendWords("four");
            QCOMPARE(model.rowCount(), 0); // not shown before the commit
            rows.commitFile();
        }
        QCOMPARE(inserted.count(), 1);
        // The rowsInserted arguments are parent, first row and last row.
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 3);

        {
            // A file without words inserts nothing; a batch that ends uncommitted is shown anyway.
            ResultsModel::FileRows empty = model.beginFile(QStringLiteral("/empty.xls"));
            empty.commitFile();
            ResultsModel::FileRows rows = model.beginFile(QStringLiteral("/second.xls"));
            rows.appendWords("five");
        }
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(inserted.at(1).at(1).toInt(), 4);
        QCOMPARE(inserted.at(1).at(2).toInt(), 4);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.rowText(1), QStringLiteral("/first.xls two"));
    }

    // The path must come back exactly as given: spaces, commas, a space before the extension, and
    // a character that takes a surrogate pair in UTF-16 are all kept.
    void rowTexts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("word alone") << QStringLiteral("/a b/c.xls") << false << QStringLiteral("Word9");
        QTest::newRow("spaces and commas") << QStringLiteral("/home/me/My Files/a, b .xls") << true
                                           << QStringLiteral("/home/me/My Files/a, b .xls Word9");
        QTest::newRow("non-ASCII") << QStringLiteral("/tmp/Résumé ü/データ 𝄞.xlsx") << true
                                   << QStringLiteral("/tmp/Résumé ü/データ 𝄞.xlsx Word9");
    }

    // rowText and the display role must give the same text for the one row.
    void rowTexts()
    {
        QFETCH(QString, path);
        QFETCH(bool, withPath);
        QFETCH(QString, expected);
        ResultsModel model;
        {
            ResultsModel::FileRows rows = model.beginFile(path);
            if (withPath)
                rows.appendWordsWithPath("Word9");
            else
                rows.appendWords("Word9");
        }
        QCOMPARE(model.rowText(0), expected);
        QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), expected);
    }

    // With room for only one path, the second file's path must still come back with its row, and
    // not the first file's path.
    void pathIndexesRunningOutStillGiveTheRightRows()
    {
        ResultsStore::Limits limits = smallBlocks();
        limits.maxPaths = 1;
        ResultsModel model(limits);
        for (const QString& path : {QStringLiteral("/one file.xls"), QStringLiteral("/twö.xls")}) {
            ResultsModel::FileRows rows = model.beginFile(path);
            rows.appendWordsWithPath("w");
        }
        QCOMPARE(model.rowText(0), QStringLiteral("/one file.xls w"));
        QCOMPARE(model.rowText(1), QStringLiteral("/twö.xls w"));
    }

    // Rows are checkable and start unticked. A tick set through setData emits one dataChanged,
    // while a text edit through EditRole is refused.
    void checkMarks()
    {
        ResultsModel model(smallBlocks());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        {
            ResultsModel::FileRows rows = model.beginFile(QStringLiteral("/f"));
            for (const char* word : {"a", "bb", "ccc", "dddd"})
                rows.appendWords(word);
        }
        const QModelIndex second = model.index(1, 0);
        QVERIFY(model.flags(second).testFlag(Qt::ItemIsUserCheckable));
        QCOMPARE(model.data(second, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!model.anyChecked());

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setData(second, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.data(second, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(model.isChecked(1));
        QVERIFY(model.anyChecked());
        QVERIFY(!model.setData(second, QStringLiteral("x"), Qt::EditRole));

        // The mark travels with its row when rows before it go, and goes with its row.
        model.removeRow(0);
        QVERIFY(model.isChecked(0));
        QCOMPARE(model.rowText(0), QStringLiteral("bb"));
        model.removeRow(0);
        QVERIFY(!model.anyChecked());
    }

    // Twenty path rows over seven blocks, with each removal mirrored in expected so the remaining
    // order can be compared. After 10 and 0 go, 18 rows remain, so 17 is the last. The three
    // removals at 5 then take the rows that keep sliding into that place.
    void removingInTheMiddleOfManyBlocks()
    {
        ResultsModel model(smallBlocks());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList expected;
        {
            ResultsModel::FileRows rows = model.beginFile(QStringLiteral("/p q.xls"));
            for (int i = 0; i < 20; ++i) {
                const std::string word = std::string("w").append(std::to_string(i));
                rows.appendWordsWithPath(word);
                expected << QStringLiteral("/p q.xls ") + QString::fromStdString(word);
            }
        }
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        for (const int row : {10, 0, 17, 5, 5, 5}) {
            QVERIFY(model.removeRow(row));
            expected.removeAt(row);
        }
        QCOMPARE(removed.count(), 6);
        // A row at the count, or a negative row, is refused.
        QVERIFY(!model.removeRow(model.rowCount()));
        QVERIFY(!model.removeRow(-1));
        QCOMPARE(model.rowCount(), int(expected.size()));
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(model.rowText(i), expected.at(i));
    }

    // The header set before the clear survives it. The clear comes as a single modelReset and also
    // drops the ticks.
    void clearIsOneResetAndKeepsTheHeader()
    {
        ResultsModel model(smallBlocks());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
        model.setHeaderText(QStringLiteral("Results"));
        QCOMPARE(header.count(), 1);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Results"));

        ResultsModel::FileRows rows = model.beginFile(QStringLiteral("/old.xls"));
        rows.appendWordsWithPath("x");
        rows.commitFile();
        model.setChecked(0, true);

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.clear();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.anyChecked());
        QCOMPARE(model.headerText(), QStringLiteral("Results"));

        // A later file after the clear starts at row 0; the open batch stores its path again.
        rows.appendWordsWithPath("y");
        rows.commitFile();
        ResultsModel::FileRows next = model.beginFile(QStringLiteral("/new.xls"));
        next.appendWordsWithPath("z");
        next.commitFile();
        // The batch opened before the clear still gives its own path, "/old.xls", and its row
        // lands at row 0.
        QCOMPARE(model.rowText(0), QStringLiteral("/old.xls y"));
        QCOMPARE(model.rowText(1), QStringLiteral("/new.xls z"));
    }

    // Rows outside the list throw Failure, and an appended but uncommitted row counts as outside.
    // Data on an index the model cannot give comes back as an invalid QVariant.
    void rowsOutsideTheListFail()
    {
        ResultsModel model;
        ResultsModel::FileRows rows = model.beginFile(QStringLiteral("/f"));
        rows.appendWords("pending");
        // Appended but not committed: not a row yet.
        QVERIFY_THROWS_EXCEPTION(cindervale::Failure, model.rowText(0));
        rows.commitFile();
        QCOMPARE(model.rowText(0), QStringLiteral("pending"));
        QVERIFY_THROWS_EXCEPTION(cindervale::Failure, model.rowText(1));
        QVERIFY_THROWS_EXCEPTION(cindervale::Failure, model.setChecked(-1, true));
        QVERIFY(!model.data(model.index(3, 0)).isValid());
    }
};

// Runs the slots without a GUI application. The moc output is included because the QObject class
// is declared in this source.
QTEST_GUILESS_MAIN(TestResultsModel)
#include "test_model.moc"
