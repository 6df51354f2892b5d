// Fills the results list with 16 million generated words, with and without the file's path,
// prints what the store costs per row beyond the words' characters, times both saves against cp
// copying a file of the same bytes, and times building the clipboard text of every row.
//
//   cindervale-bench-save [rows] [work folder] [repeats]
//
// Each timed save and each timed cp starts after a sync, so neither pays for the other's
// write-back; the best and the median of the repeats are printed, and the ratio of the best
// save to the best cp is the one held to the bar.

#include "ClipboardCopy.h"
#include "CommonDialog.h"
#include "ErrorReport.h"
#include "EventPacer.h"
#include "FakePlatform.h"
#include "ResultsModel.h"
#include "ResultsOutput.h"
#include "ResultsTable.h"
#include "SaveFileOutput.h"
#include "WindowPointer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using cindervale::results::ResultsModel;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class SilentReporter final : public cindervale::ErrorReporter
{
public:
    int reports = 0;
    void showReport(const std::string& text) override
    {
        ++reports;
        std::fprintf(stderr, "report: %s\n", text.c_str());
    }
};

class Pointer final : public cindervale::platform::WindowPointer
{
public:
    int value = 0;
    int pointerValue() const override { return value; }
    void setPointerValue(int newValue) override { value = newValue; }
};

// Words as the sieve leaves them: letters and digits, 1 to 14 characters, 7.5 on average.
class WordGenerator
{
public:
    std::string_view next()
    {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        const std::size_t length = 1 + step() % 14;
        for (std::size_t i = 0; i < length; ++i)
            m_word[i] = kAlphabet[step() % 62];
        return {m_word, length};
    }

private:
    std::uint32_t step()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(m_state >> 33);
    }
    std::uint64_t m_state = 20210831;
    char m_word[16] = {};
};

void Fill(ResultsModel& model, std::int64_t rows, bool withPath)
{
    WordGenerator words;
    constexpr std::int64_t kWordsPerFile = 10000;
    for (std::int64_t done = 0, file = 0; done < rows; ++file) {
        const QString path =
            QStringLiteral("/home/ada/Documents/Recovered Workbooks/quarterly report %1.xlsx")
                .arg(file, 5, 10, QLatin1Char('0'));
        // A file's words go in as "Start Recovering" puts them in: its recovered text in one go.
        std::string text;
        const std::int64_t end = std::min(rows, done + kWordsPerFile);
        for (; done < end; ++done) {
            if (!text.empty())
                text += ' ';
            text += words.next();
        }
        ResultsModel::FileRows batch = model.beginFile(path);
        if (withPath)
            batch.appendWordsWithPath(text);
        else
            batch.appendWords(text);
        batch.commitFile();
    }
}

double RunProgram(const QString& program, const QStringList& arguments)
{
    const Clock::time_point start = Clock::now();
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    const double seconds = SecondsSince(start);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return seconds;
}

// Writes back every dirty page, so the next timed operation starts from a clean page cache.
void Settle()
{
    RunProgram(QStringLiteral("sync"), {});
}

// cp of the source into a new file (the save too writes a new file).
double TimeCp(const QString& source, const QString& target)
{
    QFile::remove(target);
    Settle();
    const double seconds = RunProgram(QStringLiteral("cp"), {source, target});
    QFile::remove(target);
    return seconds;
}

