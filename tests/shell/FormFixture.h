#pragma once

#include "ErrorReport.h"
#include "FakePlatform.h"
#include "FileListModel.h"
#include "Form1.h"
#include "ReportView.h"
#include "ResultsModel.h"
#include "SettingsStore.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A real main window on the offscreen platform, with its settings in a temporary folder, its
// program folder a temporary copy of our resources, and every dialog answered in advance.
class FormFixture
{
public:
    enum Resources { WithPointers = 1, WithSkin = 2, WithSamples = 4 };

    explicit FormFixture(int resources = WithPointers)
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        const QString source = QStringLiteral(CINDERVALE_RESOURCES_DIR);
        if (resources & WithPointers) {
            QFile::copy(source + QStringLiteral("/HAND-M.CUR"), program.filePath(QStringLiteral("HAND-M.CUR")));
            QFile::copy(source + QStringLiteral("/drag.ico"), program.filePath(QStringLiteral("drag.ico")));
        }
        if (resources & WithSkin) {
            QDir(program.path()).mkpath(QStringLiteral("x"));
            QFile::copy(source + QStringLiteral("/x/o.cjs"), program.filePath(QStringLiteral("x/o.cjs")));
        }
        if (resources & WithSamples) {
            QDir(program.path()).mkpath(QStringLiteral("Samples"));
            for (const QString& name : QDir(source + QStringLiteral("/Samples")).entryList(QDir::Files))
                QFile::copy(source + QStringLiteral("/Samples/") + name,
                            program.filePath(QStringLiteral("Samples/") + name));
        }
        form = std::make_unique<cindervale::Form1>(platform, settings, program.path());
        fileListTester = std::make_unique<QAbstractItemModelTester>(
            &form->fileList(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        resultsTester = std::make_unique<QAbstractItemModelTester>(
            &form->results(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // Start-up with a spreadsheet program present, then the window shown.
    void start()
    {
        platform.spreadsheetStarts = true;
        QVERIFY(form->Form_Load());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    QPushButton* button(const char* name) const
    {
        return form->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    void click(const char* name) const { QTest::mouseClick(button(name), Qt::LeftButton); }

    // Writes a file into the data folder and returns its path.
    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = data.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return path;
    }

    QStringList fileRows() const
    {
        QStringList rows;
        for (int i = 0; i < form->fileList().rowCount(); ++i)
            rows << form->fileList().rowText(i);
        return rows;
    }

    QStringList resultRows() const
    {
        QStringList rows;
        for (qsizetype i = 0; i < form->results().rowCount(); ++i)
            rows << form->results().rowText(i);
        return rows;
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const auto& message : platform.messages)
            texts << message.text;
        return texts;
    }

    static QString report(const char* procedure, int step, const QString& description)
    {
        return description + QStringLiteral("\r\nin Vantrove2021/08/31.Form1.") + QString::fromLatin1(procedure) +
               QStringLiteral(" at line ") + QString::number(step) +
               QStringLiteral("\r\rPlease email screenshot of this message to ") +
               QString::fromUtf8(cindervale::SupportAddress().data(), qsizetype(cindervale::SupportAddress().size()));
    }

    QTemporaryDir config;
    QTemporaryDir program;
    QTemporaryDir data;
    cindervale::platform::FakePlatform platform;
    cindervale::SettingsStore settings;
    std::unique_ptr<cindervale::Form1> form;
    std::unique_ptr<QAbstractItemModelTester> fileListTester;
    std::unique_ptr<QAbstractItemModelTester> resultsTester;
};
