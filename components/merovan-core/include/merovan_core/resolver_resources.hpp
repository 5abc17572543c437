// The pack's "resolver" section: priorities, word sets, pattern lists, relabelling rules and the
// named patterns of the resolver, as the file gives them.
//
// Everything is kept exactly as written (no case folding, trimming or normalisation); the resolver
// (resolver.hpp) builds its sets and compiles the patterns. Both records read from a JSON object
// (keys in any order, unknown keys skipped, every key required) or from a JSON array of their values
// in declaration order.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "merovan_core/rule_variant.hpp"
#include "merovan_json/json_reader.hpp"

namespace merovan_core::pack {

// One relabelling rule: a finding whose label is one of `source_label` and whose text `pattern`
// matches takes `target_category` as its label and `sub_label`.
struct ReclassifyRule {
  std::vector<std::string> source_label;
  std::string pattern;
  std::string target_category;
};

struct ResolverResources {
  // Priority of a finding by its priority key ("RULES_DATE", "NER_PER", …); of two entries with the
  // same key the later one is kept.
  std::unordered_map<std::string, double> priorities;
  std::vector<std::string> simple_measures;         // categories naming a simple measure
  std::vector<std::string> generic_establishments;  // patterns: generic establishment designations
  std::vector<std::string> designation_patterns;    // patterns: what makes a designation specific
  std::vector<ReclassifyRule> reclassify;           // tried in file order
  std::vector<std::string> exclusions;              // values never accepted as findings
  NamedPatterns code;                               // named patterns; the resolver requires 43 names
  std::vector<std::string> service_name;            // patterns: names of services
  std::vector<std::string> narrative_break;         // patterns: where a title turns into narrative
  std::vector<std::string> poi_prefixes;            // patterns: prefixes of places of interest
  std::vector<std::string> reclassify_cities;       // place names the resolver takes for cities
};

// Record readers ("struct ResolverResources with 11 elements", "struct ReclassifyRule with 3
// elements" for a short array form). A `target_category` that the placeholder grammar refuses (a
// capital A-Z, then capitals, digits or underscores) fails, positioned on the name.
merovan_json::Result<ResolverResources> read_json(merovan_json::Reader& in,
                                                  merovan_json::Tag<ResolverResources>);
merovan_json::Result<ReclassifyRule> read_json(merovan_json::Reader& in, merovan_json::Tag<ReclassifyRule>);

}  // namespace merovan_core::pack
