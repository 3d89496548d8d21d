#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <future>
#include <memory>
#include <type_traits>

namespace varnel {

// The pool for work that mostly waits: network calls, keychain answers, a prompt's one-time code. Sized by calls
// in flight rather than by CPUs, so a long workspace load or a call waiting on the user never queues an update
// check or a sign-in step behind it. Qt's global pool stays for CPU work.
QThreadPool *blockingPool();

// The way out, once the window is gone: runs the main thread's events until the blocking pool has no work left,
// so a write the user pressed ends (or times out) before the program does, and no worker outlives main. The
// events keep running meanwhile because a write may still hand a step to the main thread.
void finishBackgroundWork();

// Runs blocking work on `executor` (a QThreadPool, or anything else with start(std::function<void()>)) and hands
// its ready future (value or exception) to `done` on the main thread; `done` is dropped when `context` is gone by
// then. The guard is read on the main thread only: posting to `context` itself from the worker would race with
// its deletion.
template <typename Executor, typename Work, typename Done>
void runInBackground(QObject *context, Executor *executor, Work work, Done done)
{
    using Result = std::invoke_result_t<Work &>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::shared_future<Result> future = task->get_future().share();
    executor->start([task, future, guard = QPointer<QObject>(context), done = std::move(done)]() mutable {
        (*task)();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [future, guard, done = std::move(done)]() mutable {
                if (guard)
                    done(future);
            },
            Qt::QueuedConnection);
    });
}

template <typename Work, typename Done>
void runInBackground(QObject *context, Work work, Done done)
{
    runInBackground(context, blockingPool(), std::move(work), std::move(done));
}

} // namespace varnel
