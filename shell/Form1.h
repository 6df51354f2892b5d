#pragma once

#include "CommonDialog.h"
#include "ErrorReport.h"
#include "LongOperation.h"
#include "WindowPointer.h"

#include <QCursor>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;

namespace cindervale {

namespace platform {
class Platform;
}
namespace filelist {
class FileListModel;
}
namespace results {
class ResultsModel;
class ResultsOutput;
} // namespace results
class ReportView;
class SettingsStore;

// The main window: the file list, the results list, nine push buttons and the display options.
// Every operation is one of its handlers and runs on the user-interface thread.
class Form1 final : public QWidget, public platform::WindowPointer
{
    Q_OBJECT

public:
    Form1(platform::Platform& platform, SettingsStore& settings, QString programFolder,
          QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up, before the window is shown. Returns false when the spreadsheet check ended the
    // program (only a test platform comes back from that).
    bool Form_Load();

    int pointerValue() const override { return m_pointer; }
    void setPointerValue(int value) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The tests' one way in to state that no widget shows (tests/shell/FormFixture.h); everything
    // else they reach as the user does, through the widgets by their object names.
    friend struct Form1TestAccess;

    class Reporter final : public ErrorReporter
    {
    public:
        explicit Reporter(platform::Platform& platform) : m_platform(platform) {}
        void showReport(const std::string& text) override;

    private:
        platform::Platform& m_platform;
    };

    // Runs a handler that the window framework calls so that no failure leaves it: a failure
    // that its own steps do not handle is reported as the given step of that procedure.
    template <class Body> void contain(const char* procedure, int step, Body&& body) noexcept;

    void buildControls();
    QPushButton* addButton(const char* name, const QString& caption, int left, int top, int width);
    void ApplySkin();
    void SetApplicationTitle();
    void LoadSampleFiles();

    void Form_MouseMove(QMouseEvent* event);
    void ListView1_MouseDown();
    void ListView1_ItemClick(int row);
    void ListView1_MouseMove(QMouseEvent* event);
    void ListView1_MouseUp();
    void ListView1_KeyDown(QKeyEvent* event);
    void ListView1_DblClick();
    void ListView1_OLEDragOver(QDragMoveEvent* event);
    void ListView1_OLEDragDrop(QDropEvent* event);
    void ListView1_ContextMenu(int row, QPoint screenPos);
    void mnuSaveRecoveredWorkbook_Click(int row);
    void ListView2_DblClick();
    void removeSelectedFile();
    // The row the drag of the file list started on, following it as rows move; -1 without one.
    int dragSourceRow() const { return m_dragSource.isValid() ? m_dragSource.row() : -1; }

    // The handlers, named after their controls and events.
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton6_Click();
    void PushButton9_Click();
    void PushButton12_Click();
    void PushButton13_Click();

    platform::Platform& m_platform;
    SettingsStore& m_settings;
    QString m_programFolder;
    Reporter m_reporter;
    platform::CommonDialog m_commonDialog;

    std::unique_ptr<filelist::FileListModel> m_fileList;
    std::unique_ptr<results::ResultsModel> m_results;
    std::unique_ptr<results::ResultsOutput> m_output;

    ReportView* m_listView1 = nullptr;
    ReportView* m_listView2 = nullptr;
    QGroupBox* m_frame1 = nullptr;
    QCheckBox* m_check14 = nullptr;
    QCheckBox* m_checkUnpack = nullptr; // "Unpack workbooks": read the text inside workbook containers
    QList<QPushButton*> m_buttons;
    std::map<const QObject*, std::string>
        m_moveHandlers; // the mouse-move handler of each button and of Frame1

    int m_pointer = platform::kPointerDefault;
    QCursor m_customPointer;
    bool m_hasCustomPointer = false;
    std::optional<QCursor> m_dragPointer; // drag.ico, once read
    QString m_applicationTitle = QStringLiteral("Cindervale");
    QString m_lastFolder;
    LongOperationPacing m_pacing; // of the run and the folder walks

    bool m_buttonHeld = false;
    // Follows its row when rows above it come or go.
    QPersistentModelIndex m_dragSource;
    int m_hitRow = -1;

public:
    // Appends the files named on the command line to the file list, one row each, as "Add Excel
    // Files" appends its choice; a failure is reported and the files after it still come.
    void addStartupFiles(const QStringList& paths);
};

} // namespace cindervale
