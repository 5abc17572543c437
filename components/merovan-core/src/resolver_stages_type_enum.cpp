// Establishment types joined to the place or name that follows them, and enumerations of persons.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resolver_internal.hpp"
#include "resolver_stages_common.hpp"

namespace merovan_core::resolver {
namespace {

namespace u = merovan_unicode;
using detail::chars;
using detail::contains;
using detail::one_of;
using detail::signed_gap;

// Rule categories that name only an establishment type.
constexpr std::array<std::string_view, 41> kTypeCategories = {
    "EHPAD",       "MAS",        "FAM",        "MECS",       "IME",       "ITEP",           "SESSAD",
    "ESAT",        "CMPP",       "CAMSP",      "FJT",        "CHRS",      "IMPRO",          "IEM",
    "IES",         "SAFEP",      "SSEFS",      "EEAP",       "FOYER_VIE", "ETAB_SAVS",      "ETAB_SAMSAH",
    "ETAB_SSIAD",  "ETAB_EHPAD", "ETAB_MAS",   "ETAB_FAM",   "ETAB_MECS", "ETAB_IME",       "ETAB_ITEP",
    "ETAB_SESSAD", "ETAB_ESAT",  "ETAB_CMPP",  "ETAB_CAMSP", "ETAB_FJT",  "ETAB_CHRS",      "ETAB_IMPRO",
    "ETAB_IEM",    "ETAB_IES",   "ETAB_SAFEP", "ETAB_SSEFS", "ETAB_EEAP", "ETAB_FOYER_VIE",
};

// First words of a named place (lower case).
constexpr std::array<std::string_view, 12> kPlaceHeads = {
    "résidence", "maison", "foyer",   "centre", "pavillon", "pôle",
    "unité",     "villa",  "domaine", "clos",   "jardin",   "parc",
};

// Services that are never kept as findings.
constexpr std::array<std::string_view, 7> kServiceCategories = {
    "SERVICE_CMP",   "SERVICE_SAAD",   "SERVICE_PASS",   "SERVICE_CATTP",
    "SERVICE_CSAPA", "SERVICE_SPASAD", "SERVICE_CAARUD",
};

// Largest distance, in characters, between a type and its place, or between absorbed places.
constexpr long long kMaxJoinDistance = 6;

bool is_type_candidate(const Entity& e) {
  return e.attr_str(entity::key::kSource) == entity::source::kRules && e.sub_label &&
         one_of(*e.sub_label, kTypeCategories);
}

bool is_service(const Entity& e) { return e.sub_label && one_of(*e.sub_label, kServiceCategories); }

// `low` (a lower-cased text) starts with a place head and a space, or is one.
bool has_place_head(std::string_view low) {
  for (const auto h : kPlaceHeads) {
    if (low == h) return true;
    if (low.size() > h.size() && low.starts_with(h) && low[h.size()] == ' ') return true;
  }
  return false;
}

// `low` (a lower-cased place text) names a place of its own: a residence, a house, a home, ...
bool has_named_place_prefix(std::string_view low) {
  for (const std::string_view p :
       {"résidence ", "maison ", "villa ", "foyer ", "centre ", "pavillon ", "les rives"}) {
    if (low.starts_with(p)) return true;
  }
  return low == "maison" || low == "villa" || low == "résidence";
}

std::string lower_stripped(std::string_view s) { return u::lower(u::strip(s)); }

// Whether the type candidate `c` joins the later candidate `n`.
bool joins(const Resolver& r, const Text& text, const Entity& c, const Entity& n) {
  const std::string_view gap = text.slice(c.end, n.start);
  const long long distance = signed_gap(n.start, c.end);
  const bool close = distance <= kMaxJoinDistance && !contains(gap, "\n") && !matches(r, "strong_punct", gap);
  const std::string low = u::lower(n.text);
  const bool head = has_place_head(low);
  if (n.label == entity::label::kLoc || n.label == entity::label::kLocCity) {
    const std::string g = lower_stripped(gap);
    bool preposition = false;
    if (has_named_place_prefix(low) || g.empty()) {
      preposition = true;
    } else if (matches(r, "prep_a", g) || matches(r, "prep_situe", g)) {
      preposition = false;
    } else {
      preposition = matches(r, "prep_de", g);
    }
    return preposition && close;
  }
  if (n.label == entity::label::kPer) {
    const std::string_view src = n.attr_str(entity::key::kSource);
    const bool named = src == entity::source::kNer || src == entity::source::kGazetteer ||
                       src == entity::source::kGazetteerFuzzy || src == entity::source::kGazetteerNormalized;
    return (named || head) && close;
  }
  if (n.label == entity::label::kAddrStreet) return head && close;
  return false;
}

}  // namespace

void merge_type_location(Run& run) {
  const Resolver& r = run.resolver;
  const Text& text = run.text;
  std::vector<Entity>& candidates = run.candidates;
  // In order of start, then rewritten in place: the walk writes each result at or before the
  // candidate it comes from, and only ever reads candidates further on.
  detail::sort_by_start(candidates);
  const size_t n = candidates.size();
  std::vector<bool> consumed(n, false);
  size_t written = 0;

  for (size_t p = 0; p < n; ++p) {
    if (consumed[p]) continue;
    const Entity& c = candidates[p];

    const Entity* partner = nullptr;
    if (is_type_candidate(c) && p + 1 < n) {
      for (size_t q = p + 1; q < n; ++q) {
        const Entity& cand = candidates[q];
        if (cand.start != c.start || cand.end != c.end) {
          if (joins(r, text, c, cand)) {
            partner = &cand;
            consumed[q] = true;
          }
          break;
        }
      }
    }
    if (partner == nullptr) {
      if (!is_service(c)) {
        if (written != p) candidates[written] = std::move(candidates[p]);
        ++written;
      }
      continue;
    }

    // The joined establishment absorbs the model places and names that follow it closely. Its end
    // never moves back: an absorbed candidate lying inside the span keeps the span as it is.
    size_t end = std::max(c.end, partner->end);
    for (size_t q = p + 2; q < n; ++q) {
      const Entity& m = candidates[q];
      if (m.label != entity::label::kLoc && m.label != entity::label::kPer) break;
      if (m.attr_str(entity::key::kSource) != entity::source::kNer) break;
      if (signed_gap(m.start, end) > kMaxJoinDistance) break;
      const std::string_view gap = text.slice(end, m.start);
      if (contains(gap, "\n")) break;
      if (m.label == entity::label::kLoc && matches(r, "prep_a_or_situe", lower_stripped(gap))) break;
      consumed[q] = true;
      end = std::max(end, m.end);
    }

    const std::string& sub = *c.sub_label;
    const std::string sub_label = sub.starts_with("ETAB_") ? sub : "ETAB_" + sub;
    const double score = std::max(numeric_score(c).value_or(1.0), numeric_score(*partner).value_or(0.8));
    Entity merged = new_entity(std::string(text.slice(c.start, end)), c.start, end, entity::label::kEtab,
                               sub_label, score, "MERGED_TYPE_LOC");
    candidates[written++] = std::move(merged);
  }
  candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(written), candidates.end());
}

