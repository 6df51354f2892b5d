/*
 * A LongOperation installs an application-wide event filter for its lifetime. The filter turns Esc
 * within the window into a stop flag, and for an exclusive operation swallows all other input to
 * the window's widgets. pace() runs the event loop at most once per interval and, once
 * progressAfter has passed, puts the text from setProgress into the caption. Filters installed
 * later run first, so a nested operation consumes Esc before an outer one sees it.
 */
#include "LongOperation.h"

#include "Platform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace cindervale {

namespace {

// Input that would reach a control: presses, moves, keys, wheels, drags and drops.
bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return true;
    default:
        return false;
    }
}

} // namespace

LongOperation::LongOperation(QWidget& window, platform::Platform& platform, bool exclusive,
                             LongOperationPacing pacing)
    : m_window(window), m_platform(platform), m_exclusive(exclusive), m_pacing(pacing),
      m_start(std::chrono::steady_clock::now()), m_lastPass(m_start), m_caption(window.windowTitle())
{
    // The application sees every event before its receiver does, the focused control's keys included.
    QCoreApplication::instance()->installEventFilter(this);
}

LongOperation::~LongOperation()
{
    // The filter is removed first; the caption is then put back only if pace() ever replaced it.
    QCoreApplication::instance()->removeEventFilter(this);
    if (m_captionChanged)
        m_window.setWindowTitle(m_caption);
}

bool LongOperation::pace()
{
    const auto now = std::chrono::steady_clock::now();
    // With the default 8 ms interval, a call 5 ms after the last pass skips event handling and
    // only reports the stop state.
    if (now - m_lastPass >= m_pacing.eventInterval) {
        m_lastPass = now;
        if (!m_progress.isEmpty() && now - m_start >= m_pacing.progressAfter) {
            m_window.setWindowTitle(m_progress);
            m_captionChanged = true;
        }
        // Pending input is dispatched here, so an Esc press sets m_stop during this call and the
        // return below reports it at once.
        m_platform.processEvents();
    }
    return !m_stop;
}

void LongOperation::setProgress(std::int64_t file, std::int64_t files, std::uint64_t words)
{
    // Built from the caption saved at construction: "Cindervale", 3, 120, 1234567 gives
    // "Cindervale - file 3 of 120 - 1,234,567 words".
    m_progress = QStringLiteral("%1 - file %2 of %3 - %4 words")
                     .arg(m_caption, GroupedNumber(std::uint64_t(file)), GroupedNumber(std::uint64_t(files)),
                          GroupedNumber(words));
}

bool LongOperation::inWindow(QObject* watched) const
{
    if (!watched->isWidgetType())
        return false;
    // window() is the top-level ancestor, so a separate dialog's widgets do not match and keep
    // their input.
    return static_cast<QWidget*>(watched)->window() == &m_window;
}

bool LongOperation::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Close is not input, so it is checked before the input test; returning false lets the close
    // go ahead.
    if (type == QEvent::Close && watched == &m_window) {
        // Closing the window ends the program: nothing is left to run for.
        m_stop = true;
        return false;
    }
    if (!IsInput(type) || !inWindow(watched))
        return false;
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_stop = true;
        return true;
    }
    // The release is swallowed too, so the control never sees half of an Esc keystroke.
    if (type == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return m_exclusive;
}

QString GroupedNumber(std::uint64_t number)
{
    QString digits = QString::number(number);
    // Commas go in from the right: for "1234567", at is 4 then 1, giving "1,234,567"; three or
    // fewer digits get none.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

} // namespace cindervale
