/*
 * Tests saving the results list as text or comma-delimited through the output's two save handlers.
 * A fake platform scripts the save dialog and the yes/no answers, and the files themselves are
 * real, in a temporary folder. A save asks for a name, asks before replacing an existing file, and
 * shows the hourglass while writing. After writing it sets the arrow for text or the default
 * pointer for comma-delimited. Failures give exactly one report carrying the failing handler's
 * location; they come from an unopenable target, a disk that fills, a file size limit, or a folder
 * removed under the save. Where a file was there before, it is left as it was. Other tests check
 * that clicks processed during a save are ignored, and cover clearing and removing rows.
 */
#include "CommonDialog.h"
#include "ErrorReport.h"
#include "FakePlatform.h"
#include "OutputTestParts.h"
#include "RecordingPointer.h"
#include "RecordingReporter.h"
#include "ResultsModel.h"
#include "ResultsOutput.h"
#include "SaveFileOutput.h"
#include "WindowPointer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace cindervale::results {
namespace {

using platform::FakePlatform;
using testing::RecordingPointer;
using testing::RecordingReporter;

// Writes through the real output but fails, as a full disk would, once limit bytes are out.
class FillingOutput final : public OutputFile
{
public:
    // limit is the number of bytes still allowed through; it counts down with each write.
    FillingOutput(std::unique_ptr<OutputFile> inner, std::size_t limit)
        : m_inner(std::move(inner)), m_left(limit)
    {}
    void write(const char* data, std::size_t size) override
    {
        // A write that does not fit throws before any of its bytes are passed on, so the inner
        // file never receives part of a piece.
        if (size > m_left)
            throw MakeFailure(kDiskFull);
        m_left -= size;
        m_inner->write(data, size);
    }
    // Commit is forwarded unchanged; only writes are limited.
    void commit() override { m_inner->commit(); }

private:
    std::unique_ptr<OutputFile> m_inner;
    std::size_t m_left;
};

// Locations the reports carry for the text save and for the comma-delimited save.
const char* const kTextLocation = "in Vantrove2021/08/31.Form1.PushButton6_Click ";
const char* const kCommaLocation = "in Vantrove2021/08/31.Form1.PushButton12_Click ";

class SaveTest : public ::testing::Test, protected OutputTestParts
{
protected:
    // Each test starts from an empty opener; the tests that need a failing file install their own.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_output.setOutputFileOpener({});
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The file's words go in as one recovered text, as "Start Recovering" puts them in, so the
    // saves meet them as one run.
    void addFile(const QString& filePath, std::initializer_list<const char*> words, bool withPath = false)
    {
        // The words are joined with single spaces into one text, which the model splits into one
        // row per word: {"alpha", "beta"} gives two rows.
        std::string text;
        for (const char* word : words)
            text.append(text.empty() ? "" : " ").append(word);
        ResultsModel::FileRows rows = m_model.beginFile(filePath);
        if (withPath)
            rows.appendWordsWithPath(text);
        else
            rows.appendWords(text);
    }

    // Each row is "/data/book.xls wordN", so 200000 or 300000 rows come to several megabytes of
    // output.
    void addManyRows(int count)
    {
        ResultsModel::FileRows rows = m_model.beginFile(QStringLiteral("/data/book.xls"));
        for (int i = 0; i < count; ++i)
            rows.appendWordsWithPath(std::string("word").append(std::to_string(i)));
    }

    // save(true) goes through the comma-delimited handler, save(false) through the text one.
    void save(bool comma) { comma ? m_output.saveAsCommaDelimited() : m_output.saveAsText(); }

    // A file that cannot be opened reads as "<missing>", which matches none of the expected
    // contents.
    static QByteArray contents(const QString& filePath)
    {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("<missing>");
        return file.readAll();
    }

