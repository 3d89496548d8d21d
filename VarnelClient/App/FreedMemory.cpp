#include "App/FreedMemory.h"

#include <QThreadPool>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under the address sanitizer the heap is the sanitizer's own: a trim would only set glibc's unused heap up from
// worker threads, racing with one another, and glibc aborts on that when the workers end.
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
    // Fixed, not left to the allocator: once it has freed a large mapped block it raises its bar for mapping to
    // that block's size and the free room a heap keeps at its top to twice it, and a worker's heap then keeps the
    // room of its largest read for good, where no trim reaches. Blocks below the highest bar it would come to are
    // taken from the heaps, which hand them out again without the system faulting the pages in anew; what lies free
    // at a heap's top beyond a megabyte goes back.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

void releaseFreedMemory()
{
#if VARNEL_HEAP_IS_GLIBC
    // Pages often go in bursts: a trim that has not started yet will also find what was freed since it was asked.
    static std::atomic_bool waiting = false;
    if (waiting.exchange(true))
        return;
    QThreadPool::globalInstance()->start([] {
        waiting = false;
        malloc_trim(0);
    });
#endif
}

} // namespace varnel
