/*
 * Exercises the resolver section of a pack from JSON text to a working Resolver, mostly on a
 * minimal section that each test edits. Reading comes first and rejects a wrong shape with a line
 * and column; Resolver::create then compiles the patterns and reports a missing or broken one by
 * name or by its text. The later tests query a built resolver for matches and priorities, and
 * check the entity and text helpers. Error texts are compared literally, so rewording a message
 * means changing the tables here too.
 */
#include "merovan_core/resolver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "merovan_core/pack.hpp"
#include "resolver_harness.hpp"

namespace merovan_core::resolver {
namespace {

using testing::make_resolver;
using testing::ordered_json;
using testing::read_section;
using testing::section_with;

// Gives "(built)" when creation succeeds, so a case that should fail but does not shows up as a
// plain text mismatch instead of reading an error that is absent.
std::string failure_of(const ordered_json& section) {
  auto r = Resolver::create(read_section(section));
  return r ? std::string("(built)") : r.error().message();
}

// Stops after reading: no Resolver is created, so the failures seen here come from the JSON shape
// and the checks made while reading.
std::string read_failure(std::string_view json) {
  auto r = merovan_json::read_document<pack::ResolverResources>(json);
  return r ? std::string("(read)") : r.error().message();
}

TEST(ResolverResources, ReadingErrors) {
  ordered_json without_code = merovan_core::testing::minimal_resolver();
  without_code.erase("code");
  // The dump is a single line and a missing field is only known at the closing brace, so the
  // expected column equals the length of the text.
  const std::string no_code = without_code.dump();
  ordered_json plain_code = merovan_core::testing::minimal_resolver();
  plain_code["code"]["digits"] = "\\d";
  const std::string text_code = plain_code.dump();
  struct Case {
    const char* name;
    std::string json;
    std::string message;
  };
  // Columns count from 1 and point at the character where the reader gives up. "[{}, [], []]" has
  // 12 characters and fails on its last bracket, column 12; the two-element rule fails on the
  // bracket that closes it, column 32; the refused category fails on its closing quote, column 48.
  const Case cases[] = {
      {"missing key", no_code, "missing field `code` at line 1 column " + std::to_string(no_code.size())},
      {"short array form", "[{}, [], []]",
       "invalid length 3, expected struct ResolverResources with 11 elements at line 1 column 12"},
      {"rule in a short array form", R"([{}, [], [], [], [[["LOC"], "x"]], [], {}, [], [], [], []])",
       "invalid length 2, expected struct ReclassifyRule with 3 elements at line 1 column 32"},
      {"rule without its target",
       R"([{}, [], [], [], [{"source_label": [], "pattern": "x"}], [], {}, [], [], [], []])",
       "missing field `target_category` at line 1 column 54"},
      {"named pattern given as a bare text", text_code, ""},
      {"target category that cannot be a placeholder label",
       R"([{}, [], [], [], [[["LOC"], "x", "etab scolaire"]], [], {}, [], [], [], []])",
       "catégorie cible \"etab scolaire\" d'une règle de reclassement : ce nom ne peut pas servir de libellé "
       "de "
       "placeholder (une majuscule A-Z, puis des majuscules, des chiffres ou « _ ») at line 1 column 48"},
      {"priority not a number", R"({"priorities": {"NER_PER": "2"}})",
       "invalid type: string \"2\", expected f64 at line 1 column 30"},
  };
  for (const auto& c : cases) {
    const std::string got = read_failure(c.json);
    // An empty message marks a case checked by a fragment only, which leaves the position in the
    // dumped section free to change.
    if (c.message.empty()) {
      EXPECT_NE(got.find("expected struct RuleVariant"), std::string::npos) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.message) << c.name;
    }
  }
}

TEST(ResolverResources, WordsAndNamesAreKeptAsWritten) {
  auto section = read_section(section_with({}, [](ordered_json& s) {
    s["exclusions"] = {"France", " rsa "};
    s["reclassify_cities"] = {"Saint-Denis"};
    s["priorities"] = {{"NER_PER", 2}, {"RULES_DATE", 4.25}};
  }));
  // The blanks around "rsa" survive reading, and the lookups below need them: neither trimming nor
  // case folding is applied to these words.
  EXPECT_EQ(section.exclusions, (std::vector<std::string>{"France", " rsa "}));
  auto r = Resolver::create(section);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->exclusions().contains("France"));
  EXPECT_FALSE(r->exclusions().contains("france"));
  EXPECT_TRUE(r->exclusions().contains(" rsa "));
  EXPECT_TRUE(r->reclassify_cities().contains("Saint-Denis"));
  // The JSON holds the integer 2; it must be accepted where a floating-point number is expected.
  EXPECT_EQ(r->priorities().at("NER_PER"), 2.0);
  EXPECT_EQ(r->priorities().at("RULES_DATE"), 4.25);
}

