// Joins of several candidates into one: neighbouring organisations or places, and full postal
// addresses assembled from a street and the address parts and places that follow it.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_core/store.hpp"
#include "resolver_internal.hpp"
#include "resolver_stages_common.hpp"

namespace merovan_core::resolver {
namespace {

namespace u = merovan_unicode;
using detail::chars;
using detail::contains;
using detail::contains_any;
using detail::signed_gap;

constexpr std::array<std::string_view, 9> kConnectingWords = {"le", "la", "l'",  "et", "de",
                                                              "du", "d'", "les", "des"};

// A gap holding one of these, two spaces in a row or a line feed keeps two neighbours apart.
constexpr std::string_view kGapStops = ",.:;!?()";

// Largest gap, in characters, across which two neighbours join without a connecting word, and with one.
constexpr long long kAdjacentGap = 2;
constexpr long long kConnectorGap = 5;

constexpr std::array<std::string_view, 23> kStreetWords = {
    "r.",       "rue",    "av.",     "avenue",  "boulevard", "bd",    "bld",         "impasse",
    "chemin",   "place",  "pl",      "allée",   "allee",     "route", "quai",        "faubourg",
    "traverse", "square", "sentier", "passage", "pont",      "cours", "lotissement",
};

constexpr std::array<std::string_view, 8> kResidenceWords = {
    "résidence", "residence", "hameau", "lotissement", "bât", "bat", "appartement", "app."};

// Largest distance between an address group's end and the next part it may take.
constexpr long long kAddressGap = 90;
constexpr size_t kShortestAddress = 12;
constexpr size_t kLongestAddress = 180;
constexpr double kAddressScore = 0.85;
// Word limit given to the store's refusal test of an assembled address.
constexpr size_t kAddressWordLimit = 10;

bool is_place_label(std::string_view label) {
  return label == entity::label::kLocCity || label == entity::label::kLocDepartement ||
         label == entity::label::kLoc;
}

// `s` without the spaces, commas, full stops, colons and semicolons at its ends, with the number of
// characters removed at each end (all of them one byte long).
detail::Trimmed clean_address(std::string_view s) {
  constexpr std::string_view kEdge = " ,.:;";
  const size_t first = s.find_first_not_of(kEdge);
  if (first == std::string_view::npos) return {{}, s.size(), 0};
  const size_t last = s.find_last_not_of(kEdge);
  return {s.substr(first, last + 1 - first), first, s.size() - last - 1};
}

bool refused_as_address(const store::Store& store, std::string_view text) {
  const auto reason = store.refusal_reason(text, kAddressWordLimit, false);
  return reason == store::Refusal::kTooManyWords || reason == store::Refusal::kNarrativeVerb;
}

}  // namespace

std::vector<Entity> Resolver::merge_adjacent_same_type(std::vector<Entity> list, const Text& text) const {
  // A list already in order of start (as each detector gives its findings) is merged in place: each
  // result is written at or before the finding it comes from, and only findings further on are read
  // afterwards. Any other list is walked in order of start into a new one.
  const bool in_place = std::is_sorted(list.begin(), list.end(),
                                       [](const Entity& a, const Entity& b) { return a.start < b.start; });
  std::vector<size_t> order;
  if (!in_place) order = detail::order_by_start(list);
  const auto at = [&](size_t p) { return in_place ? p : order[p]; };
  std::vector<bool> used(list.size(), false);
  std::vector<Entity> out;
  if (!in_place) out.reserve(list.size());
  size_t written = 0;
  const auto keep = [&](size_t p, Entity&& e) {
    if (!in_place) {
      out.push_back(std::move(e));
    } else {
      if (written != p || &e != &list[p]) list[written] = std::move(e);
      ++written;
    }
  };
  for (size_t p = 0; p < list.size(); ++p) {
    if (used[at(p)]) continue;
    Entity& e = list[at(p)];
    if (p + 1 == list.size()) {
      keep(p, std::move(e));
      continue;
    }
    const Entity& f = list[at(p + 1)];
    const long long gap = signed_gap(f.start, e.end);
    if (f.label != e.label || (e.label != entity::label::kOrg && e.label != entity::label::kLoc) || gap < 0) {
      keep(p, std::move(e));
      continue;
    }
    const std::string_view g = text.slice(e.end, f.start);
    const bool blocked =
        contains(g, "  ") || contains(g, "\n") || g.find_first_of(kGapStops) != std::string_view::npos;
    const std::string c = u::lower(u::strip(g));
    const bool connector =
        std::find(kConnectingWords.begin(), kConnectingWords.end(), c) != kConnectingWords.end();
    if (blocked || !(gap <= kAdjacentGap || (connector && gap <= kConnectorGap))) {
      keep(p, std::move(e));
      continue;
    }
    const std::string sub_label = e.sub_label ? *e.sub_label : e.label;
    const std::string source = source_or(e, "MERGED_ADJACENT");
    const double score = std::min(numeric_score(e).value_or(1.0), numeric_score(f).value_or(0.8));
    Entity merged = new_entity(std::string(text.slice(e.start, f.end)), e.start, f.end, e.label, sub_label,
                               score, source);
    used[at(p + 1)] = true;
    keep(p, std::move(merged));
  }
  if (!in_place) return out;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(written), list.end());
  return list;
}

