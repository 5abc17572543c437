// Small helpers shared by the later stages of the resolution run (type joins to the final order).
// Every offset is a character offset into the run's text; every byte offset names a position inside
// the string it is taken from.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_core/entity.hpp"
#include "merovan_core/regex_engine.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::resolver::detail {

// The first match of the pattern in `s` when it begins at byte 0.
inline std::optional<regex_engine::Span> match_at_start(const regex_engine::Engine& re, std::string_view s) {
  auto m = regex_engine::find(re, s);
  if (!m || m->start != 0) return std::nullopt;
  return m;
}

inline size_t chars(std::string_view s) { return merovan_unicode::char_count(s); }
// Number of characters of `s` before byte `byte`.
inline size_t chars_before(std::string_view s, size_t byte) { return chars(s.substr(0, byte)); }

// `a` - `b` as a signed distance between two offsets.
inline long long signed_gap(size_t a, size_t b) {
  return static_cast<long long>(a) - static_cast<long long>(b);
}

inline bool contains(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }

// Whether one of `words` occurs in `s` as a plain substring.
template <size_t N>
bool contains_any(std::string_view s, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(s, w); });
}

// Whether `s` is one of `set`, compared whole.
template <size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// Number of characters of a finding (0 for a reversed one).
inline size_t length(const Entity& e) { return e.end > e.start ? e.end - e.start : 0; }

// A place: label LOC or LOC_CITY.
inline bool is_place(const Entity& e) {
  return e.label == entity::label::kLoc || e.label == entity::label::kLocCity;
}

// The `sub_label` when present, else the label.
inline const std::string& effective_label(const Entity& e) { return e.sub_label ? *e.sub_label : e.label; }

// Reclassified unless "reclassified" is absent, null or false.
inline bool is_reclassified(const Entity& e) {
  const auto v = e.attr(entity::key::kReclassified);
  if (!v || v->is_null()) return false;
  return !(v->is_boolean() && !v->get_bool());
}

// Sets label and `sub_label` to the same value.
inline void relabel(Entity& e, std::string_view label) {
  e.label = std::string(label);
  e.sub_label = std::string(label);
}

// Removes the findings whose entry in `marked` is set, in place and keeping the others' order.
template <class Marks>
void erase_marked(std::vector<Entity>& list, const Marks& marked) {
  size_t written = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (marked[i]) continue;
    if (written != i) list[written] = std::move(list[i]);
    ++written;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(written), list.end());
}

// Indices of `list` stably sorted by the entity's start.
inline std::vector<size_t> order_by_start(const std::vector<Entity>& list) {
  // Sorted as (start, index) pairs, which orders equal starts by index as a stable sort does, and
  // reads the entities once instead of at every comparison.
  std::vector<std::pair<size_t, size_t>> keys(list.size());
  for (size_t i = 0; i < list.size(); ++i) keys[i] = {list[i].start, i};
  std::sort(keys.begin(), keys.end());
  std::vector<size_t> order(list.size());
  for (size_t p = 0; p < keys.size(); ++p) order[p] = keys[p].second;
  return order;
}

// A list in at most this many runs in order of start is sorted by merging them.
inline constexpr size_t kMergedRuns = 4;

// `list` stably sorted by the entity's start, as `std::stable_sort` by start leaves it, in place.
// A list of a few runs in order of start (lists joined one after the other, findings added at the
// end of a sorted list) has each run merged into those before it: equal starts keep their order, and
// each merge moves the findings in order, through a buffer of the smaller side only. Any other list
// has its entities moved along the cycles of the sorting permutation, so that no second list is
// ever held (a sort of the entities themselves moves each many times, through a buffer as large).
inline void sort_by_start(std::vector<Entity>& list) {
  const auto by_start = [](const Entity& a, const Entity& b) { return a.start < b.start; };
  std::vector<size_t> bounds;  // where each run after the first begins
  for (size_t i = 1; i < list.size() && bounds.size() < kMergedRuns; ++i) {
    if (list[i].start < list[i - 1].start) bounds.push_back(i);
  }
  if (bounds.empty()) return;
  if (bounds.size() < kMergedRuns) {
    bounds.push_back(list.size());
    for (size_t k = 1; k < bounds.size(); ++k) {
      std::inplace_merge(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(bounds[k - 1]),
                         list.begin() + static_cast<std::ptrdiff_t>(bounds[k]), by_start);
    }
    return;
  }
  const std::vector<size_t> order = order_by_start(list);  // position p takes entity order[p]
  std::vector<bool> placed(list.size(), false);
  for (size_t p = 0; p < list.size(); ++p) {
    if (placed[p] || order[p] == p) continue;
    Entity first = std::move(list[p]);
    size_t to = p;
    for (size_t from = order[to]; from != p; from = order[to]) {
      list[to] = std::move(list[from]);
      placed[to] = true;
      to = from;
    }
    list[to] = std::move(first);
    placed[to] = true;
  }
}

// A piece of a string with the number of characters removed before and after it.
struct Trimmed {
  std::string_view text;
  size_t lead = 0;   // characters removed at the start
  size_t trail = 0;  // characters removed at the end
};

// `s` without the engine whitespace at both ends.
inline Trimmed strip_counted(std::string_view s) {
  const std::string_view kept = merovan_unicode::strip(s);
  if (kept.empty()) return {kept, chars(s), 0};
  const size_t at = static_cast<size_t>(kept.data() - s.data());
  return {kept, chars(s.substr(0, at)), chars(s.substr(at + kept.size()))};
}

}  // namespace merovan_core::resolver::detail
