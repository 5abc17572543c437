// Multi-pattern literal search (Aho-Corasick) reporting every occurrence of every pattern,
// overlapping and nested ones included, in one pass over the text.
//
// Patterns and text are compared byte for byte (no folding: callers fold both sides themselves).
// Pattern numbers are positions in the list given to `Matcher::build`. An empty pattern is kept in
// the numbering but never reported. A `Matcher` is immutable once built and may search from several
// threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_core::aho_corasick {

// One occurrence: pattern number and its byte span [start, end) in the text.
struct Match {
  uint32_t pattern = 0;
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

// The automaton could not be built (too many patterns or states for its 32-bit numbering).
struct BuildError {
  std::string text;
  const std::string& message() const { return text; }
};

class Matcher {
 public:
  static std::expected<Matcher, BuildError> build(std::span<const std::string> patterns);

  // Every occurrence, ordered by end offset; among occurrences that end at the same byte, longer
  // patterns first, and equal patterns by pattern number.
  std::vector<Match> find_overlapping(std::string_view text) const;

  // The same occurrences in the same order, each handed to `on_match(const Match&)` as it is found
  // rather than gathered: a long text's list is never held.
  template <class OnMatch>
  void for_each_overlapping(std::string_view text, OnMatch&& on_match) const {
    uint32_t state = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      state = state < dense_states_ ? dense_[size_t{state} * class_count_ + byte_class_[byte]]
                                    : step(state, byte);
      const size_t end = i + 1;
      for (uint32_t s = report_[state]; s != kNone; s = dict_[s]) {
        for (uint32_t k = out_begin_[s]; k < out_begin_[s + 1]; ++k) {
          const uint32_t p = out_patterns_[k];
          on_match(Match{p, end - pattern_lengths_[p], end});
        }
      }
    }
  }

  size_t pattern_count() const { return pattern_lengths_.size(); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t step(uint32_t state, unsigned char byte) const;

  // States are numbered in breadth-first order, the root being 0. Edges of state s are
  // edge_bytes_/edge_targets_[edge_begin_[s] .. edge_begin_[s + 1]), sorted by byte; the root's are
  // also spread into `root_` for a direct lookup.
  std::vector<uint32_t> edge_begin_;
  std::vector<unsigned char> edge_bytes_;
  std::vector<uint32_t> edge_targets_;
  uint32_t root_[256] = {};
  std::vector<uint32_t> fail_;
  // Nearest state on the failure chain (the state itself excluded) that ends a pattern, or kNone.
  std::vector<uint32_t> dict_;
  // Patterns ending exactly at state s: out_patterns_[out_begin_[s] .. out_begin_[s + 1]), ascending.
  std::vector<uint32_t> out_begin_;
  std::vector<uint32_t> out_patterns_;
  std::vector<size_t> pattern_lengths_;
  // Full rows of transitions (failures already followed) for the states below `dense_states_`:
  // dense_[s * class_count_ + byte_class_[byte]]; the bytes no pattern holds share class 0.
  std::array<uint16_t, 256> byte_class_{};
  size_t class_count_ = 1;
  uint32_t dense_states_ = 0;
  std::vector<uint32_t> dense_;
  // The first state on the failure chain, the state itself included, that ends a pattern, or kNone.
  std::vector<uint32_t> report_;
};

}  // namespace merovan_core::aho_corasick
