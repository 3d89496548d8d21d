#pragma once

#include <utility>

namespace varnel {

// For a table, pattern or other static that background work reads: made once and never destroyed, since a worker
// may still be reading it while the program's exit destroys the statics.
template <typename T>
const T &neverDestroyed(T value)
{
    return *new T(std::move(value));
}

} // namespace varnel
