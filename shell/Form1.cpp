#include "Form1.h"

#include "AddFolder.h"
#include "EventPacer.h"
#include "ExpandDrop.h"
#include "FileListModel.h"
#include "FileReader.h"
#include "FileSystem.h"
#include "FolderFiles.h"
#include "IsInstalled.h"
#include "NormalizePath.h"
#include "OpenDialogFileName.h"
#include "Platform.h"
#include "ReadFileText.h"
#include "RecoverFileWords.h"
#include "RecoverWorkbookWords.h"
#include "RecoveredWorkbook.h"
#include "ReportView.h"
#include "ResultsModel.h"
#include "ResultsOutput.h"
#include "SampleFiles.h"
#include "SettingsStore.h"
#include "StepRunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

#include <future>
#include <system_error>

namespace cindervale {

using filelist::FileListModel;
using filelist::WalkContext;
using results::ResultsContext;
using results::ResultsModel;
using results::ResultsOutput;

namespace {

// The file list's hint.
const QString kListView1Tip =
    QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line "
                   "to right and out of window to reveal full names.");

// Twips to pixels at 96 dots per inch; Qt scales pixels for other densities.
constexpr int Px(int twips)
{
    return (twips + 7) / 15;
}

QFont WindowFont(double points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A cursor file's hotspot sits in its directory entry; Qt's image reader gives only the picture.
QPoint CursorHotspot(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(22);
    if (head.size() < 22 || head[2] != 2)
        return {};
    const auto word = [&](int at) {
        return int(static_cast<unsigned char>(head[at])) |
               (int(static_cast<unsigned char>(head[at + 1])) << 8);
    };
    return QPoint(word(10), word(12));
}

QCursor LoadPointerFile(const QString& path)
{
    QImageReader reader(path, "ico");
    const QImage image = reader.read();
    if (image.isNull())
        throw MakeFailure(kInvalidPicture);
    // A cursor file names its hotspot; an icon used as a pointer points with its centre.
    QPoint hotspot = CursorHotspot(path);
    if (hotspot.isNull() && !path.endsWith(QStringLiteral(".CUR"), Qt::CaseInsensitive))
        hotspot = QPoint(image.width() / 2, image.height() / 2);
    return QCursor(QPixmap::fromImage(image), hotspot.x(), hotspot.y());
}

} // namespace

template <class Body> void Form1::contain(const char* procedure, int step, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        try {
            ErrorReport(m_reporter, CurrentFailure(), location::Form1(procedure), step);
        } catch (...) {
            // Even the report failed: nothing is left to show one with.
        }
    }
}

void Form1::Reporter::showReport(const std::string& text)
{
    m_platform.messageBox(QString::fromUtf8(text), platform::kStyleWarning,
                          QStringLiteral("Application Error"));
}

Form1::Form1(platform::Platform& platform, SettingsStore& settings, QString programFolder, QWidget* parent)
    : QWidget(parent), m_platform(platform), m_settings(settings), m_programFolder(std::move(programFolder)),
      m_reporter(platform), m_fileList(std::make_unique<FileListModel>()),
      m_results(std::make_unique<ResultsModel>())
{
    buildControls();
    ResultsContext context{m_platform,     m_reporter, *this,
                           m_commonDialog, this,       [this] { return m_applicationTitle; }};
    m_output = std::make_unique<ResultsOutput>(*m_results, context);
}

Form1::~Form1() = default;

QPushButton* Form1::addButton(const char* name, const QString& caption, int left, int top, int width)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(Px(left), Px(top), Px(width), Px(405));
    button->setFont(WindowFont(11.25));
    button->setMouseTracking(true);
    button->installEventFilter(this);
    m_buttons << button;
    m_moveHandlers[button] = std::string(name) + "_MouseMove";
    return button;
}

