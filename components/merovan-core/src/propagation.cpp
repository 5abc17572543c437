#include "merovan_core/propagation.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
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

// A span refuses a hit it overlaps, unless the hit lies strictly inside it.
bool refused(const std::vector<Span>& occupied, size_t w, size_t g) {
  for (const Span& s : occupied) {
    bool overlap = s.start < g && w < s.end;
    if (!overlap) continue;
    bool inside = s.start <= w && g <= s.end;
    bool exact = s.start == w && s.end == g;
    if (!inside || exact) return true;
  }
  return false;
}

}  // namespace

std::vector<Entity> propagate_known_values(std::string_view text, std::vector<Entity> entities) {
  std::vector<Span> occupied;
  occupied.reserve(entities.size());
  for (const Entity& e : entities) occupied.push_back({e.start, e.end});

  std::vector<size_t> by_start(entities.size());
  std::iota(by_start.begin(), by_start.end(), size_t{0});
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](size_t a, size_t b) { return entities[a].start < entities[b].start; });

  // Known values in the order they became known, each with its source entity.
  std::vector<std::pair<std::string, size_t>> known;
  for (size_t i : by_start) {
    const Entity& e = entities[i];
    if (!eligible(e)) continue;
    bool seen = std::any_of(known.begin(), known.end(), [&](const auto& k) { return k.first == e.text; });
    if (!seen) known.emplace_back(e.text, i);
  }

  std::vector<size_t> order(known.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::vector<size_t> lengths(known.size());
  for (size_t k = 0; k < known.size(); ++k) lengths[k] = mu::char_count(known[k].first);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lengths[a] > lengths[b]; });

  // Copies are appended to `entities`; a source keeps its index, so sources are copied by index.
  for (size_t k : order) {
    const std::string& value = known[k].first;
    const size_t source = known[k].second;
    size_t from = 0;
    while (from <= text.size()) {
      size_t w = text.find(value, from);
      if (w == std::string_view::npos) break;
      size_t g = w + value.size();
      bool whole = !literal::word_before(text, w) && !literal::word_at(text, g);
      if (!whole) {
        from = w + std::max<size_t>(1, literal::char_len_at(text, w));
        continue;
      }
      if (!refused(occupied, w, g)) {
        Entity copy = entities[source].clone();
        copy.text = value;
        copy.start = w;
        copy.end = g;
        copy.set(entity::key::kSource, std::string(entity::source::kPropagation));
        entities.push_back(std::move(copy));
        occupied.push_back({w, g});
      }
      from = g;
    }
  }
  return entities;
}

}  // namespace merovan_core::propagation
