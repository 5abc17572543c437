/*
 * Spreads the calls of an indexed job over the calling thread and its helpers, which claim indices
 * in increasing order from a shared counter. A call returning false keeps higher indices from
 * starting, yet lower ones still run, so the lowest refusing index is always reached.
 */
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "merovan_core/parallel.hpp"

namespace merovan_core::parallel {

uint32_t available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<uint32_t>(n);
  }
  return std::max(std::thread::hardware_concurrency(), 1U);
}

void for_each_index(size_t count, uint32_t threads, const std::function<bool(size_t)>& work) {
  if (threads <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      if (!work(i)) return;
    }
    return;
  }
  std::atomic<size_t> next{0};
  // Lowest index whose call returned false; `count` while none has.
  std::atomic<size_t> first_stop{count};
  const auto run = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count || i > first_stop.load(std::memory_order_acquire)) return;
      if (work(i)) continue;
      size_t seen = first_stop.load(std::memory_order_relaxed);
      // Only ever lowers the stop: after a refusal at 9, one at 5 stores 5 and a later one at 7
      // changes nothing.
      while (i < seen && !first_stop.compare_exchange_weak(seen, i, std::memory_order_acq_rel)) {
      }
    }
  };
  const size_t helpers = std::min<size_t>(threads, count) - 1;
  // Declared after the counters and `run`, so its destructor joins the helpers before what they
  // reference goes away.
  std::vector<std::jthread> pool;
  pool.reserve(helpers);
  for (size_t k = 0; k < helpers; ++k) {
    try {
      pool.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the threads already started, and this one, share the rest
    }
  }
  run();
}

}  // namespace merovan_core::parallel