    static void write(const QString& filePath, const QByteArray& bytes)
    {
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Hidden entries are listed too, so a temporary file left behind by a failed save would show
    // up.
    QStringList folderEntries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Each test gets its own temporary folder, which QTemporaryDir removes with the fixture.
    QTemporaryDir m_dir;
};

// One format case: which save to run, whether rows carry the path, the words of the one file, and
// the exact bytes expected.
struct FormatCase
{
    const char* name;
    bool comma;
    bool withPath;
    std::vector<const char*> words;
    QByteArray expected;
};

// Text writes each row followed by CRLF. Comma-delimited writes each row followed by a comma and
// ends the single line with one CRLF. So an empty list gives no bytes as text and a lone CRLF as
// comma-delimited. Path rows are the path in UTF-8, a space and the word.
TEST_F(SaveTest, WritesTheExactFormats)
{
    const QString book = QStringLiteral("/home/me/My Files/a, b/Résumé ü.xls");
    const QByteArray bookUtf8 = book.toUtf8();
    const std::vector<FormatCase> cases = {
        {"text", false, false, {"alpha", "beta"}, "alpha\r\nbeta\r\n"},
        {"comma", true, false, {"alpha", "beta"}, "alpha,beta,\r\n"},
        {"text empty", false, false, {}, ""},
        {"comma empty", true, false, {}, "\r\n"},
        {"text with path", false, true, {"x1", "y"}, bookUtf8 + " x1\r\n" + bookUtf8 + " y\r\n"},
        {"comma with path", true, true, {"x1", "y"}, bookUtf8 + " x1," + bookUtf8 + " y,\r\n"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is cleared between cases so each target holds only its own rows.
        m_model.clear();
        {
            std::string text;
            for (const char* word : c.words)
                text.append(text.empty() ? "" : " ").append(word);
            ResultsModel::FileRows rows = m_model.beginFile(book);
            c.withPath ? rows.appendWordsWithPath(text) : rows.appendWords(text);
        }
        const QString target = path(QString::fromLatin1(c.name) + QStringLiteral(".txt"));
        m_platform.saveAnswers.push_back(target);
        // An earlier name is placed in the dialog to show it is still opened with an empty one.
        m_dialog.fileName = QStringLiteral("/earlier/choice.xls");
        m_pointer.history.clear();
        save(c.comma);

        EXPECT_EQ(contents(target), c.expected);
        EXPECT_TRUE(m_reporter.reports.empty());
        EXPECT_TRUE(m_platform.messages.isEmpty()); // no question for a new file, no message after
        // The hourglass while writing, then the arrow after the text save and the default after
        // the comma-delimited one.
        const std::vector<int> pointers = {platform::kPointerHourglass,
                                           c.comma ? platform::kPointerDefault : platform::kPointerArrow};
        EXPECT_EQ(m_pointer.history, pointers);
        // The last dialog opened is this case's save dialog.
        const FakePlatform::Dialog& dialog = m_platform.dialogs.constLast();
        EXPECT_EQ(dialog.kind, QStringLiteral("save"));
        EXPECT_EQ(dialog.title, QStringLiteral("Save"));
        EXPECT_EQ(dialog.filter, QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*|"));
        EXPECT_EQ(dialog.initial, QString()); // opened on an empty name, whatever it held before
        EXPECT_EQ(m_dialog.flags, 2621953);
        // After the save, the dialog keeps the chosen name.
        EXPECT_EQ(m_dialog.fileName, target);
        EXPECT_FALSE(m_output.saving());
    }
}

// The typed name gets no ".txt" added, and that one file is all that appears in the folder.
TEST_F(SaveTest, ANameWithoutExtensionIsUsedAsTyped)
{
    addFile(QStringLiteral("/f"), {"alpha"});
    m_platform.saveAnswers.push_back(path(QStringLiteral("results")));
    save(false);
    EXPECT_EQ(contents(path(QStringLiteral("results"))), QByteArray("alpha\r\n"));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("results")});
}

TEST_F(SaveTest, RowsOfAnEmptyPathAreSavedAsABlankAndTheirWord)
{
    // The second word is longer than a write buffer, so it goes out in pieces.
    const std::string huge(3u << 20, 'w');
    // An empty path is still followed by its space, so each row starts with a blank before its
    // word.
    addFile(QString(), {"alpha", huge.c_str()}, true);
    for (const bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "comma" : "text");
        const QString target = path(comma ? QStringLiteral("out.csv") : QStringLiteral("out.txt"));
        m_platform.saveAnswers.push_back(target);
        save(comma);
        const QByteArray expected = comma ? QByteArray(" alpha, ") + huge.c_str() + ",\r\n"
                                          : QByteArray(" alpha\r\n ") + huge.c_str() + "\r\n";
        // EXPECT_TRUE on == keeps gtest from printing the 3 MiB contents if they differ.
        EXPECT_TRUE(contents(target) == expected);
    }
    EXPECT_TRUE(m_reporter.reports.empty());
}

// A cancelled dialog ends the save before anything else. The earlier file named in the dialog
// stays, the pointer keeps its custom value without a change, and no message or report appears.
TEST_F(SaveTest, CancelNeverSaves)
{
    addFile(QStringLiteral("/f"), {"alpha"});
    const QString earlier = path(QStringLiteral("earlier.txt"));
    write(earlier, "keep me");
    for (const bool comma : {false, true}) {
        // The dialog still holds an existing file's name from its last use.
        m_dialog.fileName = earlier;
        m_pointer.value = platform::kPointerCustom;
        m_platform.saveAnswers.push_back(std::nullopt);
        save(comma);
        EXPECT_EQ(contents(earlier), QByteArray("keep me"));
        EXPECT_TRUE(m_platform.messages.isEmpty());
        EXPECT_TRUE(m_pointer.history.empty());
        EXPECT_TRUE(m_reporter.reports.empty());
    }
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("earlier.txt")});
}

