/*
 * Tests how the results list becomes clipboard text and how that text is placed on the clipboard,
 * using the fake platform so clipboard failures and event passes can be scripted.
 * ListClipboardText is checked against a small table of any width and against the real
 * ResultsTable. The clear and set routines are checked against a shared failure count.
 * copyToClipboard is driven through the fixture, which shares one model, fake platform and set of
 * recorders with the output. Some tests hook onProcessEvents to change the list while a copy runs,
 * and check that the copy stops with one report and still shows its closing message.
 */
#include "ClipboardCopy.h"
#include "CommonDialog.h"
#include "ErrorReport.h"
#include "EventPacer.h"
#include "FakePlatform.h"
#include "OutputTestParts.h"
#include "RecordingPointer.h"
#include "RecordingReporter.h"
#include "ResultsModel.h"
#include "ResultsOutput.h"
#include "ResultsTable.h"
#include "WindowPointer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cindervale::results {
namespace {

using platform::FakePlatform;
using testing::RecordingPointer;
using testing::RecordingReporter;

// A list of any number of columns, for the alignment rules the results list never needs.
class GridTable final : public ReportTable
{
public:
    // One row of the test table: its cell texts, one per column, and whether it is ticked.
    struct GridRow
    {
        std::vector<QString> cells;
        bool checked = false;
    };
    GridTable(int columns, std::vector<GridRow> rows) : m_columns(columns), m_rows(std::move(rows)) {}

    int columnCount() const override { return m_columns; }
    // The row count is the number of rows given to the constructor; columns come only from the
    // columns argument.
    qsizetype rowCount() const override { return static_cast<qsizetype>(m_rows.size()); }
    QString cellText(qsizetype row, int column) const override
    {
        // Both indexes go through at(), so a cell outside the table throws std::out_of_range
        // instead of reading past the vectors.
        return m_rows.at(static_cast<std::size_t>(row)).cells.at(static_cast<std::size_t>(column));
    }
    bool isChecked(qsizetype row) const override { return m_rows.at(static_cast<std::size_t>(row)).checked; }

private:
    int m_columns;
    std::vector<GridRow> m_rows;
};

// Column widths come from every row, ticked or not. In the first case only the ticked row is
// copied, yet "ab" is padded to four, the length of the unticked "abcd". A tab follows each padded
// cell. Trailing spaces are cut from the row but the tabs stay. Lengths count characters, so "é"
// takes one place and gets two spaces to reach the three of "abc".
TEST(ListClipboardText, LinesUpColumnsAndTrimsEachRow)
{
    struct Case
    {
        const char* name;
        int columns;
        std::vector<GridTable::GridRow> rows;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"two columns, one ticked row", 2, {{{"ab", "x"}, true}, {{"abcd", "y"}, false}}, "ab  \tx\r\n"},
        {"three columns",
         3,
         {{{"a", "bbb", "c"}, true}, {{"aaa", "b", "cc"}, true}},
         "a  \tbbb\tc\r\naaa\tb  \tcc\r\n"},
        {"trailing blanks go", 1, {{{"word  "}, true}, {{"a b "}, true}}, "word\r\na b\r\n"},
        {"an empty last cell keeps the tab before it",
         2,
         {{{"ab", ""}, true}, {{"abcd", "  "}, true}},
         "ab  \t\r\nabcd\t\r\n"},
        {"a row of blanks is an empty line", 1, {{{"   "}, true}, {{"x"}, true}}, "\r\nx\r\n"},
        {"nothing ticked: every row", 1, {{{"a"}, false}, {{"bb"}, false}}, "a\r\nbb\r\n"},
        {"a ticked row alone", 1, {{{"a"}, false}, {{"bb"}, true}}, "bb\r\n"},
        {"non-ASCII lengths count characters",
         2,
         {{{"é", "1"}, true}, {{"abc", "2"}, true}},
         "é  \t1\r\nabc\t2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        // A fresh fake platform and pacer for each case keep the cases apart.
        platform::EventPacer pacer(platform);
        EXPECT_EQ(ListClipboardText(GridTable(c.columns, c.rows), pacer).toStdString(),
                  c.expected.toStdString());
    }
}

// Each routine tries up to a thousand times. With 1500 failures the clear spends all 1000 attempts
// failing, which leaves 500 for the set; the set succeeds on its 501st attempt. With 2500 failures
// both run out, the set reports false and "old" stays.
TEST(ClipboardRoutines, RetryUpToAThousandTimes)
{
    struct Case
    {
        int failures;
        int clearAttempts;
        int setAttempts;
        bool placed;
    };
    // Clear and set share the fake's count of failing attempts.
    for (const Case& c : std::vector<Case>{{0, 1, 1, true},
                                           {5, 6, 1, true},
                                           {999, 1000, 1, true},
                                           {1500, 1000, 501, true},
                                           {2500, 1000, 1000, false}}) {
        SCOPED_TRACE(c.failures);
        FakePlatform platform;
        platform.clipboardText = QStringLiteral("old");
        platform.clipboardFailures = c.failures;
        ClipboardClear(platform);
        EXPECT_EQ(ClipboardSetText(platform, QStringLiteral("new"), 0), c.placed);
        EXPECT_EQ(platform.clearAttempts, c.clearAttempts);
        EXPECT_EQ(platform.setAttempts, c.setAttempts);
        EXPECT_EQ(platform.clipboardText, c.placed ? QStringLiteral("new") : QStringLiteral("old"));
    }
}

// Fixture for copyToClipboard on the shared parts. Rows all come from one file "/f" and are added
// one word per call, so each word is one row.
class CopyTest : public ::testing::Test, protected OutputTestParts
{
protected:
    void addRows(std::initializer_list<const char*> words)
    {
        ResultsModel::FileRows rows = m_model.beginFile(QStringLiteral("/f"));
        for (const char* word : words)
            rows.appendWords(word);
    }

