#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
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

// Work handed to runInBackground is numbered as it starts, and answered once its `done` has run on the main thread
// or been dropped. A page waits on what it started before showing itself.
class BackgroundAnswers
{
public:
    // The number the next work started gets.
    static quint64 next();
    // Whether all work numbered `from` or later has answered.
    static bool allAnsweredFrom(quint64 from);

    // One piece of work in flight, from its start until it is destroyed.
    class Ticket
    {
    public:
        Ticket();
        ~Ticket();
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;

    private:
        quint64 m_number;
    };
};

// Hands `answer` to the main thread from any thread. Answers are taken there one per pass of the event loop, in the
// order they came: answers that arrive together (a page's panels reading at once) never make one long pass with
// each other, nor with a frame.
void answerInTurn(std::function<void()> answer);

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
    auto ticket = std::make_shared<BackgroundAnswers::Ticket>();
    executor->start([task, future, guard = QPointer<QObject>(context), done = std::move(done),
                     ticket = std::move(ticket)]() mutable {
        (*task)();
        // Held in a shared pointer: a `done` need not be copyable.
        auto answer = std::make_shared<Done>(std::move(done));
        answerInTurn([future, guard, answer, ticket = std::move(ticket)] {
            if (guard)
                (*answer)(future);
        });
    });
}

template <typename Work, typename Done>
void runInBackground(QObject *context, Work work, Done done)
{
    runInBackground(context, blockingPool(), std::move(work), std::move(done));
}

} // namespace varnel
