#include "App/FreedMemory.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <vector>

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

namespace {

// As many widgets as the longest page shows at once, every row of its lists built (about 12,300), with room over.
constexpr int longestPageWidgets = 16000;

// Holds a place in the tables while they grow; nothing ever asks it anything.
class ReservedEntry final : public QAccessibleInterface
{
public:
    bool isValid() const override { return true; }
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *parent() const override { return nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QRect rect() const override { return {}; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::Role role() const override { return QAccessible::NoRole; }
    QAccessible::State state() const override { return {}; }
};

} // namespace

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

void reserveAccessibilityEntries()
{
    // Qt keeps an entry for every widget shown, whether or not a reader listens, in tables that grow and never
    // shrink. Grown while a long page is built, their blocks come to lie between the page's own, and once the page
    // has gone they keep its memory resident, a page here and there. Grown now, while the heap is compact, the
    // tables by number and by entry never grow again. The one by object is left to grow: it would need an object
    // for each place, several times the cost at start.
    std::vector<QAccessible::Id> ids;
    ids.reserve(longestPageWidgets);
    for (int i = 0; i < longestPageWidgets; ++i)
        ids.push_back(QAccessible::registerAccessibleInterface(new ReservedEntry));
    // The room stays.
    for (const QAccessible::Id id : ids)
        QAccessible::deleteAccessibleInterface(id);
#if VARNEL_HEAP_IS_GLIBC
    malloc_trim(0);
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

void releaseFreedMemoryOnceGone(QObject *screen)
{
    // `destroyed` comes before a widget's children are deleted: the release waits for the deletion to end.
    QObject::connect(screen, &QObject::destroyed, qApp, [] {
        QMetaObject::invokeMethod(qApp, [] { releaseFreedMemory(); }, Qt::QueuedConnection);
    });
}

} // namespace varnel
