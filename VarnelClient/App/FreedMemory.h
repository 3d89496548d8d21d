#pragma once

class QObject;

namespace varnel {

// How much of what the window frees the process goes on holding. Without these the allocator keeps, for a window
// that runs all day, whatever the largest page and its reads once needed.

// Fewer allocator heaps, each giving back what lies free at its top: each worker thread that reads and decodes
// would otherwise grow a heap of its own and keep what it freed there. Called once, before the application starts
// its threads.
void limitAllocatorHeaps();

// Grows Qt's accessibility tables, once, to what the longest page needs, while the heap is still compact. Called
// once the application exists, before its first window.
void reserveAccessibilityEntries();

// Hands what the allocator holds free back to the system, off the main thread (after a page was deleted).
void releaseFreedMemory();

// The same, once `screen` and all it holds have been deleted.
void releaseFreedMemoryOnceGone(QObject *screen);

} // namespace varnel
