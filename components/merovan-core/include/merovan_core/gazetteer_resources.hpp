// The pack's "gazetteer" section: keyword lists, literal lists, the city candidate patterns, the
// known cities, the names `Gazetteer::is_city` knows, and the départements.
//
// Everything is kept exactly as the file gives it (no folding, trimming or normalisation); the
// gazetteer folds what it needs when it is built. The reader refuses, with the label named, any
// label that an entity would carry (as label or sub-label) and that cannot head a placeholder: such
// a pack would make the next run's correspondence unreadable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_json/json_reader.hpp"

namespace merovan_core::pack {

// One keyword: a JSON array of exactly three strings [text, unused, entry label].
struct KeywordEntry {
  std::string text;
  std::string unused;
  std::string entry_label;
};

// One keyword detector (`ahocorasick`). All three keys are required.
struct AcDetector {
  std::string gazetteer;
  std::vector<KeywordEntry> entries;
  // Must be false: case-sensitive detectors are refused when the gazetteer is built.
  bool case_sensitive = false;
};

// One literal-list entry: [text, sub-label, label or null]; a null label never yields an entity.
struct ListEntry {
  std::string text;
  std::string sub_label;
  std::optional<std::string> label;
};

// One literal-list gazetteer (`regex`; its entries are literal strings, not patterns).
struct RegexGazetteer {
  std::string gazetteer;
  std::vector<ListEntry> entries;
};

// One known city: [normalised name (lookup-key form), official name, sub-label of its entities].
struct CityRecord {
  std::string name;
  std::string official_name;
  std::string sub_label;
};

// One name `is_city` knows: [key (reduced form), then two items kept with it as its value].
struct NormalizedCity {
  std::string key;
  std::pair<std::string, std::string> value;
};

// The section; all ten keys are required, in this order for the array form.
struct GazetteerResources {
  std::vector<AcDetector> ahocorasick;
  std::vector<RegexGazetteer> regex;
  // Boundary characters of the literal lists: the first character of each non-empty string.
  std::vector<std::string> regex_boundary_folded;
  // Compiled (backtracking engine) and kept; no detection step runs it.
  std::string cities_candidate_pattern;
  // Read and not used.
  std::string cities_candidate_anchored;
  // Must be exactly "A-Z" then "À-Ÿ": the candidate scan applies these classes as built-in rules.
  std::vector<std::string> cities_candidate_first;
  // Linear-time pattern deciding where a city candidate ends.
  std::string cities_candidate_dfa;
  std::vector<CityRecord> cities;
  std::vector<NormalizedCity> cities_normalized;
  std::vector<std::string> departements;
};

// The entity label a keyword entry yields, from its entry label (first rule that holds): "KEYWORD"
// or "TECH" → none; "PER…" → "PER"; "ORG_…" → "ORG"; "ETAB_…" → "ETAB"; "LOC_CITY" → "LOC_CITY";
// other "LOC_…" → "LOC"; "ADDR_FULL" and "ADDR_STREET" → themselves; "PATHOL…" → "PATHOLOGY";
// anything else (among them "ORG", "ETAB", "LOC" alone and the empty label) → none.
std::optional<std::string_view> keyword_entity_label(std::string_view entry_label);

// Readers. The records accept the object form or the array form; the entries and cities are arrays
// of exactly three items. A label check failure reads "libellé invalide {label} : …" at the entry.
merovan_json::Result<KeywordEntry> read_json(merovan_json::Reader& in, merovan_json::Tag<KeywordEntry>);
merovan_json::Result<AcDetector> read_json(merovan_json::Reader& in, merovan_json::Tag<AcDetector>);
merovan_json::Result<ListEntry> read_json(merovan_json::Reader& in, merovan_json::Tag<ListEntry>);
merovan_json::Result<RegexGazetteer> read_json(merovan_json::Reader& in, merovan_json::Tag<RegexGazetteer>);
merovan_json::Result<CityRecord> read_json(merovan_json::Reader& in, merovan_json::Tag<CityRecord>);
merovan_json::Result<NormalizedCity> read_json(merovan_json::Reader& in, merovan_json::Tag<NormalizedCity>);
// Another JSON type is "invalid type: …, expected struct GazetteerResources".
merovan_json::Result<GazetteerResources> read_json(merovan_json::Reader& in,
                                                   merovan_json::Tag<GazetteerResources>);

}  // namespace merovan_core::pack