    // Every copy ends with exactly this one ok-style message, even an empty or failed copy, titled
    // by the parts' title callback.
    void expectOnlyTheHint()
    {
        ASSERT_EQ(m_platform.messages.size(), 1);
        EXPECT_EQ(m_platform.messages[0].text,
                  QStringLiteral("Results have been copied to the clipboard.\r\rClick a text area where you "
                                 "normally type and press Ctrl+V to paste the clipboard."));
        EXPECT_EQ(m_platform.messages[0].style, platform::kStyleOk);
        EXPECT_EQ(m_platform.messages[0].title, QStringLiteral("Cindervale"));
    }
};

// With rows 1 and 2 ticked, only they are copied. A one-column list gets no padding, and each row
// ends in CRLF.
TEST_F(CopyTest, TickedRowsOnly)
{
    addRows({"a", "bb", "ccc"});
    m_model.setChecked(1, true);
    m_model.setChecked(2, true);
    m_output.copyToClipboard();
    EXPECT_EQ(m_platform.clipboardText, QStringLiteral("bb\r\nccc\r\n"));
    expectOnlyTheHint();
    // A copy that succeeds files no report.
    EXPECT_TRUE(m_reporter.reports.empty());
}

// With nothing ticked, every row is copied, across files. A path row reads as the path, a space
// and its word, with the spaces, comma and accents kept as they are.
TEST_F(CopyTest, NoRowTickedCopiesEveryRow)
{
    addRows({"a", "bb", "ccc"});
    {
        ResultsModel::FileRows rows = m_model.beginFile(QStringLiteral("/My Files/Résumé, 2.xls"));
        rows.appendWordsWithPath("dd");
    }
    m_output.copyToClipboard();
    EXPECT_EQ(m_platform.clipboardText, QStringLiteral("a\r\nbb\r\nccc\r\n/My Files/Résumé, 2.xls dd\r\n"));
    expectOnlyTheHint();
}

// An empty list makes no clear or set attempt, so the text already on the clipboard stays there,
// yet the hint is still shown.
TEST_F(CopyTest, AnEmptyListLeavesTheClipboardAlone)
{
    m_platform.clipboardText = QStringLiteral("someone else's");
    m_platform.clipboardHasText = true;
    m_output.copyToClipboard();
    EXPECT_EQ(m_platform.clipboardText, QStringLiteral("someone else's"));
    EXPECT_EQ(m_platform.clearAttempts, 0);
    EXPECT_EQ(m_platform.setAttempts, 0);
    expectOnlyTheHint();
}

// 5000 failures outlast both routines: 1000 clear attempts and 1000 set attempts. The clipboard
// keeps "held", and a clipboard that stays busy files no report.
TEST_F(CopyTest, ABusyClipboardStillShowsTheHint)
{
    addRows({"a"});
    m_platform.clipboardText = QStringLiteral("held");
    m_platform.clipboardFailures = 5000;
    m_output.copyToClipboard();
    EXPECT_EQ(m_platform.clearAttempts, 1000);
    EXPECT_EQ(m_platform.setAttempts, 1000);
    EXPECT_EQ(m_platform.clipboardText, QStringLiteral("held"));
    EXPECT_TRUE(m_reporter.reports.empty());
    expectOnlyTheHint();
}

TEST_F(CopyTest, RowsClearedDuringTheCopyAreReported)
{
    // The copy lets the window work; "Clear Results" may empty the list under it.
    addRows({"a", "bb", "ccc"});
    m_platform.clipboardText = QStringLiteral("held");
    m_output.setEventsOnEveryItem(true);
    int passes = 0;
    // Events are processed on every item. On the second pass the whole list is cleared, so a later
    // read of a row finds nothing.
    m_platform.onProcessEvents = [&] {
        if (++passes == 2)
            m_output.clearResults();
    };
    m_output.copyToClipboard();
    // The failed read becomes one report and the copy stops before any set attempt, so the
    // clipboard keeps "held".
    ASSERT_EQ(m_reporter.reports.size(), 1u);
    EXPECT_EQ(m_reporter.reports[0],
              ErrorReportText("Index out of bounds", "in Vantrove2021/08/31.Form1.PushButton2_Click ", 106));
    EXPECT_EQ(m_platform.clipboardText, QStringLiteral("held"));
    EXPECT_EQ(m_platform.setAttempts, 0);
    expectOnlyTheHint();
}

TEST_F(CopyTest, ARowRemovedDuringTheCopyEndsItWithAReport)
{
    addRows({"a", "bb", "ccc", "dddd"});
    m_output.setEventsOnEveryItem(true);
    int passes = 0;
    // Passes: row 0, its cell, row 1 ...; before row 1 is read, row 0 goes and "ccc" moves up.
    m_platform.onProcessEvents = [&] {
        if (++passes == 3)
            m_output.removeRow(0);
    };
    m_output.copyToClipboard();
    // The row count was taken before the loop, so the last read finds no row: one report.
    EXPECT_EQ(m_reporter.reports.size(), 1u);
    EXPECT_EQ(m_platform.setAttempts, 0);
    // Only the one row went, so three rows remain.
    EXPECT_EQ(m_model.rowCount(), 3);
    expectOnlyTheHint();
}

// Twenty thousand rows, every third one with its path, are all copied because none is ticked. The
// expected text is built in the same loop that adds the rows.
TEST(ResultsTable, CopiesAllRowsOfALargeList)
{
    ResultsModel model;
    std::string expected;
    {
        ResultsModel::FileRows rows = model.beginFile(QStringLiteral("/p"));
        for (int i = 0; i < 20000; ++i) {
            const std::string word = std::string("w").append(std::to_string(i));
            if (i % 3 == 0) {
                rows.appendWordsWithPath(word);
                expected += "/p " + word + "\r\n";
            } else {
                rows.appendWords(word);
                expected += word + "\r\n";
            }
        }
    }
    FakePlatform platform;
    platform::EventPacer pacer(platform);
    EXPECT_EQ(ListClipboardText(ResultsTable(model), pacer).toStdString(), expected);
}

} // namespace
} // namespace cindervale::results
