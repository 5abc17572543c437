// Questions asked of each candidate of a long list on its own, on slices of the list at once: the
// same answers as one pass over the whole list on one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "merovan_core/entity.hpp"
#include "merovan_core/parallel.hpp"
#include "resolver_stages_common.hpp"

namespace merovan_core::resolver::detail {

// Below this many candidates a slice is not worth a thread.
inline constexpr size_t kSliceCandidates = 4096;

// The number of slices `count` candidates are cut into on up to `threads` threads: 1 below two
// slices' worth.
inline size_t slice_count(size_t count, uint32_t threads) {
  return std::max<size_t>(1, std::min<size_t>(threads, count / kSliceCandidates));
}

// Calls `work(k, begin, end)` for each of `slices` contiguous ranges k covering [0, count) in order,
// at once on as many threads, and returns when all have ended; the first exception of a range (in
// the ranges' order) is thrown again then.
template <class Work>
void over_ranges(size_t count, size_t slices, Work&& work) {
  if (slices <= 1) {
    work(size_t{0}, size_t{0}, count);
    return;
  }
  const size_t base = count / slices;
  const size_t extra = count % slices;
  const auto begin_of = [&](size_t k) { return k * base + std::min(k, extra); };
  std::vector<std::exception_ptr> failed(slices);
  parallel::for_each_index(slices, static_cast<uint32_t>(slices), [&](size_t k) {
    try {
      work(k, begin_of(k), begin_of(k + 1));
    } catch (...) {
      failed[k] = std::current_exception();
    }
    return true;
  });
  for (const std::exception_ptr& e : failed) {
    if (e) std::rethrow_exception(e);
  }
}

// `std::erase_if(list, drop)` for a `drop` that is safe to call from several threads at once: `drop`
// is asked about every candidate (on slices at once), then those it named are removed, in order.
// Patterns may be matched: each thread takes its match scratch from a shard of its own.
template <class Drop>
void erase_where(std::vector<Entity>& list, Drop&& drop, uint32_t threads = parallel::available_cores()) {
  const size_t slices = slice_count(list.size(), threads);
  if (slices <= 1) {
    std::erase_if(list, drop);
    return;
  }
  std::vector<unsigned char> dropped(list.size());
  over_ranges(list.size(), slices, [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) dropped[i] = drop(std::as_const(list[i])) ? 1 : 0;
  });
  erase_marked(list, dropped);
}

// Asks `keep` of every candidate (on slices at once), which may change the candidate it is given
// and says whether it stays; those it does not keep are then removed, in order. The same list as
// one pass on one thread for a `keep` that reads nothing but its candidate and shared constants.
template <class Keep>
void keep_where(std::vector<Entity>& list, Keep&& keep, uint32_t threads = parallel::available_cores()) {
  std::vector<unsigned char> dropped(list.size());
  over_ranges(list.size(), slice_count(list.size(), threads), [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) dropped[i] = keep(list[i]) ? 0 : 1;
  });
  erase_marked(list, dropped);
}

}  // namespace merovan_core::resolver::detail
