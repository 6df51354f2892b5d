#pragma once

#include "Platform.h"

#include <chrono>

namespace cindervale::platform {

// Lets the window process pending events from inside a long loop, at most once per interval,
// so the window stays responsive without the loop paying for an event pass per item.
class EventPacer
{
public:
    explicit EventPacer(Platform& platform, std::chrono::milliseconds interval = std::chrono::milliseconds(8))
        : m_platform(platform), m_interval(interval), m_last(std::chrono::steady_clock::now())
    {}

    // Cheap enough to call per item.
    void tick()
    {
        if ((++m_count & 0xFF) != 0 && !m_always)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (m_always || now - m_last >= m_interval) {
            m_last = now;
            m_platform.processEvents();
        }
    }

    // Processes events on every tick (tests that interleave work with a long loop use this).
    void setEveryTick(bool always) { m_always = always; }

private:
    Platform& m_platform;
    std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_last;
    unsigned m_count = 0;
    bool m_always = false;
};

} // namespace cindervale::platform
