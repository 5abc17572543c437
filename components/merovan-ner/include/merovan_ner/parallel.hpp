// Work spread over a few threads: the model's windows of one text evaluated at once on the one
// loaded session, and the processor's share each run takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace merovan_ner::parallel {

// How the runs of one detection use the processor: `intra_threads` threads inside each model run
// (the session's intra-op count, 1 for none of its own) and `windows_at_once` windows run at the
// same time on the one session. Their product never exceeds the cores it was chosen for.
struct Share {
  uint32_t intra_threads = 1;
  uint32_t windows_at_once = 1;
  friend bool operator==(const Share&, const Share&) = default;
};

// The share for `cores` processor cores (0 counts as 1) when `requested_intra` intra-op threads are
// asked for: 0 (the engine's choice) gives one thread per run and one window per core, which
// measures fastest for the engine's small windows; N gives N threads per run and as many windows at
// once as leave no core shared, at least one.
Share share_for(uint32_t requested_intra, uint32_t cores);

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

}  // namespace merovan_ner::parallel