TEST(Resolver, ConstructionFailures) {
  struct Case {
    const char* name;
    std::function<void(ordered_json&)> edit;
    std::string message;
  };
  // A message ending in " : " is a prefix: the failing pattern, then the engine's own explanation,
  // which is not spelled out here. Several cases break two things at once, so that the message
  // proves which one is examined first.
  const Case cases[] = {
      {"a named pattern no stage consults is still required",
       [](ordered_json& s) { s["code"].erase("prep_ou"); }, "motif prep_ou absent du pack"},
      {"the first missing name in lookup order is reported",
       [](ordered_json& s) {
         // Both names are gone and "date_prefix" is erased second, yet it is the one reported: the
         // lookup order decides, not the order of the edits.
         s["code"].erase("sigle_CNAV");
         s["code"].erase("date_prefix");
       },
       "motif date_prefix absent du pack"},
      {"named pattern that compiles nowhere",
       [](ordered_json& s) { s["code"]["postcode"] = merovan_core::testing::rule_variant("(\\d"); },
       "(\\d : "},
      {"named patterns come before the lists",
       [](ordered_json& s) {
         // Both patterns are broken; seeing "[z" reported shows that the named ones are compiled
         // before "service_name".
         s["code"]["digit"] = merovan_core::testing::rule_variant("[z");
         s["service_name"] = {"(a"};
       },
       "[z : "},
      {"list entry",
       [](ordered_json& s) {
         s["poi_prefixes"] = {"ok", "(?<=x"};
       },
       "(?<=x : "},
      {"lists in section order",
       [](ordered_json& s) {
         // The edit sets "narrative_break" first, but "(a" from "designation_patterns" must be
         // reported, so the order in which the edit writes the lists has no effect.
         s["narrative_break"] = {"(b"};
         s["designation_patterns"] = {"(a"};
       },
       "(a : "},
      {"relabelling rule",
       [](ordered_json& s) {
         s["reclassify"] = {{{"source_label", {"LOC"}}, {"pattern", "x("}, {"target_category", "ETAB_X"}}};
       },
       "x( : "},
  };
  for (const auto& c : cases) {
    const std::string got = failure_of(section_with({}, c.edit));
    EXPECT_TRUE(got.starts_with(c.message)) << c.name << ": " << got;
    // Only compilation failures carry the engine's text; a missing name has nothing to compile.
    if (c.message.ends_with(" : ")) {
      EXPECT_NE(got.find("PCRE2"), std::string::npos) << c.name << ": " << got;
    }
  }
}

