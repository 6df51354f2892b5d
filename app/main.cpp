#include "ErrorReport.h"
#include "FileSystem.h"
#include "Form1.h"
#include "Platform.h"
#include "QtPlatform.h"
#include "ResourceFolder.h"
#include "SettingsStore.h"
#include "StartupArguments.h"
#include "StepRunner.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Where the launch's own reports go: a box once the desktop can show one, standard error before.
class LaunchReporter final : public cindervale::ErrorReporter
{
public:
    cindervale::platform::Platform* platform = nullptr;

    void showReport(const std::string& text) override
    {
        if (platform != nullptr) {
            platform->messageBox(QString::fromUtf8(text), cindervale::platform::kStyleWarning,
                                 QStringLiteral("Application Error"));
            return;
        }
        std::fprintf(stderr, "%s\n", text.c_str());
    }
};

} // namespace

// Every failure of the launch is reported here, as a step of main, and never leaves it: without
// an application object or a window the program ends with status 1, otherwise it goes on.
int main(int argc, char* argv[])
{
    using namespace cindervale;
    try {
        // --help and --version answer before Qt is started, so they need no display.
        QStringList rawArguments;
        for (int i = 1; i < argc; ++i)
            rawArguments << QString::fromLocal8Bit(argv[i]);
        const StartupArguments early = ParseStartupArguments(rawArguments, QDir());
        if (early.kind == StartupArguments::Help || early.kind == StartupArguments::Version) {
            const QString text = early.kind == StartupArguments::Help ? HelpText() : VersionText();
            std::fputs(text.toLocal8Bit().constData(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 2;
        }
        LaunchReporter reporter;
        StepRunner run(reporter, "in Vantrove2021/08/31.Main.main ");
        std::optional<QApplication> application;
        if (!run.step(100, [&] { application.emplace(argc, argv); }))
            return 1;
        // What is left once Qt has taken its own options.
        const StartupArguments arguments =
            ParseStartupArguments(QCoreApplication::arguments().mid(1), QDir::current());
        if (arguments.kind == StartupArguments::Usage) {
            std::fprintf(stderr, "cindervale: %s\n%s", arguments.message.toLocal8Bit().constData(),
                         UsageHint().toLocal8Bit().constData());
            return 2;
        }
        platform::QtPlatform platform;
        reporter.platform = &platform;
        std::optional<SettingsStore> settings;
        std::unique_ptr<Form1> form;
        const bool made = run.step(102, [&] {
            settings.emplace();
            // Installed, the program reads its files from the data folder; in the build, beside itself.
            const std::string resources =
                ResourceFolder(platform::ProgramFolder(), CINDERVALE_DATA_FROM_PROGRAM);
            form = std::make_unique<Form1>(platform, *settings,
                                           QFile::decodeName(QByteArray::fromStdString(resources)));
        });
        if (!made)
            return 1;
        bool keepRunning = true;
        run.step(104, [&] { keepRunning = form->Form_Load(); });
        if (!keepRunning)
            return 0;
        if (!arguments.files.isEmpty())
            form->addStartupFiles(arguments.files);
        run.step(106, [&] { form->show(); });
        int status = 1;
        run.step(108, [&] { status = application->exec(); });
        return status;
    } catch (...) {
        // Even the report failed: nothing is left to show one with.
        return 1;
    }
}
