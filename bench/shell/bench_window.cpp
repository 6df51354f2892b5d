// Builds the main window on the offscreen platform, lists the given files, clicks "Start
// Recovering" and prints one line of key=value pairs: the run's time, the rows, the process's peak
// resident memory and the words' characters; then how long scrolling to the last row and removing
// a row in the middle take.
#include "FakePlatform.h"
#include "FileListModel.h"
#include "Form1.h"
#include "ReportView.h"
#include "ResultsModel.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QStringList files;
    bool showFileName = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QStringLiteral("--show-filename"))
            showFileName = true;
        else
            files << argument;
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: cindervale-bench-window FILE... [--show-filename]\n");
        return 2;
    }
    QTemporaryDir config;
    QTemporaryDir program;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    cindervale::platform::FakePlatform platform;
    cindervale::SettingsStore settings;
    cindervale::Form1 form(platform, settings, program.path());
    form.Form_Load();
    form.show();
    QCoreApplication::processEvents();
    // The window's parts as the user reaches them: by their object names, the lists through their views.
    auto* const fileView = form.findChild<cindervale::ReportView*>(QStringLiteral("ListView1"));
    auto* const resultsView = form.findChild<cindervale::ReportView*>(QStringLiteral("ListView2"));
    auto* const check14 = form.findChild<QCheckBox*>(QStringLiteral("Check14"));
    if (fileView == nullptr || resultsView == nullptr || check14 == nullptr) {
        std::fprintf(stderr, "the window lacks a list or the file name option\n");
        return 1;
    }
    dynamic_cast<cindervale::filelist::FileListModel&>(*fileView->model()).appendMany(files);
    check14->setChecked(showFileName);

    QElapsedTimer timer;
    timer.start();
    form.findChild<QPushButton*>(QStringLiteral("PushButton13"))->click();
    const double seconds = timer.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents();

    auto& results = dynamic_cast<cindervale::results::ResultsModel&>(*resultsView->model());
    const qint64 rows = results.rowCount();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f rows=%lld peak_rss_bytes=%lld word_bytes=%llu store_bytes=%llu reports=%lld\n",
                seconds, static_cast<long long>(rows), static_cast<long long>(usage.ru_maxrss) * 1024,
                static_cast<unsigned long long>(results.wordBytes()),
                static_cast<unsigned long long>(results.memoryBytes()),
                static_cast<long long>(platform.messages.size()));
    if (rows > 2) {
        timer.restart();
        resultsView->scrollTo(results.index(int(rows - 1)));
        resultsView->repaint();
        const double scroll = timer.nsecsElapsed() / 1e9;
        timer.restart();
        results.removeRow(int(rows / 2));
        resultsView->repaint();
        const double remove = timer.nsecsElapsed() / 1e9;
        std::printf("scroll_to_last_seconds=%.6f remove_middle_seconds=%.6f\n", scroll, remove);
    }
    return 0;
}
