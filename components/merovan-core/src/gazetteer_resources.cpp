/*
 * Turns the gazetteer part of a JSON pack into typed values. Three-item arrays become entries or
 * cities, and keyed objects go through `read_record`, which ties each JSON key to a member. Where
 * an array carries labels an entity could receive, a shared helper validates them during the read,
 * so a malformed label stops the load with a position instead of surfacing later. Which labels get
 * validated differs by type: each reader passes its own `check`, and `keyword_entity_label`
 * decides for keyword entries.
 */
#include "merovan_core/gazetteer_resources.hpp"

#include <fmt/format.h>

#include <tuple>

#include "merovan_core/store.hpp"

namespace merovan_core::pack {
namespace {

// Reads one array of exactly three items as the tuple Items, then checks the labels `check` returns
// (those an entity would carry); a bad one is reported at the array's opening bracket.
template <class Items, class Check>
merovan_json::Result<Items> read_checked_triple(merovan_json::Reader& in, Check&& check) {
  // Peeking first lets a read error leave before a position is taken. The position must be taken
  // before `read`, which consumes the array; afterwards the reader stands past it.
  auto kind = in.peek();
  if (!kind) return std::unexpected(kind.error());
  const merovan_json::Position at = in.peek_position();
  auto items = merovan_json::read<Items>(in);
  if (!items) return items;
  // The views that `check` returns point into the strings of `items`, so `check` must not build
  // labels of its own. The first bad label ends the read, which makes the order of the returned
  // views the order of reporting.
  for (std::string_view label : check(*items)) {
    if (!store::valid_placeholder_label(label)) {
      return std::unexpected(merovan_json::Reader::error_at(
          at, fmt::format("libellé invalide {} : un libellé commence par une majuscule A-Z, suivie de "
                          "majuscules, de chiffres ou de _",
                          store::quoted_text(label))));
    }
  }
  return items;
}

using Triple = std::tuple<std::string, std::string, std::string>;

}  // namespace

// Maps an entry's label to the entity label it yields, or to nothing when it yields none. Some
// tests are exact and others are prefixes, with or without the underscore: "PERSON" and "PER" both
// give "PER", while "ORG" alone gives nothing and "ORG_X" gives "ORG". The views returned are
// string literals, so they outlive the argument.
std::optional<std::string_view> keyword_entity_label(std::string_view l) {
  if (l == "KEYWORD" || l == "TECH") return std::nullopt;
  if (l.starts_with("PER")) return "PER";
  if (l.starts_with("ORG_")) return "ORG";
  if (l.starts_with("ETAB_")) return "ETAB";
  // Must come before the "LOC_" prefix test, which would otherwise turn "LOC_CITY" into plain
  // "LOC".
  if (l == "LOC_CITY") return "LOC_CITY";
  if (l.starts_with("LOC_")) return "LOC";
  if (l == "ADDR_FULL") return "ADDR_FULL";
  if (l == "ADDR_STREET") return "ADDR_STREET";
  if (l.starts_with("PATHOL")) return "PATHOLOGY";
  return std::nullopt;
}

merovan_json::Result<KeywordEntry> read_json(merovan_json::Reader& in, merovan_json::Tag<KeywordEntry>) {
  // The entry label becomes the sub-label of the entities the entry yields.
  auto t = read_checked_triple<Triple>(in, [](const Triple& e) {
    std::vector<std::string_view> out;
    // What is checked is the entry's own label, not the one it maps to: "PERson" maps to "PER" yet
    // is refused for its lower-case letters. A label that maps to nothing, such as "TECH", goes
    // unchecked whatever its form.
    if (keyword_entity_label(std::get<2>(e))) out.push_back(std::get<2>(e));
    return out;
  });
  if (!t) return std::unexpected(t.error());
  auto& [text, unused, label] = *t;
  return KeywordEntry{std::move(text), std::move(unused), std::move(label)};
}

merovan_json::Result<AcDetector> read_json(merovan_json::Reader& in, merovan_json::Tag<AcDetector>) {
  return merovan_json::read_record<AcDetector>(
      in, "AcDetector", merovan_json::field("gazetteer", &AcDetector::gazetteer),
      merovan_json::field("entries", &AcDetector::entries),
      merovan_json::field("case_sensitive", &AcDetector::case_sensitive));
}

// The third item may hold no value, and then neither label is checked, so a sub-label of any form
// is accepted.
merovan_json::Result<ListEntry> read_json(merovan_json::Reader& in, merovan_json::Tag<ListEntry>) {
  using Items = std::tuple<std::string, std::string, std::optional<std::string>>;
  auto t = read_checked_triple<Items>(in, [](const Items& e) {
    std::vector<std::string_view> out;
    // With both labels bad, the error names the third item, since it is listed first.
    if (std::get<2>(e)) out = {*std::get<2>(e), std::get<1>(e)};
    return out;
  });
  if (!t) return std::unexpected(t.error());
  auto& [text, sub_label, label] = *t;
  return ListEntry{std::move(text), std::move(sub_label), std::move(label)};
}

merovan_json::Result<RegexGazetteer> read_json(merovan_json::Reader& in, merovan_json::Tag<RegexGazetteer>) {
  return merovan_json::read_record<RegexGazetteer>(
      in, "RegexGazetteer", merovan_json::field("gazetteer", &RegexGazetteer::gazetteer),
      merovan_json::field("entries", &RegexGazetteer::entries));
}

// Unlike the two entry readers, this one checks its third item unconditionally: a city whose
// sub-label is malformed, or empty, is refused.
merovan_json::Result<CityRecord> read_json(merovan_json::Reader& in, merovan_json::Tag<CityRecord>) {
  auto t = read_checked_triple<Triple>(
      in, [](const Triple& c) { return std::vector<std::string_view>{std::get<2>(c)}; });
  if (!t) return std::unexpected(t.error());
  auto& [name, official, sub_label] = *t;
  return CityRecord{std::move(name), std::move(official), std::move(sub_label)};
}

// Three plain strings with no label among them, hence the direct read without
// `read_checked_triple`. The flat array is regrouped: the first item is the key, the other two
// form the value behind it.
merovan_json::Result<NormalizedCity> read_json(merovan_json::Reader& in, merovan_json::Tag<NormalizedCity>) {
  auto t = merovan_json::read<Triple>(in);
  if (!t) return std::unexpected(t.error());
  auto& [key, first, second] = *t;
  return NormalizedCity{std::move(key), {std::move(first), std::move(second)}};
}

merovan_json::Result<GazetteerResources> read_json(merovan_json::Reader& in,
                                                   merovan_json::Tag<GazetteerResources>) {
  using G = GazetteerResources;
  // The quoted names are the pack's format and the member pointers are the C++ side, so a member
  // can be renamed without touching existing packs, but a quoted name cannot.
  return merovan_json::read_record<G>(
      in, "GazetteerResources", merovan_json::field("ahocorasick", &G::ahocorasick),
      merovan_json::field("regex", &G::regex),
      merovan_json::field("regex_boundary_folded", &G::regex_boundary_folded),
      merovan_json::field("cities_candidate_pattern", &G::cities_candidate_pattern),
      merovan_json::field("cities_candidate_anchored", &G::cities_candidate_anchored),
      merovan_json::field("cities_candidate_first", &G::cities_candidate_first),
      merovan_json::field("cities_candidate_dfa", &G::cities_candidate_dfa),
      merovan_json::field("cities", &G::cities),
      merovan_json::field("cities_normalized", &G::cities_normalized),
      merovan_json::field("departements", &G::departements));
}

}  // namespace merovan_core::pack
