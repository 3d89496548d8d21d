#include "Transport/BackgroundTask.h"

#include <QEventLoop>
#include <QThread>

#include <memory>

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
