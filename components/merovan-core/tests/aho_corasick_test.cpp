/*
 * Checks that the matcher reports each occurrence of its patterns, overlapping and nested ones
 * included, as a pattern index with byte offsets. Fixed cases spell out the expected order; random
 * and large pattern sets are compared with `naive`, a slow search that follows the same order.
 * Both sides must therefore agree on order as well as content: by end, then longest first, then by
 * pattern index.
 */
#include "merovan_core/aho_corasick.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace merovan_core::aho_corasick {
namespace {

Matcher build_ok(const std::vector<std::string>& patterns) {
  auto m = Matcher::build(patterns);
  EXPECT_TRUE(m) << m.error().message();
  // The expectation above does not stop a function that returns a value, so a failed build has to
  // abort before the matcher is moved out.
  if (!m) std::abort();
  return std::move(*m);
}

// Every occurrence by direct comparison, in the matcher's documented order.
std::vector<Match> naive(const std::vector<std::string>& patterns, std::string_view text) {
  std::vector<Match> out;
  for (size_t end = 1; end <= text.size(); ++end) {
    std::vector<Match> here;
    for (size_t p = 0; p < patterns.size(); ++p) {
      const std::string& pat = patterns[p];
      // Also keeps `end - pat.size()` from wrapping below zero.
      if (pat.empty() || pat.size() > end) continue;
      if (text.substr(end - pat.size(), pat.size()) == pat) {
        here.push_back(Match{static_cast<uint32_t>(p), end - pat.size(), end});
      }
    }
    // Matches of equal length at one end are copies of the same pattern; stability keeps them in
    // pattern order.
    std::stable_sort(here.begin(), here.end(),
                     [](const Match& a, const Match& b) { return a.end - a.start > b.end - b.start; });
    out.insert(out.end(), here.begin(), here.end());
  }
  return out;
}

TEST(AhoCorasick, ReportsOverlappingAndNestedOccurrences) {
  struct Case {
    const char* name;
    std::vector<std::string> patterns;
    std::string text;
    std::vector<Match> expected;
  };
  // In "été", "te" is not found, because the byte after "t" opens a two-byte "é". In "à paris" the
  // match starts at byte 3.
  const Case cases[] = {
      {"overlapping repeats", {"aa"}, "aaaa", {{0, 0, 2}, {0, 1, 3}, {0, 2, 4}}},
      {"nested, longer first at a shared end",
       {"he", "she", "hers", "his"},
       "ushers",
       {{1, 1, 4}, {0, 2, 4}, {2, 2, 6}}},
      {"suffix chain through failure links",
       {"abcd", "bcd", "cd", "d", "bc"},
       "abcd",
       {{4, 1, 3}, {0, 0, 4}, {1, 1, 4}, {2, 2, 4}, {3, 3, 4}}},
      {"the same pattern twice, in pattern order",
       {"paris", "x", "paris"},
       "à paris",
       {{0, 3, 8}, {2, 3, 8}}},
      {"multi-byte characters compared byte for byte",
       {"é", "été", "te"},
       "été",
       {{0, 0, 2}, {1, 0, 5}, {0, 3, 5}}},
      {"no occurrence", {"lyon"}, "lyo lyoN", {}},
      {"empty pattern never reported", {"", "a"}, "aa", {{1, 0, 1}, {1, 1, 2}}},
      {"empty text", {"a"}, "", {}},
      {"no pattern", {}, "abc", {}},
  };
  for (const auto& c : cases) {
    Matcher m = build_ok(c.patterns);
    EXPECT_EQ(m.find_overlapping(c.text), c.expected) << c.name;
    // Empty and repeated patterns still count, which keeps reported indices aligned with the input
    // list.
    EXPECT_EQ(m.pattern_count(), c.patterns.size()) << c.name;
  }
}

// Random pattern sets over a small alphabet with multi-byte letters, against direct comparison.
TEST(AhoCorasick, AgreesWithDirectComparison) {
  // "\xC3" is the first byte of "é" alone, so texts may be invalid UTF-8 and matches may begin
  // inside a character.
  const std::vector<std::string> alphabet = {"a", "b", "é", "\xC3", "ǅ", "𝔸"};
  std::mt19937 rng(7);
  auto word = [&](size_t max_len) {
    std::string w;
    const size_t len = rng() % (max_len + 1);
    for (size_t i = 0; i < len; ++i) w += alphabet[rng() % alphabet.size()];
    return w;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> patterns;
    const size_t count = 1 + rng() % 8;
    for (size_t i = 0; i < count; ++i) patterns.push_back(word(4));
    const std::string text = word(30);
    Matcher m = build_ok(patterns);
    ASSERT_EQ(m.find_overlapping(text), naive(patterns, text)) << "round " << round;
  }
}

TEST(AhoCorasick, ManyPatternsShareOneAutomaton) {
  std::vector<std::string> patterns;
  for (int i = 0; i < 5000; ++i) patterns.push_back("ville" + std::to_string(i));
  Matcher m = build_ok(patterns);
  // "ville50000" has no pattern of its own but still yields ville5, ville50 and ville500.
  const std::string text = "de ville12 à ville4999 puis ville50000";
  EXPECT_EQ(m.find_overlapping(text), naive(patterns, text));
}

}  // namespace
}  // namespace merovan_core::aho_corasick