TEST(Resolver, CompilesOnlyTheExactVariantAndTheLaterOfTwoNames) {
  // The "python" text would not compile; the later "digit" entry replaces the earlier one.
  const auto r = make_resolver(section_with({}, [](ordered_json& s) {
    s["code"]["digits"] = {{"python", "(?P<x"}, {"ignorecase", true}, {"exact", "[0-9]+"}};
  }));
  // The range is half-open: "rue " fills bytes 0 to 3, "123" fills 4 to 6, and the end is 7.
  EXPECT_EQ(r.search("digits", "rue 123 bis"), (std::pair<size_t, size_t>{4, 7}));
  // "ignorecase" does not make the pattern case-insensitive.
  const auto cased = make_resolver(section_with({}, [](ordered_json& s) {
    s["code"]["csapa"] = {{"python", "csapa"}, {"ignorecase", true}, {"exact", "csapa"}};
  }));
  EXPECT_FALSE(cased.search("csapa", "CSAPA"));

  // Written as raw text because a JSON object built in code keeps one value per key, so the
  // repeated "digit" would be lost before reading.
  auto doc = merovan_json::read_document<pack::ResolverResources>(
      R"({"priorities": {}, "simple_measures": [], "generic_establishments": [], "designation_patterns": [],
          "reclassify": [], "exclusions": [], "service_name": [], "narrative_break": [], "poi_prefixes": [],
          "reclassify_cities": [], "code": {"digit": {"python": "", "ignorecase": false, "exact": "a"},
                                            "digit": {"python": "", "ignorecase": false, "exact": "b"}}})");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->code.at("digit").exact, "b");
}

TEST(Resolver, SearchGivesTheFirstMatchInBytes) {
  const auto r = make_resolver({{"postcode", "\\b\\d{5}\\b"}, {"csapa", "(?<=é)a"}});
  // "é" and "à" take two bytes each, so "Né à " is 7 bytes long although it has 5 characters. The
  // second postal code is ignored.
  EXPECT_EQ(r.search("postcode", "Né à 75011 Paris, 69001"), (std::pair<size_t, size_t>{7, 12}));
  EXPECT_FALSE(r.search("postcode", "1234 Paris"));
  EXPECT_EQ(r.search("csapa", "éa"), (std::pair<size_t, size_t>{2, 3}));  // backtracking engine
  EXPECT_FALSE(r.search("digits", "123"));  // never matches in the minimal section
}

// Without a source the attribute is left unset, which differs from a source holding a non-string
// value; the priority table needs both. The converted value is dereferenced directly, so pass only
// JSON that from_json accepts.
Entity with_source(std::string label, std::optional<std::string> sub_label,
                   std::optional<ordered_json> source) {
  Entity e;
  e.label = std::move(label);
  e.sub_label = std::move(sub_label);
  if (source) e.set_json("source", *entity::AttrValue::from_json(*source));
  return e;
}

