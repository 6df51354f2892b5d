#include "FileSystem.h"
#include "Form1.h"
#include "QtPlatform.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QFile>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    cindervale::platform::QtPlatform platform;
    cindervale::SettingsStore settings;
    cindervale::Form1 form(platform, settings,
                           QFile::decodeName(QByteArray::fromStdString(cindervale::platform::ProgramFolder())));
    if (!form.Form_Load())
        return 0;
    form.show();
    return application.exec();
}
