#pragma once

// What the allocator says it holds, for tests of what the window gives back.

#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnel::test {

// Under the address sanitizer the heap is the sanitizer's own, which the limits leave alone and whose account is not
// glibc's.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNEL_TEST_SANITIZED_HEAP
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VARNEL_TEST_SANITIZED_HEAP) || !defined(__GLIBC__)
constexpr bool heapIsGlibc = false;
#else
constexpr bool heapIsGlibc = true;
#endif

// Bytes the program holds: in the heap or, above the allocator's bar, in mappings of their own.
inline std::size_t heapHeld()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

} // namespace varnel::test
