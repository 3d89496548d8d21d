#include "Transport/BackgroundTask.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace varnel {

QThreadPool *blockingPool()
{
    // Threads are cheap next to a stalled call; idle ones expire after the pool's default 30 s.
    static QThreadPool *const pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(128);
        return created;
    }();
    return pool;
}

namespace {

struct InFlight
{
    std::mutex mutex;
    quint64 next = 0;
    std::vector<quint64> numbers;
};

InFlight &inFlight()
{
    // Never destroyed: a worker may drop its ticket as the program ends.
    static InFlight *const state = new InFlight;
    return *state;
}

struct Turns
{
    std::mutex mutex;
    std::deque<std::function<void()>> waiting;
    // The main thread's. A zero timer fires after what the pass before it queued; it is armed again only once what
    // an answer queued in turn has run, so the next answer never shares a pass with that either.
    QPointer<QTimer> timer;
    bool taking = false;
};

Turns &turns()
{
    // Never destroyed: a worker may still hand over an answer as the program ends.
    static Turns *const state = new Turns;
    return *state;
}

bool anyWaiting()
{
    Turns &state = turns();
    const std::lock_guard lock(state.mutex);
    return !state.waiting.empty();
}

void armTurns()
{
    Turns &state = turns();
    if (!state.taking && !state.timer->isActive() && anyWaiting())
        state.timer->start();
}

void takeOneAnswer()
{
    Turns &state = turns();
    std::function<void()> answer;
    {
        const std::lock_guard lock(state.mutex);
        if (state.waiting.empty())
            return;
        answer = std::move(state.waiting.front());
        state.waiting.pop_front();
    }
    state.taking = true;
    QMetaObject::invokeMethod(
        state.timer,
        [] {
            turns().taking = false;
            armTurns();
        },
        Qt::QueuedConnection);
    answer();
}

void startTurns()
{
    Turns &state = turns();
    if (!state.timer) {
        state.timer = new QTimer(QCoreApplication::instance());
        state.timer->setSingleShot(true);
        state.timer->setInterval(0);
        QObject::connect(state.timer, &QTimer::timeout, state.timer, &takeOneAnswer);
    }
    armTurns();
}

} // namespace

void answerInTurn(std::function<void()> answer)
{
    Turns &state = turns();
    {
        const std::lock_guard lock(state.mutex);
        state.waiting.push_back(std::move(answer));
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &startTurns, Qt::QueuedConnection);
}

quint64 BackgroundAnswers::next()
{
    InFlight &state = inFlight();
    const std::lock_guard lock(state.mutex);
    return state.next;
}

bool BackgroundAnswers::allAnsweredFrom(quint64 from)
{
    InFlight &state = inFlight();
    const std::lock_guard lock(state.mutex);
    return std::none_of(state.numbers.begin(), state.numbers.end(), [from](quint64 each) { return each >= from; });
}

BackgroundAnswers::Ticket::Ticket()
{
    InFlight &state = inFlight();
    const std::lock_guard lock(state.mutex);
    m_number = state.next++;
    state.numbers.push_back(m_number);
}

BackgroundAnswers::Ticket::~Ticket()
{
    InFlight &state = inFlight();
    const std::lock_guard lock(state.mutex);
    std::erase(state.numbers, m_number);
}

void finishBackgroundWork()
{
    QEventLoop loop;
    const std::unique_ptr<QThread> waiter(QThread::create([] { blockingPool()->waitForDone(); }));
    QObject::connect(waiter.get(), &QThread::finished, &loop, &QEventLoop::quit);
    waiter->start();
    loop.exec();
    waiter->wait();
}

} // namespace varnel
