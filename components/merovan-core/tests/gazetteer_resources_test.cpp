/*
 * Checks how the gazetteer section is read from JSON, and which entity label a keyword label leads
 * to. Most cases take a minimal valid section, change one key, write it out as text and read it
 * back, then compare either the resulting tables or the exact error message. Two tests start from
 * raw text instead, because a repeated key or a position in the source cannot be expressed through
 * a JSON object.
 */
#include "merovan_core/gazetteer_resources.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "gazetteer_fixtures.hpp"
#include "merovan_json/json_reader.hpp"

namespace merovan_core::pack {
namespace {

using merovan_core::testing::minimal_gazetteer_section;
using nlohmann::ordered_json;

// Serialises the section first, so the reader is tested on text, the form it parses, and not on a
// tree already built.
merovan_json::Result<GazetteerResources> read_section(const ordered_json& section) {
  return merovan_json::read_document<GazetteerResources>(section.dump());
}

// Returns "(read)" on success, so accepted and refused sections can share one string comparison in
// the tables below.
std::string error_of(const ordered_json& section) {
  auto r = read_section(section);
  return r ? std::string("(read)") : r.error().detail();
}

TEST(GazetteerResources, ReadsEveryTableAsWritten) {
  auto s = minimal_gazetteer_section();
  // "note" is not a known key and must be ignored. The blanks and the capital in " Paul " must
  // survive, since reading does not normalise entries.
  s["ahocorasick"] = ordered_json::parse(R"([{"gazetteer": "prenoms", "case_sensitive": false, "note": 1,
      "entries": [["marie", "x", "PER"], [" Paul ", "", "KEYWORD"]]}])");
  s["regex"] =
      ordered_json::parse(R"([{"gazetteer": "regions", "entries": [["Grand Est", "LOC_REGION", "LOC"],
      ["cp", "", null]]}])");
  s["regex_boundary_folded"] = {"-", "", "ab"};
  s["cities"] = ordered_json::parse(R"([["saint etienne", "Saint-Étienne", "LOC_CITY"]])");
  s["cities_normalized"] = ordered_json::parse(R"([["etienne", "Saint-Étienne", "42000"]])");
  s["departements"] = {"loire", "Loire "};
  auto r = read_section(s);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->ahocorasick.size(), 1u);
  EXPECT_EQ(r->ahocorasick[0].gazetteer, "prenoms");
  ASSERT_EQ(r->ahocorasick[0].entries.size(), 2u);
  EXPECT_EQ(r->ahocorasick[0].entries[1].text, " Paul ");
  EXPECT_EQ(r->ahocorasick[0].entries[1].entry_label, "KEYWORD");
  ASSERT_EQ(r->regex.size(), 1u);
  EXPECT_EQ(r->regex[0].entries[0].label, "LOC");
  // A null label is valid and reads as no value, unlike a label left out, which makes the entry
  // too short.
  EXPECT_EQ(r->regex[0].entries[1].label, std::nullopt);
  EXPECT_EQ(r->regex_boundary_folded, (std::vector<std::string>{"-", "", "ab"}));
  ASSERT_EQ(r->cities.size(), 1u);
  EXPECT_EQ(r->cities[0].official_name, "Saint-Étienne");
  EXPECT_EQ(r->cities[0].sub_label, "LOC_CITY");
  // The first item is the lookup form; the other two are kept together as a pair.
  EXPECT_EQ(r->cities_normalized[0].value, (std::pair<std::string, std::string>{"Saint-Étienne", "42000"}));
  EXPECT_EQ(r->departements, (std::vector<std::string>{"loire", "Loire "}));
}

// Removes one key at a time from a valid section, so the error can only concern that key. Even
// tables that may be empty have to be present.
TEST(GazetteerResources, EveryKeyIsRequired) {
  for (const char* key : {"ahocorasick", "regex", "regex_boundary_folded", "cities_candidate_pattern",
                          "cities_candidate_anchored", "cities_candidate_first", "cities_candidate_dfa",
                          "cities", "cities_normalized", "departements"}) {
    auto s = minimal_gazetteer_section();
    s.erase(key);
    EXPECT_EQ(error_of(s), fmt::format("missing field `{}`", key)) << key;
  }
}

TEST(GazetteerResources, ArrayFormHoldsTheTenValuesInOrder) {
  const ordered_json section = minimal_gazetteer_section();
  ordered_json values = ordered_json::array();
  // Relies on the fixture listing its keys in the order the reader expects, since the array form
  // carries no names.
  for (const auto& [key, value] : section.items()) values.push_back(value);
  // Index 9 is the tenth and last value, the departements; changing it shows that the last
  // position lands in the right field.
  values[9] = {"ain"};
  auto r = read_section(values);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->departements, (std::vector<std::string>{"ain"}));
  values.erase(9);
  EXPECT_EQ(error_of(values), "invalid length 9, expected struct GazetteerResources with 10 elements");
}

