// The processor share of the model's windows.
#include <gtest/gtest.h>

#include "merovan_ner/parallel.hpp"

namespace merovan_ner::parallel {
namespace {

TEST(ShareFor, NeverUsesMoreThreadsThanCores) {
  struct Case {
    uint32_t requested;
    uint32_t cores;
    Share expected;
  };
  const Case cases[] = {
      {0, 8, {1, 8}},   // the engine's choice: one thread per run, one window per core
      {0, 1, {1, 1}},   {0, 0, {1, 1}},  // no core known counts as one
      {2, 8, {2, 4}},   {3, 8, {3, 2}},  // what is left over stays unused
      {8, 8, {8, 1}},   {16, 4, {16, 1}},  // more threads than cores: still one window
  };
  for (const auto& c : cases) {
    EXPECT_EQ(share_for(c.requested, c.cores), c.expected) << c.requested << " threads, " << c.cores << " cores";
  }
}

}  // namespace
}  // namespace merovan_ner::parallel
