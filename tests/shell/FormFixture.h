#pragma once

#include "ErrorReport.h"
#include "FakePlatform.h"
#include "FileListModel.h"
#include "Form1.h"
#include "ReportView.h"
#include "ResultsModel.h"
#include "SettingsStore.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace cindervale {

// The window's state that no widget shows; Form1 lets this struct, and so the tests, read it.
struct Form1TestAccess
{
    static const QString& applicationTitle(const Form1& form) { return form.m_applicationTitle; }
    static bool hasCustomPointer(const Form1& form) { return form.m_hasCustomPointer; }
    // The drag exchange of the file list (press, item click, move, release).
    static bool buttonHeld(const Form1& form) { return form.m_buttonHeld; }
    static int dragSourceRow(const Form1& form) { return form.dragSourceRow(); }
    // Event passes and progress of the run and the walks, paced by the clock in the program.
    static void setPacing(Form1& form, LongOperationPacing pacing) { form.m_pacing = pacing; }
};

} // namespace cindervale

// A part of the window by the object name its own code gives it; a missing one ends the test
// program, since every test below would only fail less clearly.
template <class Widget> Widget* Child(const QWidget& form, const char* name)
{
    Widget* const child = form.findChild<Widget*>(QString::fromLatin1(name));
    if (child == nullptr) {
        std::fprintf(stderr, "the window has no %s\n", name);
        std::abort();
    }
    return child;
}

inline cindervale::ReportView* ListView1(const QWidget& form)
{
    return Child<cindervale::ReportView>(form, "ListView1");
}
inline cindervale::ReportView* ListView2(const QWidget& form)
{
    return Child<cindervale::ReportView>(form, "ListView2");
}
inline QCheckBox* Check14(const QWidget& form)
{
    return Child<QCheckBox>(form, "Check14");
}
inline QCheckBox* CheckUnpack(const QWidget& form)
{
    return Child<QCheckBox>(form, "CheckUnpack");
}

// The two lists' models, as their views show them.
inline cindervale::filelist::FileListModel& FileList(const QWidget& form)
{
    return dynamic_cast<cindervale::filelist::FileListModel&>(*ListView1(form)->model());
}
inline cindervale::results::ResultsModel& Results(const QWidget& form)
{
    return dynamic_cast<cindervale::results::ResultsModel&>(*ListView2(form)->model());
}

// A real main window on the offscreen platform, with its settings in a temporary folder, its
// program folder a temporary copy of our resources, and every dialog answered in advance.
class FormFixture
{
public:
    enum Resources
    {
        WithPointers = 1,
        WithSkin = 2,
        WithSamples = 4
    };

    explicit FormFixture(int resources = WithPointers)
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString source = QStringLiteral(CINDERVALE_RESOURCES_DIR);
        if (resources & WithPointers) {
            QFile::copy(source + QStringLiteral("/HAND-M.CUR"),
                        program.filePath(QStringLiteral("HAND-M.CUR")));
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
            &FileList(*form), QAbstractItemModelTester::FailureReportingMode::QtTest);
        resultsTester = std::make_unique<QAbstractItemModelTester>(
            &Results(*form), QAbstractItemModelTester::FailureReportingMode::QtTest);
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

    // Saves the results as text and then comma-delimited through the two save buttons, the dialog
    // answering with files in the data folder, and returns what each file holds.
    struct Saved
    {
        QByteArray text;
        QByteArray comma;
    };
    Saved saveBothWays()
    {
        const QString text = data.filePath("out.txt");
        const QString comma = data.filePath("out.csv");
        platform.saveAnswers = {text, comma};
        click("PushButton6");
        click("PushButton12");
        Saved saved;
        QFile textFile(text);
        if (textFile.open(QIODevice::ReadOnly))
            saved.text = textFile.readAll();
        QFile commaFile(comma);
        if (commaFile.open(QIODevice::ReadOnly))
            saved.comma = commaFile.readAll();
        return saved;
    }

    QStringList fileRows() const
    {
        QStringList rows;
        for (int i = 0; i < FileList(*form).rowCount(); ++i)
            rows << FileList(*form).rowText(i);
        return rows;
    }

    QStringList resultRows() const
    {
        QStringList rows;
        for (qsizetype i = 0; i < Results(*form).rowCount(); ++i)
            rows << Results(*form).rowText(i);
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
        return description + QStringLiteral("\r\nin Vantrove2021/08/31.Form1.") +
               QString::fromLatin1(procedure) + QStringLiteral(" at line ") + QString::number(step) +
               QStringLiteral("\r\rPlease email screenshot of this message to ") +
               QString::fromUtf8(cindervale::SupportAddress().data(),
                                 qsizetype(cindervale::SupportAddress().size()));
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
