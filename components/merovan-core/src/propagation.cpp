#include "merovan_core/propagation.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <numeric>
#include <string>
#include <unordered_set>
#include <utility>

#include "merovan_core/literal.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::propagation {
namespace {

namespace mu = merovan_unicode;

constexpr std::array<std::string_view, 10> kPropagatedPrefixes = {
    "PER", "LOC", "ORG", "ETAB", "ADDR", "EMAIL", "PHONE", "NIR", "CAF_NUM", "ID_",
};

bool propagated_label(std::string_view label) {
  return std::any_of(kPropagatedPrefixes.begin(), kPropagatedPrefixes.end(),
                     [&](std::string_view p) { return label.starts_with(p); });
}

bool any_alnum(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (mu::is_alnum(mu::decode_at(text, pos))) return true;
  }
  return false;
}

// Conditions 1 to 4 of a source entity; the fifth (first entity of its text) is the caller's.
bool eligible(const Entity& e) {
  if (!propagated_label(e.label)) return false;
  if (mu::char_count(mu::strip(e.text)) < 3) return false;
  if (!any_alnum(e.text)) return false;
  if (e.label.starts_with("ORG") || e.label.starts_with("ETAB")) {
    if (mu::split_whitespace(e.text).size() < 2) return false;
  }
  return true;
}

struct Span {
  size_t start;
  size_t end;
};

// The spans that entities and copies already claim, by start. No span is longer than `longest`, so
// only those starting less than that before a hit can reach it.
class Occupied {
 public:
  void add(size_t start, size_t end) {
    by_start_.emplace(start, end);
    longest_ = std::max(longest_, end - start);
  }

  // A span refuses a hit it overlaps, unless the hit lies strictly inside it.
  bool refuses(size_t w, size_t g) const {
    const auto first = w + 1 > longest_ ? by_start_.lower_bound(w + 1 - longest_) : by_start_.begin();
    for (auto it = first; it != by_start_.end() && it->first < g; ++it) {
      const size_t start = it->first;
      const size_t end = it->second;
      if (!(w < end)) continue;
      bool inside = start <= w && g <= end;
      bool exact = start == w && end == g;
      if (!inside || exact) return true;
    }
    return false;
  }

 private:
  std::multimap<size_t, size_t> by_start_;
  size_t longest_ = 0;
};

}  // namespace

std::vector<Entity> propagate_known_values(std::string_view text, std::vector<Entity> entities) {
  Occupied occupied;
  for (const Entity& e : entities) occupied.add(e.start, e.end);

  std::vector<size_t> by_start(entities.size());
  std::iota(by_start.begin(), by_start.end(), size_t{0});
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](size_t a, size_t b) { return entities[a].start < entities[b].start; });

  // Known values in the order they became known, each with its source entity.
  std::vector<std::string> known;
  std::vector<size_t> sources;
  std::unordered_set<std::string_view> seen;
  for (size_t i : by_start) {
    const Entity& e = entities[i];
    if (!eligible(e) || seen.contains(e.text)) continue;
    known.push_back(e.text);
    sources.push_back(i);
    seen.insert(entities[i].text);
  }

  std::vector<size_t> order(known.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::vector<size_t> lengths(known.size());
  for (size_t k = 0; k < known.size(); ++k) lengths[k] = mu::char_count(known[k]);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lengths[a] > lengths[b]; });

  const std::vector<std::vector<size_t>> hits = literal::occurrences(text, known);
  // Copies are gathered apart and appended to `entities` at the end, in the order they were made,
  // with one reservation of the exact size.
  std::vector<Entity> copies;
  // Longer values go first; each value's whole-word occurrences are taken from left to right, one
  // that starts inside the previous one taken being skipped.
  for (size_t k : order) {
    const std::string& value = known[k];
    const size_t source = sources[k];
    size_t from = 0;
    for (const size_t w : hits[k]) {
      if (w < from) continue;
      const size_t g = w + value.size();
      if (literal::word_before(text, w) || literal::word_at(text, g)) {
        from = w + std::max<size_t>(1, literal::char_len_at(text, w));
        continue;
      }
      if (!occupied.refuses(w, g)) {
        Entity copy = entities[source].clone();
        copy.text = value;
        copy.start = w;
        copy.end = g;
        copy.set(entity::key::kSource, std::string(entity::source::kPropagation));
        copies.push_back(std::move(copy));
        occupied.add(w, g);
      }
      from = g;
    }
  }
  entities.reserve(entities.size() + copies.size());
  std::move(copies.begin(), copies.end(), std::back_inserter(entities));
  return entities;
}

}  // namespace merovan_core::propagation
