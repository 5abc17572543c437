// Building gazetteers for tests: a valid section to start from and a Gazetteer built from given
// tables, through the pack's own reader and `Gazetteer::create`.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "merovan_core/gazetteer.hpp"
#include "merovan_core/gazetteer_resources.hpp"

namespace merovan_core::testing {

// The least valid "gazetteer" section: every list empty, the two first-character classes, and
// candidate patterns that end a city name before a blank and a small word ("Lyon et", "Paris de")
// but keep hyphenated and apostrophed names whole ("Saint-Martin-d'Hères", "L'Haÿ-les-Roses").
nlohmann::ordered_json minimal_gazetteer_section();

// `section` read by the pack's reader; fails the current test (and returns an empty section) when
// the reader refuses it.
pack::GazetteerResources read_gazetteer_section(const nlohmann::ordered_json& section);

// The tables most users of a gazetteer need; everything else comes from the minimal section.
struct GazetteerTables {
  // [normalised name, official name, sub-label], e.g. {"saint etienne", "Saint-Étienne", "LOC_CITY"}.
  std::vector<pack::CityRecord> cities = {};
  // [reduced key, value, value], e.g. {"etienne", "Saint-Étienne", "42000"}.
  std::vector<pack::NormalizedCity> cities_normalized = {};
  std::vector<std::string> departements = {};
};

// A gazetteer over the minimal section with these tables. Aborts the test program when the gazetteer
// cannot be built (the tables cannot cause that).
gazetteer::Gazetteer make_gazetteer(const GazetteerTables& tables = {});

// A gazetteer over a whole section (as JSON, read by the pack's reader). Aborts the test program
// when it cannot be built; use `Gazetteer::create` to test construction failures.
gazetteer::Gazetteer make_gazetteer_from(const nlohmann::ordered_json& section);

}  // namespace merovan_core::testing