// Each format is tried twice on a freshly written file. No keeps the old contents and changes no
// pointer; Yes writes the new rows. Each save asks once, so two messages are recorded by the end
// of each pass.
TEST_F(SaveTest, AnExistingFileIsReplacedOnlyAfterYes)
{
    addFile(QStringLiteral("/f"), {"alpha", "beta"});
    const QString target = path(QStringLiteral("out.txt"));
    for (const bool comma : {false, true}) {
        write(target, "old contents");
        m_platform.messages.clear();
        m_pointer.history.clear();

        m_platform.saveAnswers.push_back(target);
        m_platform.answers.push_back(platform::kAnswerNo);
        save(comma);
        EXPECT_EQ(contents(target), QByteArray("old contents"));
        ASSERT_EQ(m_platform.messages.size(), 1);
        EXPECT_EQ(m_platform.messages[0].text,
                  QStringLiteral("Are you sure you wish to overwrite ") + target + QStringLiteral(" ?"));
        EXPECT_EQ(m_platform.messages[0].style, 4);
        EXPECT_EQ(m_platform.messages[0].title, QStringLiteral("Cindervale"));
        EXPECT_TRUE(m_pointer.history.empty());

        m_platform.saveAnswers.push_back(target);
        m_platform.answers.push_back(platform::kAnswerYes);
        save(comma);
        EXPECT_EQ(contents(target), comma ? QByteArray("alpha,beta,\r\n") : QByteArray("alpha\r\nbeta\r\n"));
        EXPECT_EQ(m_platform.messages.size(), 2);
    }
    EXPECT_TRUE(m_reporter.reports.empty());
}

