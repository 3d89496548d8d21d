#include "Transport/BackgroundTask.h"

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

} // namespace varnel
