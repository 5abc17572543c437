// The index loop that spreads the engine's independent work over threads.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "merovan_core/parallel.hpp"

namespace merovan_core::parallel {
namespace {

TEST(ForEachIndex, EveryIndexOnceWhateverTheThreadCount) {
  for (const uint32_t threads : {0U, 1U, 3U, 8U, 200U}) {
    for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{97}}) {
      std::vector<std::atomic<int>> calls(count);
      for_each_index(count, threads, [&](size_t i) {
        calls[i].fetch_add(1);
        return true;
      });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << i << " of " << count << ", " << threads;
    }
  }
}

TEST(ForEachIndex, AStopLeavesEveryLowerIndexProcessed) {
  // Indices 37 and 60 stop the loop: whatever the threads do, 0 to 36 are all processed, and no
  // index is started twice; the serial loop stops right at 37.
  for (const uint32_t threads : {1U, 4U, 16U}) {
    std::mutex mu;
    std::multiset<size_t> done;
    for_each_index(100, threads, [&](size_t i) {
      {
        std::lock_guard lock(mu);
        done.insert(i);
      }
      return i != 37 && i != 60;
    });
    for (size_t i = 0; i <= 37; ++i) EXPECT_EQ(done.count(i), 1u) << i << ", " << threads << " threads";
    for (const size_t i : done) EXPECT_EQ(done.count(i), 1u);
    if (threads == 1) {
      EXPECT_EQ(*done.rbegin(), 37u);
    }
  }
}

}  // namespace
}  // namespace merovan_core::parallel