void compose_addr_full(Run& run) {
  const Resolver& r = run.resolver;
  const Text& text = run.text;
  std::vector<Entity>& candidates = run.candidates;
  if (candidates.empty()) return;
  const store::Store store(run.store);
  const std::vector<size_t> order = detail::order_by_start(candidates);
  std::vector<bool> used(candidates.size(), false);
  std::vector<Entity> made;

  for (size_t p = 0; p < order.size(); ++p) {
    if (used[order[p]]) continue;
    const Entity& a = candidates[order[p]];
    bool has_street = false;
    if (a.label == entity::label::kAddrFull || a.label == entity::label::kAddrStreet) {
      has_street = true;
    } else if (a.label == entity::label::kAddrAppt || a.label == "ADDR_BATIMENT_RESIDENCE") {
      has_street = contains_any(u::lower(a.text), kStreetWords);
    } else {
      continue;
    }
    bool has_place = false;
    const size_t group_start = a.start;
    size_t group_end = a.end;
    std::vector<size_t> members = {order[p]};

    for (size_t q = p + 1; q < order.size(); ++q) {
      if (used[order[q]]) continue;
      const Entity& f = candidates[order[q]];
      if (signed_gap(f.start, group_end) > kAddressGap) break;
      const std::string_view g = text.slice(group_end, f.start);
      if (contains(g, "\n") || matches(r, "addr_boundary_markers", g) || matches(r, "contact_segment", g))
        break;
      // A finding that runs over a line break (a place and the heading of the next line, as the
      // model sometimes reads them) is no part of the address: the composed address would hold the
      // line break and be refused whole, leaving its street and postcode in clear.
      if (contains(f.text, "\n")) continue;
      const bool street = f.label == entity::label::kAddrStreet;
      const bool follower =
          (street && !has_street) || f.label == entity::label::kAddrAppt ||
          f.label == "ADDR_BATIMENT_RESIDENCE" || f.label == entity::label::kLocCity ||
          f.label == entity::label::kLocDepartement ||
          (f.label == entity::label::kLoc && detail::match_at_start(r.re("loc_extension_word"), f.text));
      if (!follower) continue;
      // A part lying inside the group never shortens it: the group keeps covering every member.
      const size_t end = std::max(group_end, f.end);
      if (refused_as_address(store, clean_address(text.slice(group_start, end)).text)) break;
      group_end = end;
      members.push_back(order[q]);
      if (street) {
        has_street = true;
      } else {
        if (contains_any(u::lower(f.text), kStreetWords)) has_street = true;
        if (is_place_label(f.label)) has_place = true;
      }
    }
    if (members.size() < 2) continue;

    const detail::Trimmed t = clean_address(text.slice(group_start, group_end));
    const bool postcode = matches(r, "postcode", t.text);
    const bool residence = contains_any(u::lower(t.text), kResidenceWords);
    const bool accepted =
        (has_street && (postcode || has_place)) || (!has_street && postcode && residence && has_place);
    const size_t length = chars(t.text);
    if (!accepted || length < kShortestAddress || length > kLongestAddress ||
        refused_as_address(store, t.text))
      continue;
    // The offsets follow the characters the clean-up keeps.
    const size_t start = group_start + t.lead;
    made.push_back(new_entity(std::string(t.text), start, start + length, entity::label::kAddrFull,
                              entity::label::kAddrFull, kAddressScore, "MERGED_ADDR_FULL"));
    for (const size_t m : members) used[m] = true;
  }
  if (made.empty()) return;

  // The members are taken out in place and the addresses put after the rest: as many findings as
  // there were at most (each address took two members or more), so the list never grows.
  detail::erase_marked(candidates, used);
  for (Entity& e : made) candidates.push_back(std::move(e));
}

}  // namespace merovan_core::resolver