// Three targets cannot be written: one in a folder that does not exist, the temporary folder
// itself, and a named pipe. Each save, text or comma, gives one report naming its cause, still
// passes through the hourglass, and creates neither the missing folder nor a regular file in place
// of the pipe.
TEST_F(SaveTest, ATargetThatCannotBeOpenedGivesOneReport)
{
    addFile(QStringLiteral("/f"), {"alpha", "beta", "gamma"});
    struct Case
    {
        QString target;
        const char* description;
    };
    const std::vector<Case> cases = {
        {path(QStringLiteral("missing folder/out.txt")), "Path not found"},
        {m_dir.path(), "Path/File access error"},                 // a folder
        {path(QStringLiteral("pipe")), "Path/File access error"}, // no regular file: never replaced
    };
    // The pipe is made before the loop, so the third target exists but is not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600), 0);
    for (const Case& c : cases) {
        for (const bool comma : {false, true}) {
            SCOPED_TRACE(c.target.toStdString() + (comma ? " comma" : " text"));
            m_reporter.reports.clear();
            m_pointer.history.clear();
            m_platform.saveAnswers.push_back(c.target);
            m_platform.answers.push_back(platform::kAnswerYes); // the folder "exists"
            save(comma);
            ASSERT_EQ(m_reporter.reports.size(), 1u);
            EXPECT_EQ(m_reporter.reports[0],
                      ErrorReportText(c.description, comma ? kCommaLocation : kTextLocation, 130));
            // The window is not left busy.
            const std::vector<int> pointers = {platform::kPointerHourglass,
                                               comma ? platform::kPointerDefault : platform::kPointerArrow};
            EXPECT_EQ(m_pointer.history, pointers);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing folder"))));
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("pipe"))).isFile()) << "the pipe is still a pipe";
}

// While a save runs, the event hook calls every click handler, and all of them must be ignored.
// Three passes, a row count still at 3, no second file and an unchanged clipboard show that none
// of the handlers ran.
TEST_F(SaveTest, ClicksDuringASaveDoNothing)
{
    addFile(QStringLiteral("/f"), {"alpha", "beta", "gamma"});
    m_model.setChecked(1, true);
    const QString target = path(QStringLiteral("out.txt"));
    const QString second = path(QStringLiteral("second.txt"));
    m_output.setEventsOnEveryItem(true);
    m_platform.clipboardText = QStringLiteral("before");
    for (const bool comma : {false, true}) {
        int passes = 0;
        m_platform.onProcessEvents = [&] {
            ++passes;
            EXPECT_TRUE(m_output.saving());
            m_platform.saveAnswers.push_back(second);
            m_output.saveAsText();
            m_output.saveAsCommaDelimited();
            m_output.clearResults();
            m_output.copyToClipboard();
            m_output.removeRow(0);
            // The queued answer is dropped so that the next save's dialog is not answered with it.
            m_platform.saveAnswers.clear();
        };
        m_platform.saveAnswers.push_back(target);
        m_platform.answers.push_back(platform::kAnswerYes);
        save(comma);
        // The hook is removed so the closing clearResults runs without it.
        m_platform.onProcessEvents = nullptr;
        EXPECT_EQ(passes, 3);
        EXPECT_EQ(m_model.rowCount(), 3);
        EXPECT_EQ(contents(target),
                  comma ? QByteArray("alpha,beta,gamma,\r\n") : QByteArray("alpha\r\nbeta\r\ngamma\r\n"));
        EXPECT_FALSE(QFileInfo::exists(second));
        EXPECT_EQ(m_platform.clipboardText, QStringLiteral("before"));
    }
    EXPECT_TRUE(m_reporter.reports.empty());
    // Once the save is over, the same clicks work again.
    m_output.clearResults();
    EXPECT_EQ(m_model.rowCount(), 0);
}

// The wrapped output refuses writes past 3 MiB, and the save needs several megabytes. The failure
// is reported once, and the target still holds its earlier contents with nothing else in the
// folder. The reports differ by handler in the number they carry.
TEST_F(SaveTest, AFailureMidwayLeavesTheEarlierFileWhole)
{
    addManyRows(300000); // several megabytes, written in pieces
    const QString target = path(QStringLiteral("out.txt"));
    const QByteArray earlier("the earlier results\r\n");
    for (const bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "comma" : "text");
        write(target, earlier);
        m_reporter.reports.clear();
        m_pointer.history.clear();
        // The opener wraps the real save file, so bytes reach the disk until the limit is hit.
        m_output.setOutputFileOpener([](const QString& filePath) {
            return std::make_unique<FillingOutput>(SaveFileOutput::open(filePath), 3u << 20);
        });
        m_platform.saveAnswers.push_back(target);
        m_platform.answers.push_back(platform::kAnswerYes);
        save(comma);

        ASSERT_EQ(m_reporter.reports.size(), 1u);
        // The text save reports the row it was writing; the comma-delimited save the write of its line.
        EXPECT_EQ(m_reporter.reports[0],
                  ErrorReportText("Disk full", comma ? kCommaLocation : kTextLocation, comma ? 140 : 136));
        EXPECT_EQ(contents(target), earlier);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("out.txt")}); // no temporary left
        const std::vector<int> pointers = {platform::kPointerHourglass,
                                           comma ? platform::kPointerDefault : platform::kPointerArrow};
        EXPECT_EQ(m_pointer.history, pointers);
    }
}

