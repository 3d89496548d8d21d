#include "App/FreedMemory.h"

#include "HeapAccount.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using varnel::test::heapIsGlibc;

// What the process allocated that is resident: heaps, mapped blocks, stacks.
double residentAnonymousMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

// Written, and seen to be used: the allocation is made and kept until freed.
void *touched(std::size_t size)
{
    void *block = std::malloc(size);
    std::memset(block, 1, size);
    asm volatile("" : : "r"(block) : "memory");
    return block;
}

} // namespace

// A worker decodes a long answer into many small pieces and frees them: the heap gives the room back, though a far
// larger block (the answer's body) was freed before. Left to itself the allocator would have raised the free room a
// heap keeps at its top to twice that block, for good.
TEST(FreedMemory, AHeapGivesBackWhatItFreedAfterALargeBlockWent)
{
    if (!heapIsGlibc)
        GTEST_SKIP() << "the allocator is not the one whose heaps are limited";
    varnel::limitAllocatorHeaps();
    std::free(touched(16 * 1024 * 1024));
    const double before = residentAnonymousMiB();
    std::thread worker([] {
        std::vector<void *> pieces;
        for (int i = 0; i < 3072; ++i)
            pieces.push_back(touched(4096));
        for (void *piece : pieces)
            std::free(piece);
    });
    worker.join();
    EXPECT_LT(residentAnonymousMiB() - before, 4.0) << "12 MiB freed, and kept";
}

// Once reserved, the room stays: as many entries again as the longest page shows come and go without the tables
// taking anything more from the heap, so nothing of them is left between a page's blocks.
TEST(FreedMemory, TheRoomReservedForAccessibilityEntriesStays)
{
    if (!heapIsGlibc)
        GTEST_SKIP() << "the heap's own account is the allocator's, not this one's";
    varnel::reserveAccessibilityEntries();
    const std::size_t before = varnel::test::heapHeld();
    varnel::reserveAccessibilityEntries();
    const std::size_t after = varnel::test::heapHeld();
    EXPECT_LT(after > before ? after - before : 0, std::size_t(16 * 1024)) << "the tables grew again";
}
