/*
 * Rewrites a text while keeping, for each byte of the result, the byte range of the original it
 * stems from. Lowercasing, Unicode normalisation, prepending and stripping state their edit as a
 * list of Change entries, which transform_range applies to text and alignments together;
 * replacement builds both anew from pattern pieces. Text and alignments are indexed by the same
 * byte positions, so an edit has to keep them equally long. Slicing and splitting cut out pieces
 * whose alignments are rebased to their own start.
 */
#include "tokenizer/normalized_string.hpp"

#include <algorithm>

namespace merovan_ner::tok {

// Starts as an identity mapping in which each byte carries the span of its whole character: the
// three bytes of "aé" get {0,1}, {1,3} and {1,3}. Spans count from the start of `original`; the
// shift is kept apart.
NormalizedString::NormalizedString(std::string_view original, std::size_t shift)
    : normalized_(original), original_size_(original.size()), shift_(shift) {
  alignments_.reserve(original.size());
  std::size_t pos = 0;
  while (pos < original.size()) {
    std::size_t start = pos;
    next_char(original, pos);
    alignments_.insert(alignments_.end(), pos - start, Span{start, pos});
  }
}

// Joins the start of the first byte's span to the end of the last byte's, so a range that cuts a
// character still yields all of it: {1,2} in an unedited "aé" gives {1,3}.
std::optional<Span> NormalizedString::to_original(Span r) const {
  if (r.start == r.end) return r;
  if (r.start > r.end || r.end > alignments_.size()) return std::nullopt;
  return Span{alignments_[r.start].start, alignments_[r.end - 1].end};
}

void NormalizedString::transform_range(Span range, const std::vector<Change>& dest,
                                       std::size_t initial_removed) {
  // Walks the replaced characters alongside `dest`: a replacing character takes the alignment of
  // the character it replaces, an inserted one the alignment of the byte before it.
  std::size_t cursor = range.start;
  for (std::size_t i = 0; i < initial_removed && cursor < range.end; ++i) next_char(normalized_, cursor);

  std::string out;
  out.reserve(range.end - range.start + dest.size());
  std::vector<Span> aligns;
  aligns.reserve(range.end - range.start + dest.size());
  // `change` also says how far the cursor moves in the old text: 1 leaves it, 0 passes one
  // character, -2 passes one and the two removed after it. Filtering the NUL out of "a", NUL, "b"
  // gives {a,-1}, {b,0}, so b finds its own alignment and not the NUL's.
  for (const auto& d : dest) {
    Span align;
    if (d.change > 0) {
      align = cursor == 0 ? Span{0, 0} : alignments_[cursor - 1];
    } else {
      if (cursor < alignments_.size()) {
        align = alignments_[cursor];
      } else if (!alignments_.empty()) {
        // With more replacements than old characters the cursor can reach the end of the text; the
        // last alignment then serves again.
        align = alignments_.back();
      }
      if (cursor < range.end) next_char(normalized_, cursor);
      for (int k = 0; k < -d.change && cursor < range.end; ++k) next_char(normalized_, cursor);
    }
    std::size_t before = out.size();
    append_utf8(out, d.c);
    aligns.insert(aligns.end(), out.size() - before, align);
  }

  // The old text and alignments are overwritten only here, because the loop above reads both
  // through the cursor.
  normalized_.replace(range.start, range.end - range.start, out);
  alignments_.erase(alignments_.begin() + static_cast<std::ptrdiff_t>(range.start),
                    alignments_.begin() + static_cast<std::ptrdiff_t>(range.end));
  alignments_.insert(alignments_.begin() + static_cast<std::ptrdiff_t>(range.start), aligns.begin(),
                     aligns.end());
}

void NormalizedString::lowercase() {
  std::vector<Change> out;
  out.reserve(normalized_.size());
  bool changed = false;
  std::size_t pos = 0;
  while (pos < normalized_.size()) {
    char32_t c = next_char(normalized_, pos);
    std::size_t before = out.size();
    lowercase_changes(c, out);
    // The size test catches a lowercase form of several characters, of which back() would show
    // only the last.
    changed = changed || out.size() != before + 1 || out.back().c != c;
  }
  if (changed) transform(out, 0);
}

void NormalizedString::normalize(NormalForm form) {
  auto out = normalize_changes(normalized_, form);
  // Skip the rewrite when nothing changes (the usual case for text already in the form).
  bool same = true;
  std::size_t pos = 0;
  for (const auto& d : out) {
    if (d.change != 0 || pos >= normalized_.size() || next_char(normalized_, pos) != d.c) {
      same = false;
      break;
    }
  }
  // Matching entries only prove that `out` is a prefix of the text; the position check rules out a
  // leftover tail.
  if (same && pos == normalized_.size()) return;
  transform(out, 0);
}

void NormalizedString::prepend(std::string_view s) {
  if (normalized_.empty() || s.empty()) return;
  std::size_t first_end = 0;
  char32_t first = next_char(normalized_, first_end);
  // The prefix takes the place of the first character (and so its alignment); the first
  // character follows as an insertion with the same alignment.
  std::vector<Change> dest;
  // Putting "▁" before "Hi" gives {▁,0}, {H,1}: "▁" replaces H and takes its span {0,1}, then H is
  // inserted and takes the same span from the byte before the cursor.
  std::size_t pos = 0;
  while (pos < s.size()) dest.push_back({next_char(s, pos), dest.empty() ? 0 : 1});
  dest.push_back({first, 1});
  transform_range({0, first_end}, dest, 0);
}

void NormalizedString::replace(const std::vector<Piece>& pieces, std::string_view content) {
  // One pass over the pieces (spans of the current text, in order). The replacement of a match
  // takes the alignment of the match's last byte, as an insertion after the removed characters
  // would; a match at the very start of an empty prefix aligns with nothing.
  bool any = false;
  for (const auto& p : pieces) any = any || p.is_match;
  if (!any) return;
  std::string out;
  std::vector<Span> aligns;
  out.reserve(normalized_.size());
  aligns.reserve(normalized_.size());
  // The pieces must cover the whole text, since the result is built from them alone. Replacing " "
  // by "▁" in "a b" gives all three bytes of "▁" the span {1,2}; empty content deletes the match.
  for (const auto& p : pieces) {
    if (!p.is_match) {
      out.append(normalized_, p.span.start, p.span.end - p.span.start);
      aligns.insert(aligns.end(), alignments_.begin() + static_cast<std::ptrdiff_t>(p.span.start),
                    alignments_.begin() + static_cast<std::ptrdiff_t>(p.span.end));
      continue;
    }
    Span align = p.span.end == 0 ? Span{0, 0} : alignments_[p.span.end - 1];
    out.append(content);
    aligns.insert(aligns.end(), content.size(), align);
  }
  normalized_ = std::move(out);
  alignments_ = std::move(aligns);
}

void NormalizedString::strip(bool left, bool right) {
  std::vector<char32_t> chars;
  std::size_t pos = 0;
  while (pos < normalized_.size()) chars.push_back(next_char(normalized_, pos));
  std::size_t leading = 0;
  if (left) {
    while (leading < chars.size() && is_whitespace(chars[leading])) ++leading;
  }
  std::size_t trailing = 0;
  // Characters already counted as leading are excluded, so `last` cannot fall below `leading`.
  // Three spaces stripped on both sides count as 3 leading and 0 trailing, which leaves an empty
  // list and an empty text.
  if (right) {
    while (trailing < chars.size() - leading && is_whitespace(chars[chars.size() - 1 - trailing])) ++trailing;
  }
  if (leading == 0 && trailing == 0) return;
  std::vector<Change> dest;
  std::size_t last = chars.size() - trailing;  // one past the last kept character
  for (std::size_t i = leading; i < last; ++i) {
    dest.push_back({chars[i], i + 1 == last ? -static_cast<int>(trailing) : 0});
  }
  transform(dest, leading);
}

NormalizedString NormalizedString::slice(Span r) const {
  NormalizedString out;
  Span original = to_original(r).value_or(Span{0, 0});
  out.normalized_ = normalized_.substr(r.start, r.end - r.start);
  out.alignments_.reserve(r.end - r.start);
  for (std::size_t i = r.start; i < r.end && i < alignments_.size(); ++i) {
    const Span& a = alignments_[i];
    // Offsets are unsigned, so a span starting before the slice is clamped to 0 instead of
    // wrapping round. Slicing {3,5} from an unedited "ab cd" turns {3,4}, {4,5} into {0,1}, {1,2}
    // and adds 3 to the shift.
    out.alignments_.push_back({a.start >= original.start ? a.start - original.start : 0,
                               a.end >= original.start ? a.end - original.start : 0});
  }
  out.original_size_ = original.end >= original.start ? original.end - original.start : 0;
  out.shift_ = shift_ + original.start;
  return out;
}

std::vector<NormalizedString> NormalizedString::split(const std::vector<Piece>& pieces,
                                                      SplitBehavior behavior) const {
  // Works on spans first and slices at the end. For "a--b" with each dash a match of its own,
  // Contiguous gives "a", "--", "b"; MergedWithPrevious "a-", "-", "b"; MergedWithNext "a", "-",
  // "-b".
  std::vector<Span> kept;
  kept.reserve(pieces.size());
  switch (behavior) {
    case SplitBehavior::Isolated:
      for (const auto& p : pieces) kept.push_back(p.span);
      break;
    case SplitBehavior::Removed:
      for (const auto& p : pieces) {
        if (!p.is_match) kept.push_back(p.span);
      }
      break;
    case SplitBehavior::Contiguous: {
      bool previous = false;
      for (const auto& p : pieces) {
        // `previous` starts false, so an unmatched first piece looks like a continuation; the
        // empty test makes it open a span instead.
        if (p.is_match == previous && !kept.empty()) {
          kept.back().end = p.span.end;
        } else {
          kept.push_back(p.span);
        }
        previous = p.is_match;
      }
      break;
    }
    case SplitBehavior::MergedWithPrevious: {
      bool previous = false;
      for (const auto& p : pieces) {
        if (p.is_match && !previous && !kept.empty()) {
          kept.back().end = p.span.end;
        } else {
          kept.push_back(p.span);
        }
        previous = p.is_match;
      }
      break;
    }
    case SplitBehavior::MergedWithNext: {
      bool previous = false;
      // Going backwards, the piece after a delimiter is already in `kept` when the delimiter is
      // reached, so its start can be moved back. The reversal below restores text order.
      for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (it->is_match && !previous && !kept.empty()) {
          kept.back().start = it->span.start;
        } else {
          kept.push_back(it->span);
        }
        previous = it->is_match;
      }
      std::reverse(kept.begin(), kept.end());
      break;
    }
  }
  std::vector<NormalizedString> out;
  out.reserve(kept.size());
  for (const auto& s : kept) out.push_back(slice(s));
  return out;
}

}  // namespace merovan_ner::tok
