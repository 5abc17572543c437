// Work spread over a few threads of the calling process: the engine's independent scans of one text,
// and the model's windows of one text run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace merovan_core::parallel {

// The cores this process may run on (its affinity mask), at least 1.
uint32_t available_cores();

// Calls `work(i)` once for each i in [0, count) on up to `threads` threads at once, the calling
// thread among them, and returns when every call has returned. Indices are started in increasing
// order. When `work(i)` returns false, no index above i is started any more; every index below it is
// still processed, so the lowest index that returned false is the same as in the serial order.
// With `threads` <= 1 or `count` <= 1 everything runs on the calling thread, in order, stopping at
// the first false. `work` must not throw; a thread that cannot be started leaves its share to the
// others.
void for_each_index(size_t count, uint32_t threads, const std::function<bool(size_t)>& work);

}  // namespace merovan_core::parallel
