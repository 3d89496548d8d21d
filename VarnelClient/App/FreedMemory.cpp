#include "App/FreedMemory.h"

#include <QThreadPool>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under the address sanitizer the heap is the sanitizer's own: a trim would only set glibc's unused heap up from a
// worker thread, racing with any other worker doing the same, and glibc aborts on that when the workers end.
#if defined(__SANITIZE_ADDRESS__)
#define VARNEL_HEAP_IS_GLIBC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNEL_HEAP_IS_GLIBC 0
#endif
#endif
#if !defined(VARNEL_HEAP_IS_GLIBC) && defined(__GLIBC__)
#define VARNEL_HEAP_IS_GLIBC 1
#endif

namespace varnel {

void limitAllocatorHeaps()
{
#if VARNEL_HEAP_IS_GLIBC
    mallopt(M_ARENA_MAX, 2);
#endif
}

void releaseFreedMemory()
{
#if VARNEL_HEAP_IS_GLIBC
    // One trim at a time: pages often go in bursts, and a second trim queued behind the first finds nothing.
    static std::atomic_bool trimming = false;
    if (trimming.exchange(true))
        return;
    QThreadPool::globalInstance()->start([] {
        malloc_trim(0);
        trimming = false;
    });
#endif
}

} // namespace varnel
