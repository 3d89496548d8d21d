#pragma once

#include "Transport/BackgroundTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

#include <chrono>
#include <functional>

namespace varnel::test {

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

// No background call is running: the pools are idle and stay idle once their finished work is delivered (a
// finished load may start the next one).
inline bool backgroundCallsSettled()
{
    const auto running = [] { return blockingPool()->activeThreadCount() + QThreadPool::globalInstance()->activeThreadCount(); };
    QCoreApplication::processEvents();
    if (running() != 0)
        return false;
    QCoreApplication::processEvents();
    return running() == 0;
}

// Runs the event loop until at most `stillRunning` background calls are left (those the test holds back) and
// every result the others posted has been handed over: after it, a late answer that should change nothing has
// had its chance to.
inline bool waitForBackgroundWork(int stillRunning = 0, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const auto running = [] { return blockingPool()->activeThreadCount() + QThreadPool::globalInstance()->activeThreadCount(); };
    return waitUntil(
        [&] {
            if (running() > stillRunning)
                return false;
            // Results are posted before their worker ends: they are all queued by now.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            return running() <= stillRunning;
        },
        timeout);
}

} // namespace varnel::test
