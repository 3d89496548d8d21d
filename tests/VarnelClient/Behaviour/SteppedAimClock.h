#pragma once

#include "Behaviour/PointerAim.h"

#include <QPoint>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace varnel::test {

// The pointer rule's clock, still until the test steps it; the steady clock again once it goes. It starts well after
// the steady clock's time and any such clock before it, so whatever the rule saw before is in its past.
class SteppedAimClock
{
public:
    SteppedAimClock()
    {
        static qint64 last = 0;
        const qint64 steady =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        m_now = last = std::max(steady, last) + 3'600'000;
        pointerAim::setClock([this] { return m_now; });
    }
    ~SteppedAimClock() { pointerAim::setClock({}); }
    SteppedAimClock(const SteppedAimClock &) = delete;
    SteppedAimClock &operator=(const SteppedAimClock &) = delete;

    void step(qint64 milliseconds) { m_now += milliseconds; }

private:
    qint64 m_now;
};

// The middle of `widget` in its window, where the window system's pointer events are placed.
inline QPoint middleInWindow(const QWidget *widget)
{
    return widget->mapTo(widget->window(), widget->rect().center());
}

} // namespace varnel::test
