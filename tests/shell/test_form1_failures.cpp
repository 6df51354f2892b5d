#include "FormFixture.h"

#include <QAbstractListModel>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace {

// Root lists every folder whatever its mode bits. While this lives, the calling thread is held
// to the mode bits as any other user is, so a folder of mode 000 cannot be listed.
class WithoutAccessOverride
{
public:
    WithoutAccessOverride()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2];
        std::memcpy(lowered, m_saved, sizeof lowered);
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutAccessOverride()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutAccessOverride(const WithoutAccessOverride&) = delete;
    WithoutAccessOverride& operator=(const WithoutAccessOverride&) = delete;

    bool lowered() const { return m_lowered; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

// Three rows whose text cannot be had.
class UnreadableRows final : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex&, int role) const override
    {
        if (role == Qt::DisplayRole)
            throw std::bad_alloc();
        return {};
    }
};

} // namespace

class TestForm1Failures : public QObject
{
    Q_OBJECT

private slots:
    void dropKeepsItsRowsAndGoesOnAfterAListingFails();
    void pointerHandlerFailuresAreReportedAndTheWindowGoesOn();
    void skinThatCannotBeOpenedIsReportedAsAnyOpen();
    void listFailuresStayInsideTheList();

private:
    static void drop(QWidget* viewport, QMimeData* data)
    {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QDropEvent dropEvent(QPointF(12, 12), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &dropEvent);
    }

    static void hover(QWidget* widget, QPoint at = QPoint(5, 5))
    {
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(widget, &move);
    }
};

void TestForm1Failures::dropKeepsItsRowsAndGoesOnAfterAListingFails()
{
    FormFixture fixture;
    fixture.start();
    const QString first = fixture.writeFile("first.txt", "x");
    const QString last = fixture.writeFile("last.txt", "x");
    const QString folder = fixture.data.filePath("drop");
    fixture.writeFile("drop/a.xls", "x");
    // A folder text of 260 characters or more is kept by the walk but never entered: only the
    // listing after the walk meets it, and it cannot be read.
    const QString deep = folder + QLatin1Char('/') + QString(250, QLatin1Char('d'));
    QVERIFY(deep.size() >= 260);
    fixture.writeFile(deep.mid(fixture.data.path().size() + 1) + QStringLiteral("/b.xls"), "x");
    fixture.writeFile("drop/z.xls", "x");
    QCOMPARE(::chmod(QFile::encodeName(deep).constData(), 0), 0);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(folder), QUrl::fromLocalFile(last)});
    {
        WithoutAccessOverride asAnyUser;
        QVERIFY(asAnyUser.lowered() || ::geteuid() != 0);
        drop(ListView1(*fixture.form)->viewport(), &data);
    }
    ::chmod(QFile::encodeName(deep).constData(), 0755);

    QCOMPARE(fixture.messageTexts(),
             QStringList({FormFixture::report("ListView1_OLEDragDrop", 104, "Permission denied")}));
    QCOMPARE(fixture.platform.messages.first().title, QStringLiteral("Application Error"));
    QCOMPARE(fixture.platform.messages.first().style, cindervale::platform::kStyleWarning);
    // The folder's rows listed before the failure stay, and the next dropped item still comes.
    QCOMPARE(fixture.fileRows(), QStringList({first, folder + "/a.xls", folder + "/z.xls", last}));
    QVERIFY(fixture.form->isVisible());
}

void TestForm1Failures::pointerHandlerFailuresAreReportedAndTheWindowGoesOn()
{
    FormFixture fixture;
    fixture.start();
    auto& form = *fixture.form;
    FileList(form).appendMany(QStringList{"/a", "/b"});
    auto* list = ListView1(form);
    const QPoint row0 = list->visualRect(FileList(form).index(0)).center();
    fixture.platform.onSetPointer = [](QWidget*) { throw std::bad_alloc(); };

    hover(fixture.button("PushButton5"));
    hover(form.findChild<QWidget*>("Frame1"), QPoint(400, 10));
    hover(&form, QPoint(268, 130)); // the gap between "Add Excel Files" and "Add All Excel Files In Folder"
    hover(ListView2(form)->viewport());
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row0);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, row0);

    const QString outOfMemory = QStringLiteral("Out of memory");
    QCOMPARE(fixture.messageTexts(), QStringList({
                                         FormFixture::report("PushButton5_MouseMove", 100, outOfMemory),
                                         FormFixture::report("Frame1_MouseMove", 100, outOfMemory),
                                         FormFixture::report("Form_MouseMove", 100, outOfMemory),
                                         FormFixture::report("ListView2_MouseMove", 100, outOfMemory),
                                         FormFixture::report("ListView1_ItemClick", 100, outOfMemory),
                                         FormFixture::report("ListView1_MouseUp", 100, outOfMemory),
                                     }));

    // The window goes on: the handlers work again once the pointer can be set.
    fixture.platform.onSetPointer = nullptr;
    fixture.platform.messages.clear();
    hover(fixture.button("PushButton5"));
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerCustom);
    hover(&form, QPoint(268, 130));
    QCOMPARE(form.pointerValue(), cindervale::platform::kPointerDefault);
    fixture.click("PushButton3");
    QCOMPARE(FileList(form).rowCount(), 0);
    QVERIFY(fixture.platform.messages.isEmpty());
}

void TestForm1Failures::skinThatCannotBeOpenedIsReportedAsAnyOpen()
{
    FormFixture fixture(0);
    QVERIFY(QDir(fixture.program.path()).mkpath(QStringLiteral("x")));
    // A link whose target is gone: its open fails as any open of a missing file does.
    QVERIFY(QFile::link(fixture.program.filePath(QStringLiteral("x/gone.cjs")),
                        fixture.program.filePath(QStringLiteral("x/o.cjs"))));
    fixture.start();
    QCOMPARE(fixture.messageTexts(), QStringList({FormFixture::report("Form_Load", 100, "File not found")}));
    QVERIFY(fixture.form->styleSheet().isEmpty());
    QCOMPARE(fixture.form->palette().color(QPalette::Window),
             QApplication::palette().color(QPalette::Button));
}

void TestForm1Failures::listFailuresStayInsideTheList()
{
    UnreadableRows model;
    cindervale::ReportView view;
    view.setModel(&model);
    view.resize(200, 120);
    QStringList failures;
    view.setFailureHandler([&failures](const char* handler) {
        failures << QString::fromLatin1(handler) + QStringLiteral(": ") +
                        QString::fromStdString(cindervale::CurrentFailure().description);
    });
    // Painting rows that cannot be read leaves them unpainted, without a report.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Typing searches the rows' texts.
    QTest::keyClick(&view, Qt::Key_A);
    QCOMPARE(failures, QStringList({"KeyDown: Out of memory"}));
}

QTEST_MAIN(TestForm1Failures)
#include "test_form1_failures.moc"
