/*
 * Checks how per-token class scores become entity groups, and how a run of tokens is closed into
 * one group. The inputs are built by hand: byte offsets, a special-token mask, a flat array with
 * one row of scores per token, and the label list that gives the row its width. The results are
 * compared on entity type, byte range and score, including ties, huge scores, NaN and arrays of
 * unequal length.
 */
#include "merovan_ner/aggregate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ner_test_support.hpp"

namespace merovan_ner::aggregate {
namespace {

// A label's position is its class number. Tests that write classes as numbers depend on this
// order: 1 is B-PER and 2 is I-PER.
const std::vector<std::string> kLabels = {"O", "B-PER", "I-PER", "B-LOC", "I-LOC", "PER", "S-PER", "X-LOC"};

// A label absent from kLabels gives kLabels.size(), which is no class, so the cases must use
// listed labels only.
size_t class_of(const std::string& label) {
  return static_cast<size_t>(std::find(kLabels.begin(), kLabels.end(), label) - kLabels.begin());
}

// Token t spans bytes [10 t, 10 t + 5); none is special.
std::vector<Group> groups_of(const std::vector<std::string>& labels) {
  std::vector<size_t> classes;
  std::vector<std::pair<size_t, size_t>> offsets;
  for (size_t t = 0; t < labels.size(); ++t) {
    classes.push_back(class_of(labels[t]));
    offsets.emplace_back(10 * t, 10 * t + 5);
  }
  const std::vector<uint32_t> mask(labels.size(), 0);
  return aggregate_simple(offsets, mask, testing::one_hot_logits(classes, kLabels.size()), kLabels);
}

// Both token indexes are inclusive; the test turns them into bytes, so {"LOC", 4, 5} becomes bytes
// 40 to 55.
struct Expected {
  std::string label;
  size_t first;  // token range
  size_t last;
};

TEST(AggregateSimple, GroupsRunsOfTokens) {
  struct Case {
    std::vector<std::string> tokens;
    std::vector<Expected> groups;
  };
  // In the first case I-LOC after O opens a group by itself, and the B-LOC after it opens another
  // although the type is the same. I-LOC after B-PER is cut off because the type changes.
  const Case cases[] = {
      {{"B-PER", "I-PER", "O", "I-LOC", "B-LOC", "I-LOC"}, {{"PER", 0, 1}, {"LOC", 3, 3}, {"LOC", 4, 5}}},
      {{"B-PER", "B-PER"}, {{"PER", 0, 0}, {"PER", 1, 1}}},
      {{"B-PER", "I-LOC"}, {{"PER", 0, 0}, {"LOC", 1, 1}}},
      {{"I-PER", "I-PER"}, {{"PER", 0, 1}}},
      {{"PER", "PER"}, {{"PER", 0, 1}}},
      // "PER" and "I-PER" share the type PER; "B-PER" never continues a run.
      {{"PER", "I-PER", "B-PER", "PER"}, {{"PER", 0, 1}, {"PER", 2, 3}}},
      // Another prefix joins only identical labels and is named after the first '-'.
      {{"S-PER", "S-PER", "I-PER"}, {{"PER", 0, 1}, {"PER", 2, 2}}},
      {{"X-LOC", "I-LOC"}, {{"LOC", 0, 0}, {"LOC", 1, 1}}},
      {{"O", "O"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Group> want;
    for (const auto& g : c.groups) want.push_back({g.label, 10 * g.first, 10 * g.last + 5, 1.0f});
    auto got = groups_of(c.tokens);
    // One-hot rows of 10 against 0 give a probability just under 1.
    for (auto& g : got) {
      // With eight classes the softmax is 1 / (1 + 7e^-10), about 0.9997. The score is then set to
      // 1 so that whole groups can be compared with ==.
      EXPECT_NEAR(g.score, 1.0f, 1e-3f);
      g.score = 1.0f;
    }
    // Comparing the vectors also checks the number of groups and their order.
    EXPECT_EQ(got, want) << ::testing::PrintToString(c.tokens);
  }
}

TEST(AggregateSimple, SpecialTokensNeverJoinOrFormGroups) {
  // [CLS] Jean Dupont [SEP], the special rows scored as B-PER.
  const std::vector<std::pair<size_t, size_t>> offsets = {{0, 0}, {0, 4}, {5, 11}, {0, 0}};
  const std::vector<uint32_t> mask = {1, 0, 0, 1};
  // Were the mask ignored, the B-PER rows at both ends would each open a group at (0, 0).
  const std::vector<size_t> classes = {1, 1, 2, 1};
  const auto groups =
      aggregate_simple(offsets, mask, testing::one_hot_logits(classes, kLabels.size()), kLabels);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].label, "PER");
  EXPECT_EQ(groups[0].start, 0u);
  EXPECT_EQ(groups[0].end, 11u);

  // The two words keep their real offsets here and still vanish: the mask alone is enough to
  // exclude a token.
  const std::vector<uint32_t> all_special = {1, 1, 1, 1};
  EXPECT_TRUE(
      aggregate_simple(offsets, all_special, testing::one_hot_logits(classes, kLabels.size()), kLabels)
          .empty());
}

TEST(AggregateSimple, BestClassAndSoftmaxScore) {
  const std::vector<std::string> labels = {"O", "B-PER", "B-LOC"};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> row;
    std::string label;  // "" when the token is outside ("O")
    float score;
  };
  // The first row gives 3 / (1 + 3) = 0.75 and the tie e^2 / (1 + 2e^2) = 0.4683. For 1000 and 999
  // the result is 1 / (1 + e^-1) = 0.7311, although e^1000 itself overflows. In the last row NaN
  // does not win the maximum but still makes the score NaN.
  const Case cases[] = {
      {"probability of the best class", {0.0f, std::log(3.0f), -100.0f}, "PER", 0.75f},
      {"tie goes to the lower index", {0.0f, 2.0f, 2.0f}, "PER", 0.4683f},
      {"large values do not overflow", {0.0f, 1000.0f, 999.0f}, "PER", 0.7311f},
      {"NaN is ignored for the maximum", {nan, 1.0f, 3.0f}, "LOC", nan},
  };
  for (const auto& c : cases) {
    const std::vector<std::pair<size_t, size_t>> offsets = {{0, 4}};
    const std::vector<uint32_t> mask = {0};
    const auto groups = aggregate_simple(offsets, mask, c.row, labels);
    ASSERT_EQ(groups.size(), 1u) << c.name;
    EXPECT_EQ(groups[0].label, c.label) << c.name;
    // NaN compares unequal to everything, itself included, so EXPECT_NEAR could not accept it.
    if (std::isnan(c.score)) {
      EXPECT_TRUE(std::isnan(groups[0].score)) << c.name;
    } else {
      EXPECT_NEAR(groups[0].score, c.score, 1e-4f) << c.name;
    }
  }
}

TEST(AggregateSimple, InconsistentInputsReadOnlyWhatIsThere) {
  const std::vector<std::pair<size_t, size_t>> offsets = {{0, 4}, {5, 9}, {10, 14}};
  const std::vector<uint32_t> mask = {0, 0, 0};
  const std::vector<size_t> classes = {1, 2};  // two rows for three tokens
  const auto groups =
      aggregate_simple(offsets, mask, testing::one_hot_logits(classes, kLabels.size()), kLabels);
  ASSERT_EQ(groups.size(), 1u);
  // The group stops at the second token's end: the third has offsets and a mask entry but no row
  // of scores.
  EXPECT_EQ(groups[0].end, 9u);
  // An empty label list means rows of zero width, which must give no group rather than a division
  // by zero.
  EXPECT_TRUE(aggregate_simple(offsets, mask, {}, std::vector<std::string>{}).empty());
}

TEST(CloseGroup, LabelOffsetsAndMeanScore) {
  const std::string b_per = "B-PER", i_per = "I-PER", plain = "PER", two = "B-ORG-X";
  // The group runs from the first token's start to the last one's end, so byte 7, between the two
  // tokens, is covered as well.
  const TokenEntity run[] = {{b_per, 3, 7, 0.9f}, {i_per, 8, 12, 0.8f}};
  const auto group = close_group(run);
  EXPECT_EQ(group.label, "PER");
  EXPECT_EQ(group.start, 3u);
  EXPECT_EQ(group.end, 12u);
  EXPECT_NEAR(group.score, 0.85f, 1e-7f);
  // The mean is taken in double: it is the float nearest to the exact mean of the two floats.
  EXPECT_EQ(group.score, static_cast<float>((static_cast<double>(0.9f) + static_cast<double>(0.8f)) / 2));

  const TokenEntity single[] = {{plain, 0, 3, 0.5f}};
  EXPECT_EQ(close_group(single).label, "PER");
  // Only the part up to the first '-' is dropped; later dashes belong to the type.
  const TokenEntity dashes[] = {{two, 0, 3, 0.5f}};
  EXPECT_EQ(close_group(dashes).label, "ORG-X");

  // Many tokens: a float running sum would drift; the double one does not.
  std::vector<TokenEntity> many(10000, TokenEntity{i_per, 0, 1, 0.1f});
  // Exact equality holds because the rounding error of a double sum over 10000 terms is far below
  // half a float step.
  EXPECT_EQ(close_group(many).score, 0.1f);
}

}  // namespace
}  // namespace merovan_ner::aggregate
