/*
 * Qt Test suite for FileListModel, a one-column list of path texts. init and cleanup give each
 * test a fresh model watched by QAbstractItemModelTester, which fails the test on inconsistent
 * model signals. The tests check appending with duplicates, bulk appending as a single insertion,
 * row removal, clearing as a single reset and swapping two rows. Out-of-range indexes give false
 * or an empty QString.
 */
#include "FileListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using cindervale::filelist::FileListModel;

class FileListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_model = std::make_unique<FileListModel>();
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    void cleanup()
    {
        // The tester was given the model's pointer, so it is destroyed before the model.
        m_tester.reset();
        m_model.reset();
    }

    void headerNamesTheColumn()
    {
        QCOMPARE(m_model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Excel File(s)"));
    }

    void appendsAtTheEndAndKeepsDuplicates()
    {
        m_model->append("/data/b.xls");
        m_model->append("/data/a.xls");
        m_model->append("/data/b.xls");
        QCOMPARE(m_model->rows(), (QStringList{"/data/b.xls", "/data/a.xls", "/data/b.xls"}));
        QCOMPARE(m_model->rowText(1), QStringLiteral("/data/a.xls"));
        QCOMPARE(m_model->data(m_model->index(2)).toString(), QStringLiteral("/data/b.xls"));
        // Out-of-range rows, past the end or negative, give an empty QString.
        QCOMPARE(m_model->rowText(3), QString());
        QCOMPARE(m_model->rowText(-1), QString());
    }

    void appendManyIsOneInsertionInOrder()
    {
        m_model->append("/first");
        QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
        QStringList paths;
        for (int i = 0; i < 10000; ++i)
            paths.append(QStringLiteral("/data/f%1.xls").arg(9999 - i));
        m_model->appendMany(paths);
        QCOMPARE(inserted.size(), 1);
        // rowsInserted carries parent, first and last, so one signal covers rows 1 to 10000 after
        // the row for /first.
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 10000);
        QCOMPARE(m_model->rowCount(), 10001);
        QCOMPARE(m_model->rows().mid(1), paths);

        // An empty list emits no insertion.
        m_model->appendMany(QStringList());
        QCOMPARE(inserted.size(), 1);

        // The std::string bytes are read as UTF-8, as row 10001 shows.
        m_model->appendMany(std::vector<std::string>{"/d/\xC3\xA9t\xC3\xA9.xls", "/d/b"});
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(m_model->rowText(10001), QStringLiteral("/d/été.xls"));
    }

    void removeRowMovesTheRestUp()
    {
        m_model->appendMany(QStringList{"a", "b", "c"});
        QVERIFY(m_model->removeRow(1));
        QCOMPARE(m_model->rows(), (QStringList{"a", "c"}));
        QVERIFY(!m_model->removeRow(2));
        QVERIFY(!m_model->removeRow(-1));
        QVERIFY(m_model->removeRow(0));
        QVERIFY(m_model->removeRow(0));
        QVERIFY(!m_model->removeRow(0)); // an empty list: nothing happens
        QCOMPARE(m_model->rowCount(), 0);
    }

    void clearIsOneReset()
    {
        m_model->appendMany(QStringList{"a", "b"});
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
        m_model->clear();
        QCOMPARE(reset.size(), 1);
        // Clearing emits a model reset, not row removals.
        QCOMPARE(removed.size(), 0);
        QCOMPARE(m_model->rowCount(), 0);
        m_model->clear();
        QCOMPARE(m_model->rowCount(), 0);
    }

    void exchangeSwapsTwoRowsOnly()
    {
        m_model->appendMany(QStringList{"one", "two", "three", "four"});
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(m_model->exchange(0, 2));
        QCOMPARE(m_model->rows(), (QStringList{"three", "two", "one", "four"}));
        // Each of the two swapped rows gets its own dataChanged, and row 1 is untouched.
        QCOMPARE(changed.size(), 2);
        // Index 4 is one past the last row, and a refused swap leaves the order as it was.
        QVERIFY(!m_model->exchange(0, 4));
        QVERIFY(!m_model->exchange(-1, 0));
        QCOMPARE(m_model->rows(), (QStringList{"three", "two", "one", "four"}));
    }

private:
    std::unique_ptr<FileListModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// Runs the slots without a GUI application. The moc include is needed because Q_OBJECT is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(FileListModelTest)
#include "test_file_list_model.moc"
