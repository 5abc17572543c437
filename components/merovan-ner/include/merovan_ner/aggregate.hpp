// Turning one window's per-token class scores into entity groups ("simple" aggregation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace merovan_ner::aggregate {

// One non-special token with its best class.
struct TokenEntity {
  std::string_view label;  // the best class's entry of the label list (not a copy)
  uint64_t start = 0;      // byte offsets of the token in the window text
  uint64_t end = 0;
  float score = 0;  // softmax probability of the best class
};

// One run of tokens of the same entity type.
struct Group {
  std::string label;   // the type: the first token's label after its first '-' ("PER" for "B-PER")
  uint64_t start = 0;  // start of the run's first token in the window text
  uint64_t end = 0;    // end of the run's last token
  float score = 0;     // mean of the tokens' scores (summed and divided in double)

  friend bool operator==(const Group&, const Group&) = default;
};

// Groups the tokens of one window encoding. Row t of `logits` (label_count = labels.size() values)
// belongs to token t; tokens whose mask entry is non-zero (special tokens) are skipped. Each token
// takes the first class with the largest score (softmax in float, NaN ignored for the maximum); a
// token joins the open run when its label does not start with "B-" and its type (label without one
// leading "B-" or "I-") equals the type of the run's last token. Groups labelled exactly "O" are
// dropped. Never fails: with inconsistent lengths only the tokens present in all three lists are
// read, and an empty label list gives no group.
std::vector<Group> aggregate_simple(std::span<const std::pair<std::size_t, std::size_t>> offsets,
                                    std::span<const uint32_t> special_tokens_mask,
                                    std::span<const float> logits, std::span<const std::string> labels);

// Closes a non-empty run: label after the first '-' of the first token's label (the whole label
// without '-'), start of the first token, end of the last, mean score computed in double and
// narrowed to float. An empty run gives an empty group with score 0.
Group close_group(std::span<const TokenEntity> run);

}  // namespace merovan_ner::aggregate
