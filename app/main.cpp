#include "ErrorReport.h"
#include "FileSystem.h"
#include "Form1.h"
#include "Platform.h"
#include "QtPlatform.h"
#include "SettingsStore.h"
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
        LaunchReporter reporter;
        StepRunner run(reporter, "in Vantrove2021/08/31.Main.main ");
        std::optional<QApplication> application;
        if (!run.step(100, [&] { application.emplace(argc, argv); }))
            return 1;
        platform::QtPlatform platform;
        reporter.platform = &platform;
        std::optional<SettingsStore> settings;
        std::unique_ptr<Form1> form;
        const bool made = run.step(102, [&] {
            settings.emplace();
            form = std::make_unique<Form1>(
                platform, *settings, QFile::decodeName(QByteArray::fromStdString(platform::ProgramFolder())));
        });
        if (!made)
            return 1;
        bool keepRunning = true;
        run.step(104, [&] { keepRunning = form->Form_Load(); });
        if (!keepRunning)
            return 0;
        run.step(106, [&] { form->show(); });
        int status = 1;
        run.step(108, [&] { status = application->exec(); });
        return status;
    } catch (...) {
        // Even the report failed: nothing is left to show one with.
        return 1;
    }
}