TEST(Resolver, PriorityByKeyThenBuiltInDefaults) {
  // Each key joins a source and a label, and the table below shows which label is used. RULES
  // takes the sub-label, or the label when the sub-label is empty or absent. ENHANCED and a
  // missing or non-string source share the NER_ keys, but fall back differently: for ORG without
  // an entry, 4.5 against 1.0. MERGED_TYPE_LOC uses its ETAB key even for a person, hence 3.6
  // twice.
  const auto pack = make_resolver(section_with({}, [](ordered_json& s) {
    s["priorities"] = {{"RULES_ETAB_EHPAD", 3.9}, {"RULES_DATE", 4.1},           {"GAZETTEER_LOC_CITY", 2.2},
                       {"NER_ORG", 1.8},          {"MERGED_TYPE_LOC_ETAB", 3.6}, {"AHOCORASICK_PRENOM", 2.4},
                       {"NER_PER", 2.5}};
  }));
  // The priorities are not edited here, so this resolver shows the built-in value for the same
  // entities.
  const auto none = make_resolver(section_with({}));
  struct Case {
    const char* name;
    Entity entity;
    double with_pack;
    double built_in;
  };
  const Case cases[] = {
      {"rules by sub-label", with_source("ETAB", "ETAB_EHPAD", "RULES"), 3.9, 3.5},
      {"rules with an empty sub-label use the label", with_source("DATE", "", "RULES"), 4.1, 4.0},
      {"rules without sub-label", with_source("DATE", std::nullopt, "RULES"), 4.1, 4.0},
      {"rules, other label", with_source("AGE", "AGE", "RULES"), 3.0, 3.0},
      {"rules, strong labels", with_source("PHONE", "PHONE", "RULES"), 4.0, 4.0},
      {"gazetteer by label", with_source("LOC_CITY", "LOC_CITY", "GAZETTEER"), 2.2, 5.0},
      {"gazetteer, no entry", with_source("PER", "PER", "GAZETTEER"), 5.0, 5.0},
      {"enhanced is looked up as the model", with_source("ORG", "ORG_X", "ENHANCED"), 1.8, 4.5},
      {"merged type and place", with_source("ETAB", "ETAB_EHPAD", "MERGED_TYPE_LOC"), 3.6, 1.0},
      {"merged type and place, person", with_source("PER", std::nullopt, "MERGED_TYPE_LOC"), 3.6, 2.0},
      {"first-name keyword", with_source("PER", "PER", "AHOCORASICK_PRENOM"), 2.4, 2.0},
      {"model person", with_source("PER", std::nullopt, "NER"), 2.5, 2.0},
      {"no source", with_source("ORG", std::nullopt, std::nullopt), 1.8, 1.0},
      {"source not a string", with_source("ORG", std::nullopt, ordered_json(3)), 1.8, 1.0},
      {"other source", with_source("LOC", "LOC", "CONTEXT_ADDR"), 1.0, 1.0},
      {"source compared exactly", with_source("DATE", "DATE", "rules"), 1.0, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pack.priority(c.entity), c.with_pack) << c.name;
    EXPECT_EQ(none.priority(c.entity), c.built_in) << c.name;
  }
}

TEST(Resolver, NewEntity) {
  const Entity e = new_entity("Lyon", 3, 7, "LOC", "", 0.5, "ENHANCED");
  EXPECT_EQ(e.text, "Lyon");
  EXPECT_EQ(e.label, "LOC");
  // An empty sub-label stays an empty string and does not become an absent one.
  EXPECT_EQ(e.sub_label, std::optional<std::string>(""));
  EXPECT_EQ(e.start, 3u);
  EXPECT_EQ(e.end, 7u);
  // Comparing the dump also fixes the order of the attributes: source before score.
  EXPECT_EQ(e.attrs.dump(), R"({"source":"ENHANCED","score":0.5})");
  // JSON has no NaN or infinity. The score key must still exist with a null value, since at()
  // would throw if it were missing.
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(new_entity("x", 0, 1, "PER", "PER", bad, "S").attrs.to_json().at("score").is_null());
  }
}

TEST(Resolver, TextSliceClamps) {
  const Text text("Ça va, Zoé ?");
  EXPECT_EQ(text.slice(3, 3), "");
  // Reversed bounds give an empty slice; an unsigned end minus start would wrap around to a huge
  // length.
  EXPECT_EQ(text.slice(5, 2), "");
  EXPECT_EQ(text.slice(0, text.size() + 10), "Ça va, Zoé ?");
  // Slices count characters, unlike search, which counts bytes: "Zoé" is characters 7 to 9, but
  // starts at byte 8 because "Ç" takes two.
  EXPECT_EQ(text.slice(7, 10), "Zoé");
}

// Builds from the real pack file, so a pattern there that is missing or does not compile fails
// this test even when the minimal section passes.
TEST(Resolver, ShippedPackBuilds) {
  auto pack = pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
  ASSERT_TRUE(pack) << pack.error().message();
  auto r = Resolver::create(pack->resolver);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->priorities().empty());
  EXPECT_FALSE(r->reclassify().empty());
  EXPECT_TRUE(r->search("postcode_before_city", "75011 "));
}

}  // namespace
}  // namespace merovan_core::resolver