namespace {

bool is_par_case(const Entity& e) {
  return e.label == entity::label::kOrg || e.label == entity::label::kLoc ||
         e.label == entity::label::kEtab || e.label.starts_with("ETAB_") || e.label.starts_with("ORG_");
}

Entity person(std::string text, size_t start, size_t end, std::string_view source) {
  return new_entity(std::move(text), start, end, entity::label::kPer, entity::label::kPer, 0.9, source);
}

// The two persons that a person holding two full names joined by an enumeration word becomes, or
// nothing.
std::optional<std::pair<Entity, Entity>> two_persons(const Resolver& r, const Entity& c) {
  const std::string_view t = c.text;
  const auto groups = regex_engine::captures(r.re("enum_pattern"), t);
  if (!groups || groups->size() < 5) return std::nullopt;
  const auto group = [&](size_t i) {
    const auto& g = (*groups)[i];
    return g ? t.substr(g->start, g->end - g->start) : std::string_view{};
  };
  const std::string name1 = std::string(group(1)) + " " + std::string(group(2));
  const std::string name2 = std::string(group(3)) + " " + std::string(group(4));
  const size_t at1 = t.find(name1);
  const size_t at2 = t.find(name2);
  if (at1 == std::string_view::npos || at2 == std::string_view::npos) return std::nullopt;
  const size_t s1 = c.start + detail::chars_before(t, at1);
  const size_t s2 = c.start + detail::chars_before(t, at2);
  return std::pair{person(name1, s1, s1 + chars(name1), "SPLIT_ENUM"),
                   person(name2, s2, s2 + chars(name2), "SPLIT_ENUM")};
}

// A person holding two full names joined by an enumeration word becomes two persons.
void split_persons(const Resolver& r, Entity c, std::vector<Entity>& out) {
  auto pair = two_persons(r, c);
  if (!pair) {
    out.push_back(std::move(c));
    return;
  }
  out.push_back(std::move(pair->first));
  out.push_back(std::move(pair->second));
}

// The findings candidate `c` becomes, appended to `pieces`; false, with nothing appended, when it
// stays as it is.
bool split_enumeration(const Resolver& r, const Entity& c, std::vector<Entity>& pieces) {
  if (is_par_case(c)) {
    const std::string_view t = c.text;
    const auto par = regex_engine::find(r.re("par"), t);
    if (!par || !detail::match_at_start(r.re("name_pattern"), t.substr(par->end))) return false;
    const std::string_view prefix = t.substr(0, par->start);
    if (!u::strip(prefix).empty()) {
      Entity head = c;
      head.text = std::string(prefix);
      head.end = c.start + chars(prefix);
      pieces.push_back(std::move(head));
    }
    // The name's offsets follow the characters it keeps once stripped, so that its text stays the
    // slice of its span.
    const detail::Trimmed name = detail::strip_counted(t.substr(par->end));
    const size_t start = c.start + detail::chars_before(t, par->end) + name.lead;
    const size_t end = c.end >= name.trail ? c.end - name.trail : c.end;
    split_persons(r, person(std::string(name.text), start, std::max(start, end), "EXTRACTED_FROM_ENUM"),
                  pieces);
    return true;
  }
  if (c.label != entity::label::kPer) return false;
  auto pair = two_persons(r, c);
  if (!pair) return false;
  pieces.push_back(std::move(pair->first));
  pieces.push_back(std::move(pair->second));
  return true;
}

}  // namespace

void split_enumerations(Run& run) {
  const Resolver& r = run.resolver;
  std::vector<Entity>& candidates = run.candidates;
  // The few candidates that split are worked out first; the list then grows in place, filled from
  // its end, so that no second list of every candidate is made.
  std::vector<std::pair<size_t, std::vector<Entity>>> splits;  // in order of candidate
  size_t total = candidates.size();
  for (size_t i = 0; i < candidates.size(); ++i) {
    std::vector<Entity> pieces;
    if (!split_enumeration(r, candidates[i], pieces)) continue;
    total += pieces.size() - 1;
    splits.emplace_back(i, std::move(pieces));
  }
  if (splits.empty()) return;
  const size_t n = candidates.size();
  candidates.resize(total);
  size_t to = total;  // the next place written is just before `to`
  for (size_t from = n; from-- > 0;) {
    if (!splits.empty() && splits.back().first == from) {
      std::vector<Entity>& pieces = splits.back().second;
      for (size_t k = pieces.size(); k-- > 0;) candidates[--to] = std::move(pieces[k]);
      splits.pop_back();
    } else if (--to != from) {
      candidates[to] = std::move(candidates[from]);
    }
  }
}

}  // namespace merovan_core::resolver
