/*
 * Turns the score rows of one window into entity groups in a single left-to-right pass. Each
 * unmasked row is reduced to its best label and softmax probability, then either joins the open
 * run or closes it and starts another. Closed runs go through close_group, and runs of "O" are
 * dropped only at the end, because they must first separate the entities around them.
 */
#include "merovan_ner/aggregate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace merovan_ner::aggregate {
namespace {

// The label without one leading "B-" or "I-".
std::string_view entity_type(std::string_view label) {
  if (label.starts_with("B-") || label.starts_with("I-")) label.remove_prefix(2);
  return label;
}

}  // namespace

Group close_group(std::span<const TokenEntity> run) {
  if (run.empty()) return {};
  const std::string_view first = run.front().label;
  const auto dash = first.find('-');
  Group group;
  group.label = std::string(dash == std::string_view::npos ? first : first.substr(dash + 1));
  group.start = run.front().start;
  group.end = run.back().end;
  double sum = 0;
  for (const auto& token : run) sum += static_cast<double>(token.score);
  group.score = static_cast<float>(sum / static_cast<double>(run.size()));
  return group;
}

std::vector<Group> aggregate_simple(std::span<const std::pair<std::size_t, std::size_t>> offsets,
                                    std::span<const uint32_t> special_tokens_mask,
                                    std::span<const float> logits, std::span<const std::string> labels) {
  const size_t classes = labels.size();
  if (classes == 0) return {};
  // The shortest list sets the bound; 20 scores for 9 classes count as 2 rows, the partial third
  // being ignored.
  const size_t tokens = std::min({offsets.size(), special_tokens_mask.size(), logits.size() / classes});

  std::vector<Group> groups;
  std::vector<TokenEntity> run;
  std::vector<float> e(classes);
  auto close = [&] {
    if (run.empty()) return;
    groups.push_back(close_group(run));
    run.clear();
  };

  for (size_t t = 0; t < tokens; ++t) {
    // A masked token does not close the run, so the tokens on either side of it can still join.
    if (special_tokens_mask[t] != 0) continue;
    const auto row = logits.subspan(t * classes, classes);

    float m = -std::numeric_limits<float>::infinity();
    for (const float x : row) {
      if (!std::isnan(x) && x > m) m = x;
    }
    float sum = 0;
    size_t best = 0;
    float best_e = -std::numeric_limits<float>::infinity();
    for (size_t c = 0; c < classes; ++c) {
      // Subtracting the maximum keeps exp from overflowing: scores 2 and 0 become 1 and 0.135,
      // giving a probability of 0.88.
      e[c] = std::exp(row[c] - m);
      sum += e[c];
      if (e[c] > best_e) {
        best_e = e[c];
        best = c;
      }
    }
    const TokenEntity token{labels[best], offsets[t].first, offsets[t].second, e[best] / sum};

    // After B-PER, I-PER continues the run, while B-PER or I-ORG starts a new one.
    const bool continues = !run.empty() && !token.label.starts_with("B-") &&
                           entity_type(token.label) == entity_type(run.back().label);
    if (!continues) close();
    run.push_back(token);
  }
  close();

  std::erase_if(groups, [](const Group& g) { return g.label == "O"; });
  return groups;
}

}  // namespace merovan_ner::aggregate