void Form1::buildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(Px(8040), Px(6840));
    setFont(WindowFont(9));
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_listView1 = new ReportView(this);
    m_listView1->setObjectName(QStringLiteral("ListView1"));
    m_listView1->setGeometry(Px(120), Px(120), Px(7800), Px(1575));
    m_listView1->setToolTip(kListView1Tip);
    m_listView1->setModel(m_fileList.get());
    m_listView1->setAcceptDrops(true);
    m_listView1->viewport()->setAcceptDrops(true);
    m_listView1->setDragEnabled(false);

    auto* pushButton1 = addButton("PushButton1", QStringLiteral("Add Excel Files"), 120, 1800, 3840);
    auto* pushButton5 =
        addButton("PushButton5", QStringLiteral("Add All Excel Files In Folder"), 4080, 1800, 3840);
    auto* pushButton3 = addButton("PushButton3", QStringLiteral("Clear List"), 120, 2310, 3840);
    auto* pushButton4 =
        addButton("PushButton4", QStringLiteral("Load Sample/Example Files"), 4080, 2310, 3840);
    auto* pushButton13 = addButton("PushButton13", QStringLiteral("Start Recovering"), 120, 2820, 7800);

    m_frame1 = new QGroupBox(QStringLiteral("Display Option"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(Px(120), Px(3300), Px(7800), Px(735));
    m_frame1->setAutoFillBackground(true);
    m_frame1->setPalette(white);
    m_frame1->setMouseTracking(true);
    m_frame1->installEventFilter(this);
    m_moveHandlers[m_frame1] = "Frame1_MouseMove";

    m_check14 = new QCheckBox(QStringLiteral("Show filename next to results"), m_frame1);
    m_check14->setObjectName(QStringLiteral("Check14"));
    m_check14->setGeometry(Px(240), Px(300), Px(3015), Px(255));
    m_check14->setAutoFillBackground(true);
    m_check14->setPalette(white);

    m_checkUnpack = new QCheckBox(QStringLiteral("Unpack workbooks"), m_frame1);
    m_checkUnpack->setObjectName(QStringLiteral("CheckUnpack"));
    m_checkUnpack->setGeometry(Px(3960), Px(300), Px(3720), Px(255));
    m_checkUnpack->setToolTip(
        QStringLiteral("Read the text inside .xlsx, .ods and .xls workbooks, even damaged ones"));
    m_checkUnpack->setAutoFillBackground(true);
    m_checkUnpack->setPalette(white);

    m_listView2 = new ReportView(this);
    m_listView2->setObjectName(QStringLiteral("ListView2"));
    m_listView2->setGeometry(Px(120), Px(4140), Px(7800), Px(1575));
    m_listView2->setToolTip(QStringLiteral("Move | line to right and out of window to reveal full names."));
    m_listView2->setModel(m_results.get());

    auto* pushButton6 =
        addButton("PushButton6", QStringLiteral("Save Results As Text File"), 120, 5820, 3840);
    auto* pushButton12 =
        addButton("PushButton12", QStringLiteral("Save As Comma Delimited"), 4080, 5820, 3840);
    auto* pushButton2 =
        addButton("PushButton2", QStringLiteral("Copy Results To Clipboard"), 120, 6330, 3840);
    auto* pushButton9 = addButton("PushButton9", QStringLiteral("Clear Results"), 4080, 6330, 3840);

    for (ReportView* list : {m_listView1, m_listView2}) {
        list->setFont(WindowFont(9));
        list->header()->hide(); // start-up adds the one column
    }
    // A failure in a list's own event handling is reported as step 100 of that handler.
    for (ReportView* list : {m_listView1, m_listView2}) {
        list->setFailureHandler([this, list](const char* handler) {
            const std::string procedure = list->objectName().toStdString() + "_" + handler;
            ErrorReport(m_reporter, CurrentFailure(), location::Form1(procedure.c_str()), 100);
        });
    }

    // Keyboard order of the controls.
    const QList<QWidget*> order = {m_listView1,   m_listView2,  pushButton1, pushButton5, pushButton13,
                                   pushButton6,   pushButton12, pushButton9, m_frame1,    m_check14,
                                   m_checkUnpack, pushButton2,  pushButton3, pushButton4};
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);

    // Every handler below keeps its failures to itself (see contain): none reaches Qt's event loop.
    connect(pushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(pushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(pushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(pushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(pushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(pushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(pushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);
    connect(pushButton12, &QPushButton::clicked, this, &Form1::PushButton12_Click);
    connect(pushButton13, &QPushButton::clicked, this, &Form1::PushButton13_Click);

    connect(m_listView1, &ReportView::buttonPressed, this, [this] { ListView1_MouseDown(); });
    connect(m_listView1, &ReportView::itemClicked, this, &Form1::ListView1_ItemClick);
    connect(m_listView1, &ReportView::pointerMoved, this, &Form1::ListView1_MouseMove);
    connect(m_listView1, &ReportView::buttonReleased, this, [this] { ListView1_MouseUp(); });
    connect(m_listView1, &ReportView::keyPressed, this, &Form1::ListView1_KeyDown);
    connect(m_listView1, &ReportView::listDoubleClicked, this, &Form1::ListView1_DblClick);
    connect(m_listView1, &ReportView::dragMovedOver, this, &Form1::ListView1_OLEDragOver);
    connect(m_listView1, &ReportView::dropped, this, &Form1::ListView1_OLEDragDrop);
    connect(m_listView1, &ReportView::rowMenuRequested, this, &Form1::ListView1_ContextMenu);
    // Where workbooks are unpacked, the list's hint says too how to get one's table back; the
    // described hint stands otherwise.
    connect(m_checkUnpack, &QCheckBox::toggled, this, [this](bool on) {
        m_listView1->setToolTip(on ? kListView1Tip + QStringLiteral(" Right-click a workbook to save its "
                                                                    "recovered table.")
                                   : kListView1Tip);
    });
    connect(m_listView2, &ReportView::listDoubleClicked, this, &Form1::ListView2_DblClick);
    connect(m_listView2, &ReportView::pointerMoved, this, [this] {
        contain("ListView2_MouseMove", 100, [&] {
            if (!isBusy())
                setPointerValue(platform::kPointerDefault);
        });
    });
}

void Form1::setPointerValue(int value)
{
    m_pointer = value;
    QCursor cursor(Qt::ArrowCursor);
    if (value == platform::kPointerHourglass)
        cursor = QCursor(Qt::WaitCursor);
    else if (value == platform::kPointerCustom && m_hasCustomPointer)
        cursor = m_customPointer;
    m_platform.setPointer(this, cursor);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        const auto handler = m_moveHandlers.find(watched);
        if (handler != m_moveHandlers.end()) {
            contain(handler->second.c_str(), 100, [&] {
                if (isBusy())
                    return;
                if (watched == m_frame1) {
                    // A move over the check box reaches the frame too; the box has no rule of its own.
                    const auto* move = static_cast<QMouseEvent*>(event);
                    if (m_frame1->childAt(move->position().toPoint()) == nullptr)
                        setPointerValue(platform::kPointerDefault);
                } else {
                    setPointerValue(platform::kPointerCustom);
                }
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::mouseMoveEvent(QMouseEvent* event)
{
    // Moves that a control leaves unhandled reach the window too; only its own background counts.
    if (childAt(event->position().toPoint()) == nullptr)
        Form_MouseMove(event);
    QWidget::mouseMoveEvent(event);
}

void Form1::Form_MouseMove(QMouseEvent*)
{
    contain("Form_MouseMove", 100, [&] {
        if (!isBusy())
            setPointerValue(platform::kPointerDefault);
    });
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program; settings were written when they changed.
    event->accept();
    QCoreApplication::quit();
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool Form1::Form_Load()
{
    StepRunner run(m_reporter, location::Form1("Form_Load"));
    const QString pointerPath = m_programFolder + QStringLiteral("/HAND-M.CUR");
    run.step(100, [&] { ApplySkin(); });
    if (run.test(104, [&] { return platform::FileExists(LocalPath(pointerPath)); })) {
        run.step(106, [&] {
            m_customPointer = LoadPointerFile(pointerPath);
            m_hasCustomPointer = true;
        });
    }
    platform::EventPacer pacer(m_platform);
    const auto pump = [&pacer] { pacer.tick(); };
    for (const int step : {108, 124}) {
        run.step(step, [&] {
            if (m_settings.read(QStringLiteral("Snapshot"), QString()).isEmpty())
                BuildSampleList(m_settings, m_programFolder, pump);
        });
    }
    run.step(126, [&] {
        setWindowTitle(QStringLiteral("Cindervale"));
        setWindowIcon(QIcon(QStringLiteral(":/cindervale.png")));
        SetApplicationTitle();
    });
    run.step(128, [&] { m_listView1->header()->show(); });
    run.step(130, [&] { m_listView1->setColumnWidth(Px(7000)); });
    run.step(132, [&] {
        m_results->setHeaderText(QStringLiteral("Results"));
        m_listView2->header()->show();
    });
    run.step(134, [&] { m_listView2->setColumnWidth(Px(7000)); });
    bool keepRunning = true;
    run.step(136, [&] { keepRunning = ExcelPresenceCheck(m_platform, m_applicationTitle); });
    return keepRunning;
}

void Form1::ApplySkin()
{
    const QString skinPath = m_programFolder + QStringLiteral("/x/o.cjs");
    const int attributes = platform::AttributesOf(LocalPath(skinPath));
    if (attributes < 0 ||
        (attributes & (platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem)))
        return;
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    for (QWidget* widget : std::initializer_list<QWidget*>{this, m_frame1, m_check14, m_checkUnpack}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, buttonFace);
        widget->setPalette(palette);
    }
    // Opened as every other file is, so a failure carries the same number and description.
    platform::FileReader skin(LocalPath(skinPath));
    const platform::FileBuffer bytes = skin.readAll();
    setStyleSheet(QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

void Form1::SetApplicationTitle()
{
    // A name of several words is cut at its last blank, and again while over 40 characters;
    // a name without a blank keeps all of it.
    QString title = QStringLiteral("Cindervale");
    qsizetype blank = title.lastIndexOf(QLatin1Char(' '));
    if (blank >= 0) {
        do {
            title.truncate(blank);
            blank = title.lastIndexOf(QLatin1Char(' '));
        } while (title.size() > 40 && blank >= 0);
    }
    // Kept by the window and handed to every box that has no title of its own. Not Qt's
    // application display name: Qt would append that to the title of every box and dialog.
    m_applicationTitle = title;
}

// ---------------------------------------------------------------------------------------------
// The file list

void Form1::PushButton1_Click()
{
    contain("PushButton1_Click", 100, [&] {
        StepRunner run(m_reporter, location::Form1("PushButton1_Click"));
        run.step(100, [&] { m_commonDialog.fileName.clear(); });
        run.step(102, [&] { m_commonDialog.flags = platform::kDialogFlags; });
        run.step(104, [&] {
            m_commonDialog.dialogTitle =
                QStringLiteral("Add File(s) - Use Ctrl & Shift to select multiple files");
        });
        run.step(106, [&] { m_commonDialog.filter = QStringLiteral("Excel Files (*.xl*)|*.xl*|"); });
        bool tooMany = false;
        run.step(108, [&] {
            const auto chosen =
                m_platform.openFileNames(this, m_commonDialog.dialogTitle, m_commonDialog.filter);
            if (!chosen)
                return; // a cancel leaves the name empty
            try {
                m_commonDialog.fileName = filelist::OpenDialogFileName(*chosen);
            } catch (const Failure& failure) {
                if (failure.number != filelist::kBufferTooSmall)
                    throw;
                tooMany = true;
            }
        });
        if (tooMany) {
            // Shown instead of the report of step 108.
            run.step(108, [&] {
                m_platform.messageBox(
                    QStringLiteral("You've selected too many files to add.\r\rPlease try adding via "
                                   "the \"Add All\" button."),
                    platform::kStyleOk, m_applicationTitle);
            });
            return;
        }
        if (!run.test(110, [&] { return !m_commonDialog.fileName.isEmpty(); }))
            return;
        QStringList pieces;
        run.assign(112, pieces, [&] { return m_commonDialog.fileName.split(QChar(0)); });
        if (run.test(114, [&] { return pieces.size() - 1 == 0; })) {
            QString path;
            run.assign(116, path, [&] { return pieces.at(0); });
            run.step(118, [&] { m_fileList->append(path); });
            return;
        }
        if (!run.test(120, [&] { return pieces.size() - 1 >= 1; }))
            return;
        qsizetype first = 0;
        qsizetype last = 0;
        run.assign(122, first, [&] { return qsizetype(1); });
        run.assign(124, last, [&] { return pieces.size() - 1; });
        run.loop(
            126, first, [&] { return last; },
            [&](std::int64_t i) {
                QString path;
                run.assign(128, path, [&] { return pieces.at(0) + QLatin1Char('/') + pieces.at(i); });
                run.assign(130, path, [&] { return filelist::NormalizePath(path); });
                run.step(132, [&] { m_fileList->append(path); });
            });
    });
}

void Form1::PushButton3_Click()
{
    contain("PushButton3_Click", 100, [&] {
        if (isBusy())
            return;
        StepRunner run(m_reporter, location::Form1("PushButton3_Click"));
        run.step(100, [&] { m_fileList->clear(); });
    });
}

void Form1::PushButton5_Click()
{
    contain("PushButton5_Click", 100, [&] {
        StepRunner run(m_reporter, location::Form1("PushButton5_Click"));
        QString answer;
        run.step(100, [&] {
            answer = m_platform.inputBox(
                QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for "
                               "all txt files, doc for all doc files, etc.)"),
                m_applicationTitle, m_settings.read(QStringLiteral("Extension"), QStringLiteral("xl*")));
            if (!answer.isEmpty())
                m_settings.write(QStringLiteral("Extension"), answer);
        });
        if (run.test(102, [&] { return answer.isEmpty(); }))
            return;
        run.step(104, [&] { m_settings.write(QStringLiteral("Extension"), answer); });
        QString chosen;
        run.step(106, [&] {
            m_lastFolder = m_settings.read(QStringLiteral("LastFolder"), QString());
            chosen = m_platform.chooseFolder(this, QStringLiteral("Please select folder:"), m_lastFolder);
        });
        if (run.test(108, [&] { return chosen.isEmpty(); }))
            return;
        run.step(333, [&] { m_lastFolder = chosen; });
        run.step(334, [&] { m_settings.write(QStringLiteral("LastFolder"), m_lastFolder); });
        run.step(110, [&] { setPointerValue(platform::kPointerHourglass); });
        std::vector<std::string> folders;
        run.step(112, [&] { folders = {LocalPath(chosen) + "/"}; });
        // Esc ends the walk between two folders; the files of the folders reached so far are listed.
        LongOperation operation(*this, m_platform, false, m_pacing);
        WalkContext walk(m_reporter, [&operation] { operation.pace(); });
        walk.setStopRequest([&operation] { return operation.stopRequested(); });
        run.step(114, [&] { filelist::GetSubDirectories2016(folders, true, walk); });
        std::string pattern;
        run.assign(120, pattern, [&] { return filelist::ScanPattern(LocalPath(answer)); });
        const std::vector<std::string> rows = filelist::ListFilesInFolders(folders, pattern, &run);
        // The rows of one scan reach the list in one insert.
        run.step(128, [&] { m_fileList->appendMany(rows); });
        run.step(132, [&] { setPointerValue(platform::kPointerDefault); });
    });
}

void Form1::PushButton4_Click()
{
    contain("PushButton4_Click", 100, [&] {
        StepRunner run(m_reporter, location::Form1("PushButton4_Click"));
        run.step(100, [&] { LoadSampleFiles(); });
    });
}

void Form1::LoadSampleFiles()
{
    platform::EventPacer pacer(m_platform);
    const QStringList parts = StoredSamplePaths(m_settings, [&pacer] { pacer.tick(); });
    for (const QString& part : parts) {
        // The stored list is only a user's file: what it names outside the samples folder is left out.
        if (IsSampleFile(m_programFolder, part) && platform::FileExists(LocalPath(part)) &&
            !IsListed(*m_fileList, part))
            m_fileList->append(part);
    }
    const int answer = m_platform.messageBox(
        QStringLiteral(
            "Would you like this software to open the folder where these sample files are stored (so "
            "that you can view them before working with them)?"),
        platform::kStyleYesNo, m_applicationTitle);
    if (answer == platform::kAnswerYes)
        m_platform.openFolder(m_programFolder + QStringLiteral("/Samples/"));
}

void Form1::ListView1_MouseDown()
{
    m_buttonHeld = true;
}

void Form1::ListView1_ItemClick(int row)
{
    contain("ListView1_ItemClick", 100, [&] {
        // Read once, on the first press that needs it, not on every press.
        if (!m_dragPointer) {
            try {
                m_dragPointer = LoadPointerFile(m_programFolder + QStringLiteral("/drag.ico"));
            } catch (const Failure&) {
                // Without its picture the list keeps the pointer it has.
            }
        }
        if (m_dragPointer)
            m_platform.setPointer(m_listView1, *m_dragPointer);
        m_dragSource = m_fileList->index(row);
    });
}

void Form1::ListView1_MouseMove(QMouseEvent* event)
{
    contain("ListView1_MouseMove", 100, [&] {
        StepRunner run(m_reporter, location::Form1("ListView1_MouseMove"));
        run.step(100, [&] {
            if (!isBusy())
                setPointerValue(platform::kPointerDefault);
        });
        // A release the list never saw (a pop-up menu took it) leaves no button held: no row
        // moves unless a button is down on it.
        if (m_buttonHeld && event->buttons() == Qt::NoButton)
            ListView1_MouseUp();
        if (!m_buttonHeld)
            return;
        run.assign(104, m_hitRow, [&] { return m_listView1->rowAt(event->position().toPoint()); });
        bool exchanged = false;
        run.step(106, [&] {
            const int source = dragSourceRow();
            if (m_hitRow < 0 || source < 0 || m_fileList->rowText(m_hitRow) == m_fileList->rowText(source))
                return;
            m_fileList->exchange(source, m_hitRow);
            m_listView1->selectRow(m_hitRow);
            m_dragSource = m_fileList->index(m_hitRow); // it follows the dragged path
            exchanged = true;
        });
        if (exchanged) {
            run.step(108, [&] {
                const int rows = m_fileList->rowCount();
                const int screenY = m_platform.cursorScreenPos().y();
                if (screenY < 305 && m_hitRow >= 1)
                    m_listView1->scrollTo(m_fileList->index(m_hitRow - 1));
                else if (screenY > 364 && m_hitRow + 1 < rows)
                    m_listView1->scrollTo(m_fileList->index(m_hitRow + 1));
            });
        }
        m_hitRow = -1;
    });
}

void Form1::ListView1_MouseUp()
{
    contain("ListView1_MouseUp", 100, [&] {
        m_buttonHeld = false;
        m_platform.setPointer(m_listView1, QCursor(Qt::ArrowCursor));
    });
}

void Form1::ListView1_KeyDown(QKeyEvent* event)
{
    contain("ListView1_KeyDown", 100, [&] {
        if (event->key() == Qt::Key_Delete)
            removeSelectedFile();
    });
}

void Form1::ListView1_DblClick()
{
    contain("ListView1_DblClick", 100, [&] { removeSelectedFile(); });
}

void Form1::removeSelectedFile()
{
    if (isBusy() || m_fileList->rowCount() == 0)
        return;
    const int row = m_listView1->selectedRow();
    if (row >= 0)
        m_fileList->removeRow(row);
}

void Form1::ListView1_OLEDragOver(QDragMoveEvent* event)
{
    contain("ListView1_OLEDragOver", 100, [&] {
        // Refused until the data is known to carry local files.
        event->ignore();
        const QMimeData* data = event->mimeData();
        bool hasFiles = false;
        if (data != nullptr && data->hasUrls()) {
            for (const QUrl& url : data->urls())
                hasFiles = hasFiles || url.isLocalFile();
        }
        if (hasFiles)
            event->acceptProposedAction();
    });
}

void Form1::ListView1_OLEDragDrop(QDropEvent* event)
{
    contain("ListView1_OLEDragDrop", 100, [&] {
        StepRunner run(m_reporter, location::Form1("ListView1_OLEDragDrop"));
        std::vector<std::string> items;
        run.step(100, [&] {
            const QMimeData* data = event->mimeData();
            if (data == nullptr || !data->hasUrls())
                return;
            for (const QUrl& url : data->urls()) {
                if (url.isLocalFile())
                    items.push_back(LocalPath(url.toLocalFile()));
            }
        });
        if (items.empty())
            return;
        event->acceptProposedAction();
        // Esc ends the drop between two folders: the rows listed so far stay, later items do not come.
        LongOperation operation(*this, m_platform, false, m_pacing);
        WalkContext walk(m_reporter, [&operation] { operation.pace(); });
        walk.setStopRequest([&operation] { return operation.stopRequested(); });
        for (const std::string& item : items) { // step 102
            if (operation.stopRequested())
                break;
            // One item at a time, so a failure costs only the rest of its own item: the rows it
            // listed before the failure are kept, and the items after it still come.
            std::vector<std::string> rows;
            run.step(104, [&] {
                filelist::ExpandDrop({item}, walk,
                                     [&rows](std::string row) { rows.push_back(std::move(row)); });
            });
            run.step(106, [&] { m_fileList->appendMany(rows); });
        }
    });
}

// ---------------------------------------------------------------------------------------------
// A file's recovered workbook

namespace {

// The message after a recovered workbook is saved: its counts, and what damage left unread.
QString RecoveredMessage(const QString& target, const recovered::RecoverySummary& summary)
{
    QString text = QStringLiteral("Saved ") + target + QStringLiteral(".\n\nCells recovered: ") +
                   QString::number(summary.cells) + QStringLiteral("\nCells whose values are lost: ") +
                   QString::number(summary.lost);
    if (summary.unchecked > 0) {
        text += QStringLiteral("\nCells not checked (shaded; their values may be wrong): ") +
                QString::number(summary.unchecked);
    }
    if (summary.losses.empty()) {
        text += QStringLiteral("\n\nNo damage was found.");
    } else {
        // In the sheets' terms where the damage lay in a sheet; elsewhere, the part and byte.
        text += QStringLiteral("\n\nDamage found:");
        for (const std::string& loss : summary.losses)
            text += QStringLiteral("\n") + QString::fromStdString(loss);
    }
    if (summary.limit != 0)
        text +=
            QStringLiteral("\n\nReading ") + QString::fromStdString(unpack::LimitNote(summary.limit)) + '.';
    if (!summary.bound.empty())
        text += QStringLiteral("\n\nReading ") + QString::fromStdString(summary.bound) + '.';
    return text + QStringLiteral("\n\nThe workbook's sheet \"Recovery report\" says more.");
}

} // namespace

void Form1::ListView1_ContextMenu(int row, QPoint screenPos)
{
    contain("ListView1_ContextMenu", 100, [&] {
        // The menu takes the button's release: the press that opened it holds nothing, and the
        // row it acts on is the one under the pointer, selected first so that it shows.
        ListView1_MouseUp();
        m_dragSource = QPersistentModelIndex();
        m_listView1->selectRow(row);
        const std::optional<int> chosen =
            m_platform.popupMenu(this, screenPos, {QStringLiteral("Save Recovered Workbook...")});
        if (chosen == 0)
            mnuSaveRecoveredWorkbook_Click(row);
    });
}

void Form1::mnuSaveRecoveredWorkbook_Click(int row)
{
    contain("mnuSaveRecoveredWorkbook_Click", 100, [&] {
        StepRunner run(m_reporter, location::Form1("mnuSaveRecoveredWorkbook_Click"));
        QString path;
        if (!run.assign(102, path, [&] { return m_fileList->rowText(row); }))
            return;
        // The dialog proposes the file's own folder and name, with ".recovered.xlsx" after the
        // whole name, so that book.xls and book.xlsx never propose the same workbook.
        run.step(104, [&] {
            const QFileInfo info(path);
            m_commonDialog.fileName =
                info.absolutePath() + QLatin1Char('/') + info.fileName() + QStringLiteral(".recovered.xlsx");
        });
        run.step(106, [&] { m_commonDialog.flags = platform::kDialogFlags; });
        run.step(108, [&] { m_commonDialog.dialogTitle = QStringLiteral("Save Recovered Workbook"); });
        run.step(110, [&] { m_commonDialog.filter = QStringLiteral("Excel Workbook (*.xlsx)|*.xlsx|"); });
        std::optional<QString> chosen;
        run.assign(112, chosen, [&] {
            return m_platform.saveFileName(this, m_commonDialog.dialogTitle, m_commonDialog.filter,
                                           m_commonDialog.fileName);
        });
        if (!chosen || chosen->isEmpty())
            return;
        const QString target = *chosen;
        run.step(114, [&] { m_commonDialog.fileName = target; });
        if (run.test(116, [&] { return platform::FileExists(LocalPath(target)); })) {
            int answer = platform::kAnswerNo;
            run.assign(118, answer, [&] {
                return m_platform.messageBox(results::OverwriteQuestion(target), platform::kStyleYesNo,
                                             m_applicationTitle);
            });
            if (answer != platform::kAnswerYes)
                return;
        }
        run.step(120, [&] { setPointerValue(platform::kPointerHourglass); });
        {
            // The window paints while a long file is read, and takes no input but Esc, which
            // stops the reading: then nothing is written.
            LongOperation operation(*this, m_platform, true, m_pacing);
            platform::FileBuffer bytes;
            if (run.step(122, [&] { bytes = ReadFileBytes(LocalPath(path)); })) {
                recovered::RecoverySummary summary;
                const bool written = run.step(124, [&] {
                    unpack::UnpackBounds bounds;
                    bounds.goOn = [&operation] { return operation.pace(); };
                    unpack::WorkMeter meter(bytes.size(), bounds);
                    const recovered::RecoverySource source{path.toStdString(),
                                                           std::string("Cindervale ") + CINDERVALE_VERSION,
                                                           recovered::RecoveryDate()};
                    // The last step, deflating the sheets into the file, asks nothing while it
                    // runs: it runs aside, and the window paints meanwhile (Esc no longer stops it).
                    const auto aside = [&](const std::function<void()>& work) {
                        std::future<void> done;
                        try {
                            done = std::async(std::launch::async, work);
                        } catch (const std::system_error&) {
                            work(); // no thread to be had: the window waits
                            return;
                        }
                        const auto interval = std::max(m_pacing.eventInterval, std::chrono::milliseconds(1));
                        while (done.wait_for(interval) != std::future_status::ready)
                            operation.pace();
                        done.get();
                    };
                    try {
                        summary = recovered::WriteRecoveredWorkbook({bytes.data(), bytes.size()}, source,
                                                                    LocalPath(target), meter, aside);
                    } catch (const recovered::WorkbookWriteError& failure) {
                        throw failure.error != 0
                            ? FailureFromErrno(failure.error)
                            : Failure(kPathFileAccessError, "Cindervale", failure.what());
                    }
                });
                if (written && !summary.found && !summary.stopped) {
                    run.step(126, [&] {
                        m_platform.messageBox(QStringLiteral("No workbook was found in ") + path +
                                                  QStringLiteral("; nothing was saved."),
                                              platform::kStyleOk, m_applicationTitle);
                    });
                }
                if (written && summary.found && !summary.stopped) {
                    // What was recovered and what was lost, as the workbook's report sheet says it.
                    run.step(127, [&] {
                        m_platform.messageBox(RecoveredMessage(target, summary), platform::kStyleOk,
                                              m_applicationTitle);
                    });
                }
            }
        }
        run.step(128, [&] { setPointerValue(platform::kPointerDefault); });
    });
}

// ---------------------------------------------------------------------------------------------
// The results

void Form1::PushButton13_Click()
{
    contain("PushButton13_Click", 100, [&] {
        StepRunner run(m_reporter, location::Form1("PushButton13_Click"));
        if (!run.test(100, [&] { return m_fileList->rowCount() >= 1; })) {
            run.step(134, [&] {
                m_platform.messageBox(QStringLiteral("No files added."), platform::kStyleOk,
                                      m_applicationTitle);
            });
            return;
        }
        // The window paints and shows how far the run got, but takes no input but Esc, which stops
        // the run between two pieces of a file or between two files. The file read when it came
        // adds no rows; the rows before it stay.
        LongOperation operation(*this, m_platform, true, m_pacing);
        const qsizetype rowsBefore = m_results->rowCount();
        std::int64_t files = 0;
        run.loop(
            102, 1,
            [&] {
                files = m_fileList->rowCount();
                return files;
            },
            [&](std::int64_t i) {
                if (operation.stopRequested())
                    return;
                operation.setProgress(i, files, std::uint64_t(m_results->rowCount() - rowsBefore));
                QString path;
                run.assign(104, path, [&] { return m_fileList->rowText(int(i - 1)); });
                run.step(106, [&] { setPointerValue(platform::kPointerHourglass); });
                // Reading, sieving, collapsing and splitting happen in one pass over the file's bytes;
                // a file that cannot be read leaves no words. "Unpack workbooks" is looked at once per
                // file and only chooses the reader, so its failures are the read's own.
                RecoveredWords words;
                run.assign(108, words, [&] {
                    const auto goOn = [&operation] { return operation.pace(); };
                    return (m_checkUnpack->checkState() == Qt::Checked
                                ? unpack::RecoverWorkbookWords(LocalPath(path), goOn)
                                : RecoverFileWords(LocalPath(path), goOn))
                        .value_or(RecoveredWords());
                });
                ResultsModel::FileRows rows = m_results->beginFile(path);
                // The box cannot change while a file's words go in (no input reaches it meanwhile), so
                // it is looked at once per file and all its words are appended in one go; a failure is
                // then reported once for the file, not once for every word that would follow it.
                if (!words.empty()) {
                    // A large text stays where the file was read to and becomes the rows' storage.
                    const std::string_view text = words.text();
                    const std::uint64_t count = words.wordCount();
                    platform::MemoryBlock storage = words.release();
                    int appendStep = 124;
                    if (run.test(120, [&] { return m_check14->checkState() == Qt::Checked; })) {
                        appendStep = 122;
                        run.step(122, [&] { rows.appendWordsWithPath(text, count, storage); });
                    } else {
                        run.step(124, [&] { rows.appendWords(text, count, storage); });
                    }
                    // Showing the appended rows belongs to the step that appended them.
                    run.step(appendStep, [&] { rows.commitFile(); });
                }
                if (!operation.stopRequested()) {
                    operation.setProgress(i, files, std::uint64_t(m_results->rowCount() - rowsBefore));
                    operation.pace();
                }
                run.step(128, [&] { setPointerValue(platform::kPointerDefault); });
                run.step(130, [&] { m_results->setHeaderText(QStringLiteral("Results")); });
            });
    });
}

void Form1::PushButton6_Click()
{
    contain("PushButton6_Click", 100, [&] { m_output->saveAsText(); });
}

void Form1::PushButton12_Click()
{
    contain("PushButton12_Click", 100, [&] { m_output->saveAsCommaDelimited(); });
}

void Form1::PushButton2_Click()
{
    contain("PushButton2_Click", 100, [&] { m_output->copyToClipboard(); });
}

void Form1::PushButton9_Click()
{
    contain("PushButton9_Click", 100, [&] { m_output->clearResults(); });
}

void Form1::ListView2_DblClick()
{
    contain("ListView2_DblClick", 100, [&] { m_output->removeRow(m_listView2->selectedRow()); });
}

// ---------------------------------------------------------------------------------------------
// Files named on the command line (a desktop's "Open With")

void Form1::addStartupFiles(const QStringList& paths)
{
    contain("Form_StartupFiles", 100, [&] {
        StepRunner run(m_reporter, location::Form1("Form_StartupFiles"));
        for (const QString& path : paths)
            run.step(100, [&] { m_fileList->append(path); });
    });
}

} // namespace cindervale