TEST(GazetteerResources, MalformedRecords) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    const char* error;
  };
  // Too few items and too many give different errors: a tuple of two reports its length, while one
  // of four has been read up to its third item and fails on what follows.
  const Case cases[] = {
      {"city of two items", "cities", R"([["paris", "Paris"]])",
       "invalid length 2, expected a tuple of size 3"},
      {"city of four items", "cities", R"([["paris", "Paris", "LOC_CITY", "75"]])", "trailing characters"},
      {"city as an object", "cities", R"([{"name": "paris"}])",
       "invalid type: map, expected a tuple of size 3"},
      {"detector without case_sensitive", "ahocorasick", R"([{"gazetteer": "g", "entries": []}])",
       "missing field `case_sensitive`"},
      {"detector flag not a boolean", "ahocorasick",
       R"([{"gazetteer": "g", "entries": [], "case_sensitive": 0}])",
       "invalid type: integer `0`, expected a boolean"},
      {"list entry without its label", "regex", R"([{"gazetteer": "g", "entries": [["cp", "X_CP"]]}])",
       "invalid length 2, expected a tuple of size 3"},
      {"list entry label not a string", "regex", R"([{"gazetteer": "g", "entries": [["cp", "X_CP", 3]]}])",
       "invalid type: integer `3`, expected a string"},
      {"departement not a string", "departements", R"([1])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto s = minimal_gazetteer_section();
    // Overwrites a key the section already has, so the rest stays valid and the error comes from
    // this value.
    s[c.key] = ordered_json::parse(c.value);
    EXPECT_EQ(error_of(s), c.error) << c.name;
  }
}

// Labels that an entity would carry must be able to head a placeholder; labels that never reach an
// entity are not judged.
TEST(GazetteerResources, LabelsThatReachAnEntityAreChecked) {
  // The common end of the messages, appended to the quoted label in each refused case.
  const std::string rule =
      " : un libellé commence par une majuscule A-Z, suivie de majuscules, de chiffres ou de _";
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    std::string error;  // empty: accepted
  };
  // Whether a label is judged depends on whether it leads to an entity. "PERsonne" begins with
  // PER, so it does, and its small letters are refused. "mot-clé" has no recognised beginning, so
  // it is accepted although its form is just as wrong. "région" passes or fails in the same way,
  // depending on whether its entry has a label.
  const Case cases[] = {
      {"keyword sub-label of a person", "ahocorasick",
       R"([{"gazetteer": "g", "case_sensitive": false, "entries": [["x", "", "PERsonne"]]}])",
       "libellé invalide \"PERsonne\"" + rule},
      {"keyword label yielding nothing", "ahocorasick",
       R"([{"gazetteer": "g", "case_sensitive": false, "entries": [["x", "", "mot-clé"], ["y", "", ""]]}])",
       ""},
      {"keyword LOC_ with a space", "ahocorasick",
       R"([{"gazetteer": "g", "case_sensitive": false, "entries": [["x", "", "LOC_ville x"]]}])",
       "libellé invalide \"LOC_ville x\"" + rule},
      {"list label", "regex", R"([{"gazetteer": "g", "entries": [["x", "LOC_REGION", "loc"]]}])",
       "libellé invalide \"loc\"" + rule},
      {"list sub-label of an entity", "regex", R"([{"gazetteer": "g", "entries": [["x", "région", "LOC"]]}])",
       "libellé invalide \"région\"" + rule},
      {"list sub-label of an entry yielding nothing", "regex",
       R"([{"gazetteer": "g", "entries": [["x", "région", null]]}])", ""},
      {"city sub-label", "cities", R"([["paris", "Paris", "75"]])", "libellé invalide \"75\"" + rule},
      {"normalised city value is no label", "cities_normalized", R"([["paris", "Paris", "75001"]])", ""},
  };
  for (const auto& c : cases) {
    auto s = minimal_gazetteer_section();
    s[c.key] = ordered_json::parse(c.value);
    EXPECT_EQ(error_of(s), c.error.empty() ? "(read)" : c.error) << c.name;
  }
}

TEST(GazetteerResources, ADuplicateKeyIsRefused) {
  // Written as text because a JSON object would keep only one of the two keys. The other required
  // keys are absent too, but the repeated one is met first and gives the error.
  auto r =
      merovan_json::read_document<GazetteerResources>(R"({"regex": [{"gazetteer": "g", "gazetteer": "h"}]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail(), "duplicate field `gazetteer`");
}

TEST(GazetteerResources, ALabelErrorIsPlacedOnItsEntry) {
  const std::string text = R"({"cities": [
  ["paris", "Paris", "LOC_CITY"],
  ["lyon", "Lyon", "ville"]]})";
  auto r = merovan_json::read_document<GazetteerResources>(text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().position(), (merovan_json::Position{3, 3}));
}

// No value means the keyword yields no entity. PER and PATHOL count as plain beginnings, while
// ORG, ETAB and LOC need the underscore: "ORG_" gives ORG but "ORG" gives nothing. LOC_CITY keeps
// its full name only when it matches exactly, so "LOC_CITYX" falls back to LOC. An unlisted ADDR_
// label such as ADDR_APPT gives nothing, and small letters do not match.
TEST(GazetteerResources, KeywordEntityLabels) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"KEYWORD", std::nullopt},
      {"TECH", std::nullopt},
      {"PER", "PER"},
      {"PERSONNE", "PER"},
      {"ORG_CAF", "ORG"},
      {"ORG", std::nullopt},
      {"ORG_", "ORG"},
      {"ETAB_EHPAD", "ETAB"},
      {"ETAB", std::nullopt},
      {"LOC_CITY", "LOC_CITY"},
      {"LOC_CITYX", "LOC"},
      {"LOC_", "LOC"},
      {"LOC", std::nullopt},
      {"ADDR_FULL", "ADDR_FULL"},
      {"ADDR_STREET", "ADDR_STREET"},
      {"ADDR_APPT", std::nullopt},
      {"PATHOLOGIE", "PATHOLOGY"},
      {"PATHOL", "PATHOLOGY"},
      {"", std::nullopt},
      {"per", std::nullopt},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(keyword_entity_label(label), expected) << label;
}

}  // namespace
}  // namespace merovan_core::pack
