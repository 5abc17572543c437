// Questions asked of a long list's candidates on slices at once: the answers of one pass over the
// whole list, whatever the number of threads.
#include "resolver_slices.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace merovan_core::resolver::detail {
namespace {

// `count` distinct findings, finding i at offset 10 i, labelled by i modulo 7.
std::vector<Entity> numbered(size_t count) {
  std::vector<Entity> out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i].text = "valeur " + std::to_string(i);
    out[i].label = "L" + std::to_string(i % 7);
    out[i].start = 10 * i;
    out[i].end = 10 * i + 5;
  }
  return out;
}

std::vector<std::string> described(const std::vector<Entity>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const Entity& e : list) {
    out.push_back(e.text + "|" + e.label.str() + "|" + std::to_string(e.start) + "|" + std::to_string(e.end) +
                  "|" + e.attrs.dump());
  }
  return out;
}

// Sizes around the slicing threshold and lists that do not divide evenly.
constexpr size_t kSizes[] = {0,
                             1,
                             kSliceCandidates,
                             2 * kSliceCandidates - 1,
                             2 * kSliceCandidates,
                             3 * kSliceCandidates + 5,
                             8 * kSliceCandidates + 3};
constexpr uint32_t kThreads[] = {1, 2, 3, 7};

TEST(EraseWhere, RemovesWhatEraseIfRemovesInTheSameOrder) {
  const auto drops = {
      +[](const Entity& e) { return e.label.str() == "L2" || e.start % 30 == 0; },
      +[](const Entity&) { return true; },
      +[](const Entity&) { return false; },
  };
  for (const size_t size : kSizes) {
    for (const auto drop : drops) {
      std::vector<Entity> expected = numbered(size);
      std::erase_if(expected, drop);
      for (const uint32_t threads : kThreads) {
        std::vector<Entity> list = numbered(size);
        erase_where(list, drop, threads);
        EXPECT_EQ(described(list), described(expected)) << size << " findings, " << threads << " threads";
      }
    }
  }
}

// A candidate changed by `keep` keeps its change and its place; one it does not keep is removed.
TEST(KeepWhere, ChangesAndRemovesAsOnePassDoes) {
  const auto keep = [](Entity& e) {
    if (e.label.str() == "L3") return false;
    if (e.start % 20 == 0) {
      e.text += " (revu)";
      e.set("source", "REVU");
      ++e.end;
    }
    return true;
  };
  for (const size_t size : kSizes) {
    std::vector<Entity> expected = numbered(size);
    std::vector<Entity> one_pass;
    for (Entity& e : expected) {
      if (keep(e)) one_pass.push_back(e);
    }
    for (const uint32_t threads : kThreads) {
      std::vector<Entity> list = numbered(size);
      keep_where(list, keep, threads);
      EXPECT_EQ(described(list), described(one_pass)) << size << " findings, " << threads << " threads";
    }
  }
}

TEST(OverRanges, CoversEveryIndexOnceInContiguousRangesInOrder) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{10}, size_t{1001}}) {
    for (const size_t slices : {size_t{1}, size_t{2}, size_t{3}, size_t{8}}) {
      std::vector<std::pair<size_t, size_t>> ranges(slices, {SIZE_MAX, SIZE_MAX});
      over_ranges(count, slices, [&](size_t k, size_t begin, size_t end) { ranges[k] = {begin, end}; });
      size_t next = 0;
      for (const auto& [begin, end] : ranges) {
        EXPECT_EQ(begin, next) << count << " in " << slices;
        EXPECT_LE(begin, end);
        next = end;
      }
      EXPECT_EQ(next, count) << count << " in " << slices;
    }
  }
}

}  // namespace
}  // namespace merovan_core::resolver::detail
