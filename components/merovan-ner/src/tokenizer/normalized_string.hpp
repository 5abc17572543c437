// A piece of the input text together with its normalised form and, for every byte of the
// normalised form, the byte range of the input it comes from. Every normaliser and pre-tokeniser
// works on these, so that token offsets can always be given in the input text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/chars.hpp"

namespace merovan_ner::tok {

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Span&) const = default;
};

// How a delimiter found by a split is kept.
enum class SplitBehavior : uint8_t { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

// One piece of a text cut by a pattern: a span of the searched text and whether it matched.
struct Piece {
  Span span;
  bool is_match;
};

class NormalizedString {
 public:
  NormalizedString() = default;
  // A whole input text (or the part of it starting at byte `shift`).
  explicit NormalizedString(std::string_view original, std::size_t shift = 0);

  const std::string& get() const { return normalized_; }
  bool empty() const { return normalized_.empty(); }
  std::size_t size() const { return normalized_.size(); }
  // Span of this piece in the input text.
  Span original_span() const { return {shift_, shift_ + original_size_}; }

  // Input-text span of the normalised byte range [start, end), relative to this piece's own
  // original (add original_span().start for the input text); nullopt when out of range. An empty
  // range is returned unchanged.
  std::optional<Span> to_original(Span normalized) const;

  // Replaces the normalised bytes [start, end) by the characters of `dest` (see Change). The first
  // `initial_removed` characters of the range are dropped before `dest` applies.
  void transform_range(Span normalized, const std::vector<Change>& dest, std::size_t initial_removed);
  void transform(const std::vector<Change>& dest, std::size_t initial_removed) {
    transform_range({0, normalized_.size()}, dest, initial_removed);
  }

  template <typename Keep>
  void filter(Keep keep);
  template <typename Map>
  void map(Map fn);
  void lowercase();
  void normalize(NormalForm form);
  void prepend(std::string_view s);
  // Replaces every match of the pieces (spans of the current normalised text) by `content`.
  void replace(const std::vector<Piece>& pieces, std::string_view content);
  void strip(bool left, bool right);

  // The sub-piece for the normalised byte range (on character boundaries).
  NormalizedString slice(Span normalized) const;
  // Cuts along the pieces of a pattern search over get(), keeping delimiters per `behavior`;
  // empty results are kept (callers drop them).
  std::vector<NormalizedString> split(const std::vector<Piece>& pieces, SplitBehavior behavior) const;

 private:
  std::string normalized_;
  std::vector<Span> alignments_;  // one per byte of normalized_
  std::size_t original_size_ = 0;
  std::size_t shift_ = 0;
};

template <typename Keep>
void NormalizedString::filter(Keep keep) {
  // A removed character is folded into the kept character before it; removed characters at the
  // very start are dropped up front.
  std::vector<Change> kept;
  kept.reserve(normalized_.size());
  std::size_t leading_removed = 0;
  bool removed = false;
  std::size_t pos = 0;
  while (pos < normalized_.size()) {
    char32_t c = next_char(normalized_, pos);
    if (keep(c)) {
      kept.push_back({c, 0});
    } else {
      removed = true;
      if (kept.empty()) {
        ++leading_removed;
      } else {
        --kept.back().change;
      }
    }
  }
  if (removed) transform(kept, leading_removed);
}

template <typename Map>
void NormalizedString::map(Map fn) {
  std::vector<Change> out;
  out.reserve(normalized_.size());
  bool changed = false;
  std::size_t pos = 0;
  while (pos < normalized_.size()) {
    char32_t c = next_char(normalized_, pos);
    char32_t m = fn(c);
    changed = changed || m != c;
    out.push_back({m, 0});
  }
  if (changed) transform(out, 0);
}

}  // namespace merovan_ner::tok