TEST_F(SaveTest, ARealFileSizeLimitIsReportedAsAFullDisk)
{
    // The process may not write files beyond 1 MB: the kernel refuses as a full disk would.
    addManyRows(200000);
    const QString target = path(QStringLiteral("out.txt"));
    write(target, "earlier");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that going over the limit fails the write instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = old;
    capped.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    m_platform.saveAnswers.push_back(target);
    m_platform.answers.push_back(platform::kAnswerYes);
    save(false);
    // The limit and the handler are restored before any assertion, since a failed ASSERT returns
    // early and would leave the process capped.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(m_reporter.reports.size(), 1u);
    EXPECT_EQ(m_reporter.reports[0], ErrorReportText("Disk full", kTextLocation, 136));
    EXPECT_EQ(contents(target), QByteArray("earlier"));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("out.txt")});
}

// The event hook deletes the target's folder while the save runs, so the save meets a missing path
// after the dialog has returned. No yes/no answer is queued because the target does not exist
// beforehand.
TEST_F(SaveTest, AFolderRemovedDuringTheSaveIsReported)
{
    addFile(QStringLiteral("/f"), {"alpha", "beta"});
    m_output.setEventsOnEveryItem(true);
    for (const bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "comma" : "text");
        const QString folder = path(QStringLiteral("sub"));
        ASSERT_TRUE(QDir().mkpath(folder));
        m_reporter.reports.clear();
        m_platform.onProcessEvents = [&] { QDir(folder).removeRecursively(); };
        m_platform.saveAnswers.push_back(folder + QStringLiteral("/out.txt"));
        save(comma);
        m_platform.onProcessEvents = nullptr;
        ASSERT_EQ(m_reporter.reports.size(), 1u);
        EXPECT_EQ(
            m_reporter.reports[0],
            ErrorReportText("Path not found", comma ? kCommaLocation : kTextLocation, comma ? 142 : 140));
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_EQ(m_pointer.value, comma ? 0 : 1);
    }
}

// removeRow takes the selected row unless the pointer is the hourglass or nothing is selected;
// with row 1 selected, "b" and then "c" go. Clearing or removing on an empty list does nothing and
// shows no message, and the header text stays "Results".
TEST_F(SaveTest, ClearAndDoubleClickRemoval)
{
    addFile(QStringLiteral("/f"), {"a", "b", "c"});
    struct Case
    {
        int pointer;
        int selected;
        QStringList left;
    };
    const std::vector<Case> cases = {
        {platform::kPointerHourglass, 1, {"a", "b", "c"}}, // busy: nothing
        {platform::kPointerDefault, -1, {"a", "b", "c"}},  // nothing selected
        {platform::kPointerCustom, 1, {"a", "c"}},         // the selected row goes
        {platform::kPointerArrow, 1, {"a"}},
    };
    for (const Case& c : cases) {
        m_pointer.value = c.pointer;
        m_output.removeRow(c.selected);
        QStringList rows;
        for (int i = 0; i < m_model.rowCount(); ++i)
            rows << m_model.rowText(i);
        EXPECT_EQ(rows, c.left);
    }
    m_output.clearResults();
    EXPECT_EQ(m_model.rowCount(), 0);
    m_output.removeRow(0);   // empty list: nothing
    m_output.clearResults(); // empty list: nothing, no message
    EXPECT_TRUE(m_platform.messages.isEmpty());
    EXPECT_TRUE(m_reporter.reports.empty());
    EXPECT_EQ(m_model.headerText(), QStringLiteral("Results"));
}

} // namespace
} // namespace cindervale::results
