#pragma once

#include "Transport/BackgroundTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <functional>

namespace varnel::test {

// Qt's own waits for a window give up after 5 s, which a loaded machine can take: they get the common wait.
inline constexpr int windowWaitMs = 60000;

// Runs the event loop until the condition holds or the time is up; returns the condition's last value. The
// deadline is only reached by a failing test, so it is generous: a loaded machine under the sanitizers is slow.
inline bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs the event loop until the condition holds, for as long as the work it waits for goes on: heavy work (a long
// page building its rows) takes as long as the machine's load makes it, so the wait gives up only once `progress`
// has not changed for `stall`.
inline bool waitWhileAdvancing(const std::function<bool()> &condition, const std::function<qint64()> &progress,
                               std::chrono::milliseconds stall = std::chrono::seconds(60))
{
    for (;;) {
        bool reached = false;
        const qint64 before = progress();
        if (!waitUntil([&] { return (reached = condition()) || progress() != before; }, stall))
            return false;
        if (reached)
            return true;
    }
}

namespace detail {

inline int backgroundCallsRunning()
{
    return blockingPool()->activeThreadCount() + QThreadPool::globalInstance()->activeThreadCount();
}

// Counts the events handed to the main thread's objects while it lives.
class DeliveredEvents : public QObject
{
public:
    DeliveredEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeliveredEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    DeliveredEvents(const DeliveredEvents &) = delete;
    DeliveredEvents &operator=(const DeliveredEvents &) = delete;

    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

// One pass of the event loop that hands over everything pending, posted events included; true when it found
// nothing to hand over.
inline bool quietPass()
{
    const DeliveredEvents delivered;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    return delivered.count() == 0;
}

// At most `stillRunning` background calls run and a whole pass after that finds nothing queued. A worker posts
// its result before it stops counting as running, so that pass sees every result the others posted; a pass that
// handles nothing cannot have started another call, nor can anything it started have posted unseen.
inline bool settledPass(int stillRunning)
{
    if (backgroundCallsRunning() > stillRunning) {
        QCoreApplication::processEvents();
        return false;
    }
    return quietPass() && backgroundCallsRunning() <= stillRunning;
}

} // namespace detail

// No background call is running and none of their results is left to hand over (a finished load may start the
// next one: that one is running, and this is false).
inline bool backgroundCallsSettled()
{
    return detail::settledPass(0);
}

// Runs the event loop until at most `stillRunning` background calls are left (those the test holds back) and
// every result the others posted has been handed over: after it, a late answer that should change nothing has
// had its chance to.
inline bool waitForBackgroundWork(int stillRunning = 0, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    return waitUntil([stillRunning] { return detail::settledPass(stillRunning); }, timeout);
}

} // namespace varnel::test
