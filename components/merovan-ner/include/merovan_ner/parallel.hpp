// Work spread over a few threads: the model's windows of one text evaluated at once on the one
// loaded session, and the processor's share each run takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "merovan_core/parallel.hpp"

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

// The core count and the index loop are the engine's own.
using merovan_core::parallel::available_cores;
using merovan_core::parallel::for_each_index;

}  // namespace merovan_ner::parallel
