// Passes B and C against plain reference versions of their rules, on random findings (fixed seeds):
// the sentences pass B opens, and the findings pass C drops around full addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "address_harness.hpp"

namespace merovan_core::address {
namespace {

using testing::build;
using testing::section_with;

Entity finding(std::string label, size_t start, size_t end, const Text& text) {
  Entity e;
  e.label = std::move(label);
  e.start = start;
  e.end = end;
  e.text = std::string(text.slice(start, end));
  return e;
}

TEST(AddressProperties, PassCDropsWhatLiesInsideOrAcrossAFullAddress) {
  const auto pp = build(section_with({}));
  const std::string content(60, 'x');
  const Text text(content);
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::vector<Entity> in;
    const int count = std::uniform_int_distribution<int>(1, 12)(random);
    for (int i = 0; i < count; ++i) {
      const char* labels[] = {"ADDR_FULL", "DATE", "PER", "LOC"};
      const size_t start = std::uniform_int_distribution<size_t>(0, 60)(random);
      // Mostly ordinary spans, some empty, a few reversed.
      size_t end = std::uniform_int_distribution<size_t>(0, 60)(random);
      if (random() % 4 != 0) end = std::min<size_t>(60, start + random() % 15);
      in.push_back(finding(labels[random() % 4], start, end, text));
    }

    std::vector<std::string> expected;
    std::vector<size_t> order(in.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return in[a].start < in[b].start; });
    for (const size_t i : order) {
      const Entity& e = in[i];
      bool dropped = false;
      for (const auto& f : in) {
        if (e.label == "ADDR_FULL" || f.label != "ADDR_FULL") continue;
        dropped = dropped || (e.start >= f.start && e.end <= f.end) || (e.start < f.end && f.start < e.end);
      }
      if (!dropped)
        expected.push_back(e.label + "[" + std::to_string(e.start) + "," + std::to_string(e.end) + ")");
    }

    auto es = Entities::with_aliases(in, {});
    detail::pass_c(pp, es, text);
    std::vector<std::string> got;
    for (size_t p = 0; p < es.positions.size(); ++p) {
      got.push_back(es.at(p).label + "[" + std::to_string(es.at(p).start) + "," +
                    std::to_string(es.at(p).end) + ")");
    }
    ASSERT_EQ(got, expected) << "round " << round;
  }
}

TEST(AddressProperties, PassBSearchesExactlyTheSentencesHoldingAnAnchor) {
  // Every digit is a number-first street of one character; "." ends a sentence.
  const auto pp = build(section_with({{"sentence_end", "\\."}, {"b_number_first", "\\d"}}));
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string content;
    const size_t n = std::uniform_int_distribution<size_t>(0, 40)(random);
    for (size_t i = 0; i < n; ++i) content.push_back("x.1"[random() % 3]);
    const Text text(content);

    std::vector<Entity> in;
    const int count = std::uniform_int_distribution<int>(0, 4)(random);
    for (int i = 0; i < count; ++i) {
      const size_t start = std::uniform_int_distribution<size_t>(0, n)(random);
      size_t end = std::uniform_int_distribution<size_t>(0, n)(random);
      if (random() % 3 != 0) end = std::min(n, start + random() % 4);
      in.push_back(finding(random() % 2 ? "LOC" : "PER", start, end, text));
    }

    // Reference: sentences end after each ".", the last one at the end of the text.
    std::vector<std::pair<size_t, size_t>> sentences;
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
      if (content[i] == '.') {
        sentences.emplace_back(from, i + 1);
        from = i + 1;
      }
    }
    sentences.emplace_back(from, n);
    std::vector<bool> covered(n + 60, false);
    for (const auto& e : in) {
      for (size_t i = e.start; i < e.end; ++i) covered[i] = true;
    }
    std::vector<size_t> expected;
    for (const auto& [a, b] : sentences) {
      const bool anchored = std::any_of(in.begin(), in.end(), [&](const Entity& e) {
        return e.label == "LOC" && e.start >= a && e.end <= b;
      });
      if (!anchored) continue;
      for (size_t i = a; i < b; ++i) {
        if (content[i] == '1' && !covered[i]) expected.push_back(i);
      }
    }

    auto es = Entities::with_aliases(in, {});
    detail::pass_b(pp, es, text);
    std::vector<size_t> got;
    for (size_t p = in.size(); p < es.positions.size(); ++p) got.push_back(es.at(p).start);
    ASSERT_EQ(got, expected) << "round " << round << " text \"" << content << "\"";
  }
}

}  // namespace
}  // namespace merovan_core::address
