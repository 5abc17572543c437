/*
 * Runs hand-placed candidates through the resolver's context and surface passes and compares
 * labels, offsets and attributes with fixed expectations. Tests build a small resolver from just
 * the patterns they need, wrap a word of a sentence as an Entity with place, and hand the list to
 * one pass, which returns the list to inspect. Context passes look at the text before a candidate
 * and relabel it, while the surface pass shortens or drops candidates and has to keep their
 * offsets in step with the text. One test loads the shipped pack instead, and the last covers the
 * free function that merges a rule span with a model score.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gazetteer_fixtures.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_core/resolver.hpp"
#include "resolver_harness.hpp"

namespace merovan_core::resolver {
namespace {

using testing::briefs;
using testing::expect_slices;
using testing::make_resolver;
using testing::ordered_json;
using testing::place;

// The text before the candidate decides its label: a street number and type there turn LOC into
// ADDR_STREET, and the candidate's own text stays as it was.
TEST(AddressContext, PlacesAfterAStreetTypeBecomeStreets) {
  // The context pattern is written in lower case and ends in $, so it has to match right up to the
  // candidate. For "IL HABITE 12 RUE DU Port" it sees "12 rue du " only because the window is
  // lower-cased first.
  const auto r = make_resolver(
      {{"address_context", "\\d{1,4},? rue,?(?: de la| du)? ?$"}, {"sentence_break", "[.!?;](?:\\s|$)|\\n"}});
  struct Case {
    const char* name;
    std::string text;
    std::string surface;
    bool street;
  };
  // In the comma case the pattern by itself would accept "12 rue, ", since it allows a comma after
  // "rue". The refusal therefore comes from the resolver, and loosening or tightening the pattern
  // does not explain that result.
  const Case cases[] = {
      {"number and street type before", "Il habite 12 rue Pasteur à Lyon.", "Pasteur", true},
      {"the window is lower-cased", "IL HABITE 12 RUE DU Port", "Port", true},
      {"a comma just before the place", "au 12 rue, Pasteur", "Pasteur", false},
      {"context cut by a sentence break", "au 12 rue. Pasteur", "Pasteur", false},
      {"a break before the context does not hide it", "Fin. Il habite 12 rue Pasteur", "Pasteur", true},
      {"beyond 60 characters", "12 rue " + std::string(60, 'x') + " Pasteur", "Pasteur", false},
      {"at the very beginning of the text", "Pasteur", "Pasteur", false},
  };
  for (const auto& c : cases) {
    std::vector<Entity> list{place(c.text, c.surface, "LOC", "NER", 0.7)};
    list = r.detect_address_context(std::move(list), Text(c.text));
    ASSERT_EQ(list.size(), 1u);
    const Entity& e = list[0];
    if (c.street) {
      EXPECT_EQ(e.label, "ADDR_STREET") << c.name;
      EXPECT_EQ(e.sub_label, std::optional<std::string>("ADDR_STREET")) << c.name;
      // The dump is compared as a string, so key order counts: source is overwritten in its place,
      // the model's 0.7 is kept, and the new flag comes last.
      EXPECT_EQ(e.attrs.dump(), R"({"source":"CONTEXT_ADDR","score":0.7,"address_context_detected":true})")
          << c.name;
    } else {
      EXPECT_EQ(e.label, "LOC") << c.name;
      // A candidate that is not relabelled keeps its attributes unchanged, with no flag set to
      // false.
      EXPECT_EQ(e.attrs.dump(), R"({"source":"NER","score":0.7})") << c.name;
    }
    EXPECT_EQ(e.text, c.surface) << c.name;
  }
}

// Cutting after the last break instead would leave an empty context, and the label would stay
// LOC_CITY. Cutting after "Fin. " leaves "vers la rue. ", where the unanchored pattern still finds
// "rue". The candidate also shows that a city can become a street, not just a plain LOC.
TEST(AddressContext, TwoBreaksCutAfterTheFirstOnly) {
  // The context "rue" lies between the two breaks: it is kept.
  const auto r = make_resolver({{"address_context", "rue"}, {"sentence_break", "[.!?;](?:\\s|$)"}});
  const std::string text = "Fin. Vers la rue. Pasteur";
  auto list = r.detect_address_context({place(text, "Pasteur", "LOC_CITY", "GAZETTEER")}, Text(text));
  EXPECT_EQ(list[0].label, "ADDR_STREET");
}

// The context "12 rue " does match here, so the PER label alone is what keeps the candidate from
// becoming a street.
TEST(AddressContext, OnlyPlacesAreLooked) {
  const auto r = make_resolver({{"address_context", "rue $"}});
  const std::string text = "12 rue Pasteur";
  auto list = r.detect_address_context({place(text, "Pasteur", "PER", "NER")}, Text(text));
  EXPECT_EQ(list[0].label, "PER");
}

TEST(ServiceContext, PlacesAfterAServiceAbbreviationBecomeEstablishments) {
  const auto r = make_resolver({{"eanm_savs_before", "\\b(?:EANM|SAVS)\\b"}});
  struct Case {
    std::string text;
    std::string surface;
    std::string label;
  };
  // The window is ten characters wide. Before "Lyon" in the second text stand eleven, and dropping
  // the first leaves "'EANM  de ", which still holds the whole abbreviation. In the last text the
  // final ten are "centre de ", so SAVS falls outside.
  const Case cases[] = {
      {"le SAVS Lyon", "Lyon", "ETAB_EANM"},
      {"l'EANM  de Lyon", "Lyon", "ETAB_EANM"},
      {"le savs Lyon", "Lyon", "LOC"},            // the text is not lower-cased
      {"SAVS au centre de Lyon", "Lyon", "LOC"},  // more than 10 characters before
  };
  for (const auto& c : cases) {
    auto list = r.reclassify_loc_to_etab({place(c.text, c.surface, "LOC", "NER")}, Text(c.text));
    EXPECT_EQ(list[0].label, c.label) << c.text;
    if (c.label == "ETAB_EANM") {
      EXPECT_EQ(list[0].sub_label, std::optional<std::string>("ETAB_EANM"));
      EXPECT_EQ(list[0].attr_str("source"), "RECLASSIF_LOC_ETAB");
    }
  }
}

// Artefact patterns as the shipped pack writes them, reduced to a few words.
Resolver surface_resolver(std::string_view leading = "^[. ]+",
                          std::vector<std::string> service = {"(?i)^(?:service|pôle)(?:$|[^\\p{L}])"}) {
  // Apart from the leading pattern, the artefact patterns end in $, so a cut shortens the
  // candidate from one end and what remains is still one slice of the text. The service patterns
  // form a list rather than a single string, so they are set through the callback.
  return make_resolver({{"surface_leading", leading},
                        {"surface_verbs", "(?: (?:est|habite))+$"},
                        {"surface_context", "(?i)(?: (?:tél|née?))+\\.?$"},
                        {"surface_orphan", "(?:[ ,;:(\\-–]+(?:de|du|à))+[ ,;:(\\-–]*$|[ ,;:(\\-–]+$"},
                        {"digits", "\\d"},
                        {"street_word", "(?:^|[^\\p{L}])(?:rue|avenue)(?:$|[^\\p{L}])"}},
                       [&](ordered_json& s) { s["service_name"] = service; });
}

// Cuts from different patterns add up: ". Jean Dupont est" loses ". " at the front and " est" at
// the back, and both ends of the span move accordingly.
TEST(SurfaceArtefacts, CutsArtefactsAndMovesOffsetsByWhatWasCut) {
  const auto r = surface_resolver();
  const auto g = merovan_core::testing::make_gazetteer();
  struct Case {
    const char* name;
    std::string text;
    std::string surface;
    std::string label;
    std::string kept;  // empty: dropped
  };
  // Length is judged on what the cuts leave, not on the candidate as it came in: "Ly est" has six
  // characters but is reduced to "Ly" and dropped. TIME is exempt, since "3h" is a complete time,
  // while a DATE of the same length is not. The service patterns drop LOC and LOC_CITY but leave
  // ORG alone.
  const Case cases[] = {
      {"leading full stop and space", "Vu. . Paris", ". Paris", "LOC", "Paris"},
      {"trailing verb", "Martin habite ici", "Martin habite", "PER", "Martin"},
      {"contact word", "Zoé Martin née le 3", "Zoé Martin née", "PER", "Zoé Martin"},
      {"orphan linking word", "Lyon, de", "Lyon, de", "LOC", "Lyon"},
      {"several artefacts in turn", ". Jean Dupont est", ". Jean Dupont est", "PER", "Jean Dupont"},
      // strip removes engine whitespace that the artefact patterns leave: a no-break space before
      // the name is cut too, and the start moves past it.
      {"no-break space at the start", "à\u00a0Lyon", "\u00a0Lyon", "LOC", "Lyon"},
      {"tab at the end", "Lyon\t", "Lyon\t", "LOC", "Lyon"},
      {"nothing to cut", "Paris", "Paris", "LOC", "Paris"},
      {"two characters left", "Ly est", "Ly est", "ORG", ""},
      {"a time by its hour alone", "à 3h", "3h", "TIME", "3h"},
      {"two characters of a date", "le 3/", "3/", "DATE", ""},
      {"nothing left", ". ", ". ", "PER", ""},
      {"a service is not a place", "le Service Lyon", "Service Lyon", "LOC", ""},
      {"a service is not a city", "Pôle Nord", "Pôle Nord", "LOC_CITY", ""},
      {"a service organisation stays", "le Service Lyon", "Service Lyon", "ORG", "Service Lyon"},
  };
  for (const auto& c : cases) {
    std::vector<Entity> list{place(c.text, c.surface, c.label, "NER")};
    list = r.clean_surface_artifacts(std::move(list), g);
    if (c.kept.empty()) {
      EXPECT_TRUE(list.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(list.size(), 1u) << c.name;
    EXPECT_EQ(list[0].text, c.kept) << c.name;
    EXPECT_EQ(list[0].label, c.label) << c.name;
    // Cleaning changes text and offsets only. Source and score are the ones the candidate came
    // with.
    EXPECT_EQ(list[0].attrs.dump(), R"({"source":"NER","score":1.0})") << c.name;
    expect_slices(c.text, list);
  }
}

TEST(SurfaceArtefacts, OffsetsFollowWhateverTheLeadingPatternRemoves) {
  // A pack whose leading pattern also removes dashes: the start moves past them as well.
  const auto r = surface_resolver("^[-. ]+");
  const std::string text = "ville : - Paris";
  auto list = r.clean_surface_artifacts({place(text, "- Paris", "LOC", "NER")},
                                        merovan_core::testing::make_gazetteer());
  ASSERT_EQ(list.size(), 1u);
  // "- Paris" starts at 8 and the pattern removes two characters, so the start becomes 10 while
  // the end stays at 15. A shift that counted only full stops and spaces would be one short.
  EXPECT_EQ(briefs(list), (std::vector<testing::Brief>{{"Paris", "LOC", 10, 15}}));
}

TEST(SurfaceArtefacts, ADeletionInsideTheTextKeepsTheTextItsSlice) {
  // An artefact pattern that is not anchored at an end removes characters inside the text: offsets
  // cannot express that, so the candidate keeps the characters between its new ends.
  auto r = make_resolver({{"surface_verbs", " est"}, {"surface_leading", "^[. ]+"}});
  const std::string text = ". Paris est Lyon";
  auto list =
      r.clean_surface_artifacts({place(text, text, "LOC", "NER")}, merovan_core::testing::make_gazetteer());
  ASSERT_EQ(list.size(), 1u);
  // The leading ". " moves the start from 0 to 2, and the end stays at 16. Taking out " est" would
  // give the ten characters "Paris Lyon", which no longer fit the fourteen between those offsets,
  // so the text is read back from the span.
  EXPECT_EQ(briefs(list), (std::vector<testing::Brief>{{"Paris est Lyon", "LOC", 2, 16}}));
}

// An ADDR_STREET candidate whose whole cleaned surface is a known city is dropped. The gazetteer
// key is lower case, so "Villeurbanne" has to be normalised before the lookup.
TEST(SurfaceArtefacts, StreetsThatAreOnlyACity) {
  const auto r = surface_resolver();
  const auto g = merovan_core::testing::make_gazetteer(
      {.cities_normalized = {{"villeurbanne", {"Villeurbanne", "69100"}}}});
  struct Case {
    std::string surface;
    bool kept;
  };
  const Case cases[] = {
      {"Villeurbanne", false},   {"Villeurbanne est", false},                            // cleaned first
      {"12 Villeurbanne", true}, {"rue Villeurbanne", true},  {"Vaulx-en-Velin", true},  // not a known city
  };
  for (const auto& c : cases) {
    // "Villeurbanne est" shows the order of steps: the verb is cut first, and only then does the
    // remainder equal the city. A lookup before the cut would keep it.
    auto list = r.clean_surface_artifacts({place(c.surface, c.surface, "ADDR_STREET", "RULES")}, g);
    EXPECT_EQ(list.size(), c.kept ? 1u : 0u) << c.surface;
    // The same text as a place is never tested against the cities.
    EXPECT_EQ(r.clean_surface_artifacts({place(c.surface, c.surface, "LOC", "RULES")}, g).size(), 1u)
        << c.surface;
  }
}

TEST(SurfaceArtefacts, EmptyServiceListDropsNoPlaceAndOrderIsKept) {
  const auto r = surface_resolver("^[. ]+", {});
  const std::string text = "Service Lyon et Ly et Paris";
  // "Ly" also opens "Lyon" at 8, so the last argument, 14, starts past that and the candidate is
  // the separate word at 16. It is dropped for its length, and its neighbours keep their relative
  // order and offsets.
  auto list = r.clean_surface_artifacts(
      {place(text, "Service Lyon", "LOC", "NER"), place(text, "Ly", "LOC", "NER", 1.0, {}, 14),
       place(text, "Paris", "LOC_CITY", "GAZETTEER")},
      merovan_core::testing::make_gazetteer());
  EXPECT_EQ(briefs(list),
            (std::vector<testing::Brief>{{"Service Lyon", "LOC", 0, 12}, {"Paris", "LOC_CITY", 22, 27}}));
}

TEST(SurfaceArtefacts, ShippedPatterns) {
  // The cases above use reduced patterns, so they cannot show that the real pack behaves the same
  // way. This test needs the pack file under the resource directory, and both results are asserted
  // before use because a failed one holds no value.
  auto pack = pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
  ASSERT_TRUE(pack) << pack.error().message();
  auto r = Resolver::create(pack->resolver);
  ASSERT_TRUE(r) << r.error().message();
  const auto g = merovan_core::testing::make_gazetteer();
  struct Case {
    std::string text;
    std::string surface;
    std::string label;
    std::string kept;  // empty: dropped
  };
  // "Zo" has nothing to cut and is still dropped, so the length rule applies to untouched
  // candidates as well. The no-break space and the en dash are several bytes each in UTF-8, which
  // would expose a cut made in the middle of a character.
  const Case cases[] = {
      {"Vu. . Paris", ". Paris", "LOC", "Paris"},
      {"Jean Dupont habite ici", "Jean Dupont habite", "PER", "Jean Dupont"},
      {"Marie Curie née le 7", "Marie Curie née", "PER", "Marie Curie"},
      {"Lyon, à", "Lyon, à", "LOC", "Lyon"},
      {"au Service d'accueil Lyon", "Service d'accueil Lyon", "LOC", ""},
      // Without any byte an artefact match holds: kept as it is, or dropped when too short.
      {"à Montélimar", "Montélimar", "LOC", "Montélimar"},
      {"Zo", "Zo", "PER", ""},
      {"vers Lyon\u00A0!", "Lyon\u00A0", "LOC", "Lyon"},
      {"Lyon\u2013", "Lyon\u2013", "LOC", "Lyon"},
  };
  for (const auto& c : cases) {
    auto list = r->clean_surface_artifacts({place(c.text, c.surface, c.label, "NER")}, g);
    if (c.kept.empty()) {
      EXPECT_TRUE(list.empty()) << c.surface;
      continue;
    }
    ASSERT_EQ(list.size(), 1u) << c.surface;
    EXPECT_EQ(list[0].text, c.kept) << c.surface;
    expect_slices(c.text, list);
  }
}

TEST(TrimRulesToNerBuilder, TakesTheSpanFromTheTextAndTheScoreFromTheModel) {
  const Text text("le CMP de Belleville");
  Entity model;
  // The model entity has a score and nothing else, so text, label and source in the result can
  // only come from the other arguments. Offsets 3 to 20 cover "CMP de Belleville", and ORG_CMP
  // yields the label ORG while staying whole as the sub-label.
  model.set_json("score", 0.75);
  Entity e = trim_rules_to_ner(text, "ORG_CMP", 3, 20, "RULES_NER_TRIMMED", model);
  EXPECT_EQ(e.text, "CMP de Belleville");
  EXPECT_EQ(e.label, "ORG");
  EXPECT_EQ(e.sub_label, std::optional<std::string>("ORG_CMP"));
  EXPECT_EQ(e.attrs.dump(), R"({"source":"RULES_NER_TRIMMED","score":0.75})");

  // A missing score and a score held as a string both fall back to 1.0; "0.5" is not parsed. The
  // null value stands for the missing case, because the loop then sets no score at all.
  for (const ordered_json& score : {ordered_json(), ordered_json("0.5"), ordered_json(1)}) {
    Entity m;
    if (!score.is_null()) m.set_json("score", *entity::AttrValue::from_json(score));
    EXPECT_EQ(trim_rules_to_ner(text, "ORG_CMP", 3, 6, "X", m).attrs.to_json().at("score"), 1.0)
        << score.dump();
  }
  // An integer 1 gives 1.0 whether it is converted or replaced by the fallback, so it proves
  // little. An integer 0 tells the two apart: it has to come out as 0.0, which also shows that a
  // zero score is not taken for a missing one.
  Entity integer;
  integer.set_json("score", 0);
  EXPECT_EQ(trim_rules_to_ner(text, "ORG_CMP", 3, 6, "X", integer).attrs.to_json().at("score"), 0.0);
}

}  // namespace
}  // namespace merovan_core::resolver