// The best and the median of a few timings.
struct Timings
{
    std::vector<double> seconds;
    double best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double median() const
    {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// The save's own output, with the time spent in write calls (on the writer thread, alongside
// the turning of rows into bytes) and in the commit (close and rename) kept apart.
class TimedOutput final : public cindervale::results::OutputFile
{
public:
    TimedOutput(std::unique_ptr<cindervale::results::OutputFile> inner, double& writing, double& committing)
        : m_inner(std::move(inner)), m_writing(writing), m_committing(committing)
    {}
    void write(const char* data, std::size_t size) override
    {
        const Clock::time_point start = Clock::now();
        m_inner->write(data, size);
        m_writing += SecondsSince(start);
    }
    void commit() override
    {
        const Clock::time_point start = Clock::now();
        m_inner->commit();
        m_committing += SecondsSince(start);
    }

private:
    std::unique_ptr<cindervale::results::OutputFile> m_inner;
    double& m_writing;
    double& m_committing;
};

// Takes the bytes and keeps nothing: what the save costs without the file system.
class NullOutput final : public cindervale::results::OutputFile
{
public:
    void write(const char*, std::size_t) override {}
    void commit() override {}
};

struct SaveTiming
{
    double formatting = 1e9;
    Timings save;
    double writing = 0;
    double committing = 0;
    Timings cp;
    qint64 bytes = 0;
};

SaveTiming TimeSave(ResultsModel& model, bool comma, const QTemporaryDir& dir, int repeats)
{
    cindervale::platform::FakePlatform platform;
    SilentReporter reporter;
    Pointer pointer;
    cindervale::platform::CommonDialog dialog;
    cindervale::results::ResultsOutput output(
        model, {platform, reporter, pointer, dialog, nullptr, [] { return QStringLiteral("Cindervale"); }});
    const QString target =
        dir.filePath(comma ? QStringLiteral("results.csv") : QStringLiteral("results.txt"));
    const QString copy = target + QStringLiteral(".cp");
    SaveTiming timing;
    double writing = 0;
    double committing = 0;
    output.setOutputFileOpener([&](const QString& path) {
        return std::make_unique<TimedOutput>(cindervale::results::SaveFileOutput::open(path), writing,
                                             committing);
    });
    for (int i = 0; i < repeats; ++i) {
        QFile::remove(target);
        Settle();
        platform.saveAnswers.push_back(target);
        writing = committing = 0;
        const Clock::time_point start = Clock::now();
        comma ? output.saveAsCommaDelimited() : output.saveAsText();
        const double seconds = SecondsSince(start);
        if (timing.save.seconds.empty() || seconds < timing.save.best()) {
            timing.writing = writing;
            timing.committing = committing;
        }
        timing.save.seconds.push_back(seconds);
        // cp copies the very bytes just saved, into a new file, as the save wrote a new file.
        timing.cp.seconds.push_back(TimeCp(target, copy));
    }
    timing.bytes = QFileInfo(target).size();
    output.setOutputFileOpener([](const QString&) { return std::make_unique<NullOutput>(); });
    for (int i = 0; i < repeats; ++i) {
        QFile::remove(target);
        platform.saveAnswers.push_back(target);
        const Clock::time_point start = Clock::now();
        comma ? output.saveAsCommaDelimited() : output.saveAsText();
        timing.formatting = std::min(timing.formatting, SecondsSince(start));
    }
    QFile::remove(target);
    QFile::remove(copy);
    if (reporter.reports != 0)
        std::fprintf(stderr, "the save reported failures\n");
    return timing;
}

void Run(std::int64_t rows, bool withPath, const QTemporaryDir& dir, int repeats)
{
    std::printf("\n== %lld rows, %s ==\n", static_cast<long long>(rows),
                withPath ? "path shown" : "word alone");
    ResultsModel model;
    const Clock::time_point fillStart = Clock::now();
    Fill(model, rows, withPath);
    std::printf("fill:                      %8.3f s\n", SecondsSince(fillStart));
    const double overhead = double(model.memoryBytes() - model.wordBytes()) / double(model.rowCount());
    std::printf("store:                     %8.1f MiB, words %.1f MiB, %.2f bytes per row beyond the words\n",
                double(model.memoryBytes()) / 1048576.0, double(model.wordBytes()) / 1048576.0, overhead);

    for (const bool comma : {false, true}) {
        const SaveTiming timing = TimeSave(model, comma, dir, repeats);
        std::printf("%-26s %8.3f s  median %.3f s  (%.1f MiB: rows to bytes alone %.3f s; in the best save, "
                    "write calls %.3f s alongside, commit %.3f s)\n",
                    comma ? "save comma-delimited:" : "save text:", timing.save.best(), timing.save.median(),
                    double(timing.bytes) / 1048576.0, timing.formatting, timing.writing, timing.committing);
        std::printf("%-26s %8.3f s  median %.3f s  ratio %.2f (bar 2.00), medians %.2f\n",
                    "  cp of the same bytes:", timing.cp.best(), timing.cp.median(),
                    timing.save.best() / timing.cp.best(), timing.save.median() / timing.cp.median());
    }

    cindervale::platform::FakePlatform platform;
    cindervale::platform::EventPacer pacer(platform);
    const Clock::time_point copyStart = Clock::now();
    const QString text =
        cindervale::results::ListClipboardText(cindervale::results::ResultsTable(model), pacer);
    std::printf("clipboard text, all rows:  %8.3f s  (%.1f M characters)\n", SecondsSince(copyStart),
                double(text.size()) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 16'000'000;
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-save-XXXXXX")
                               : QString());
    if (!dir.isValid()) {
        std::fprintf(stderr, "no work folder\n");
        return 1;
    }
    Run(rows, false, dir, repeats);
    Run(rows, true, dir, repeats);
    return 0;
}
