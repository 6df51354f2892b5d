#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>

class QWidget;

namespace cindervale {

namespace platform {
class Platform;
}

// How often a long operation lets the window handle pending events, and how long it runs before
// its caption shows how far it got.
struct LongOperationPacing
{
    std::chrono::milliseconds eventInterval{8};
    std::chrono::milliseconds progressAfter{500};
};

// Watches the window's input while one long operation runs: Esc, pressed anywhere in the window,
// becomes a request to stop it. An exclusive operation (the recovery run) also keeps every other
// piece of input from the window's controls, so it stays as exclusive as it is without handling
// events; the controls keep their look. Input to other windows (a report box) is left alone.
// Operations may nest (a drop inside a folder scan's event pass): the innermost one takes Esc.
class LongOperation final : public QObject
{
public:
    LongOperation(QWidget& window, platform::Platform& platform, bool exclusive,
                  LongOperationPacing pacing = {});
    ~LongOperation() override;

    LongOperation(const LongOperation&) = delete;
    LongOperation& operator=(const LongOperation&) = delete;

    bool stopRequested() const { return m_stop; }

    // Lets the window handle pending events when the interval has passed since the last pass.
    // Cheap enough to call per piece of a file. Returns true while no stop was asked for.
    bool pace();

    // The progress the caption shows from the next event pass on, once the operation has run
    // longer than the pacing says: "Cindervale - file 3 of 120 - 1,234,567 words".
    void setProgress(std::int64_t file, std::int64_t files, std::uint64_t words);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inWindow(QObject* watched) const;

    QWidget& m_window;
    platform::Platform& m_platform;
    bool m_exclusive;
    LongOperationPacing m_pacing;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastPass;
    QString m_caption;  // the window's caption before the operation
    QString m_progress; // the caption to show, empty when none
    bool m_captionChanged = false;
    bool m_stop = false;
};

// 1234567 as "1,234,567".
QString GroupedNumber(std::uint64_t number);

} // namespace cindervale
