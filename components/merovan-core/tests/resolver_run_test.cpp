/*
 * Runs resolver stages one at a time on hand-placed candidates, then checks the whole resolution
 * through `resolve_aliased`. Stages share one `Run`: they edit its model (`ner`), rule and
 * gazetteer lists in place, until `filter_join_exclude` empties all three into `candidates`. Most
 * tests are tables in which each row builds its own fixture, fills the lists with `place`, calls
 * one stage and compares text, label and character offsets. Named patterns never match unless a
 * test sets them, so a change in a result comes from the stage or from the patterns given there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gazetteer_fixtures.hpp"
#include "merovan_core/resolver.hpp"
#include "resolver_harness.hpp"
#include "resolver_internal.hpp"

namespace merovan_core::resolver {
namespace {

using testing::Brief;
using testing::briefs;
using testing::expect_slices;
using testing::make_resolver;
using testing::ordered_json;
using testing::place;

// One run's fixed inputs; `run()` gives fresh state with empty lists.
struct Fixture {
  // Members are initialised in the order they are declared, so `text` has to stay above `view`:
  // `view` is built from the member, not from the constructor argument that was moved into it.
  Resolver resolver;
  std::string text;
  Text view;
  gazetteer::Gazetteer gazetteer = merovan_core::testing::make_gazetteer();
  pack::StoreResources store;

  Fixture(Resolver r, std::string t) : resolver(std::move(r)), text(std::move(t)), view(text) {}
  // Each call starts with four empty lists, so one fixture can serve several independent runs on
  // the same text, as the score test below does with its two blocks.
  resolver::Run run() { return resolver::Run{resolver, view, gazetteer, store, {}, {}, {}, {}}; }
};

// ---------------------------------------------------------------------------------------------
// Stage 1

TEST(ElidedSpans, JoinAcrossAnApostropheAfterAShortWord) {
  // `first` is always placed as ORG and `second` as LOC, so a joined ORG shows that the label came
  // from the longer part: "Maison d" has 8 characters against 5 for "Arrêt".
  struct Case {
    const char* name;
    std::string text;
    std::string first;
    std::string second;
    std::vector<Brief> expected;
  };
  // Offsets count characters, not bytes, so the straight and the curly apostrophe both give [3,
  // 17). The apostrophe may lie between the spans or belong to either one. A join needs a short
  // word before it (one letter in "d", two in "qu", but not the five of "Grand"), a letter right
  // after it and no space in the gap; otherwise both candidates come out as they went in.
  const Case cases[] = {
      {"apostrophe alone between the spans",
       "la Maison d'Arrêt",
       "Maison d",
       "Arrêt",
       {{"Maison d'Arrêt", "ORG", 3, 17}}},
      {"right single quotation mark",
       "la Maison d’Arrêt",
       "Maison d",
       "Arrêt",
       {{"Maison d’Arrêt", "ORG", 3, 17}}},
      {"apostrophe ending the first span",
       "la Maison d'Arrêt",
       "Maison d'",
       "Arrêt",
       {{"Maison d'Arrêt", "ORG", 3, 17}}},
      {"apostrophe starting the second span",
       "la Maison d'Arrêt",
       "Maison d",
       "'Arrêt",
       {{"Maison d'Arrêt", "ORG", 3, 17}}},
      {"two letters", "Centre qu'Oasis", "Centre qu", "Oasis", {{"Centre qu'Oasis", "ORG", 0, 15}}},
      {"five letters before the apostrophe",
       "Maison Grand'Rue",
       "Maison Grand",
       "Rue",
       {{"Maison Grand", "ORG", 0, 12}, {"Rue", "LOC", 13, 16}}},
      {"a space in the gap",
       "Maison d' Arrêt",
       "Maison d'",
       "Arrêt",
       {{"Maison d'", "ORG", 0, 9}, {"Arrêt", "LOC", 10, 15}}},
      {"no letter after the apostrophe",
       "Maison d'1er",
       "Maison d",
       "1er",
       {{"Maison d", "ORG", 0, 8}, {"1er", "LOC", 9, 12}}},
      {"no apostrophe",
       "Maison dArrêt",
       "Maison d",
       "Arrêt",
       {{"Maison d", "ORG", 0, 8}, {"Arrêt", "LOC", 8, 13}}},
  };
  for (const auto& c : cases) {
    Fixture f(make_resolver({}), c.text);
    resolver::Run run = f.run();
    // The last argument of the second `place` is where its search starts: character 8 when the
    // text opens with "Maison", otherwise 3. Both lie at or before the surface to be found; in
    // "Maison dArrêt" the second span starts exactly at 8.
    run.ner = {place(c.text, c.first, "ORG", "NER", 0.9),
               place(c.text, c.second, "LOC", "NER", 0.6, std::nullopt, c.text.find("Maison") == 0 ? 8 : 3)};
    join_elided_ner_spans(run);
    EXPECT_EQ(briefs(run.ner), c.expected) << c.name;
    expect_slices(c.text, run.ner);
  }
}

// The one-letter span comes first and has the higher score, so neither position nor score can
// explain why the label and the extra `chunk` attribute come from "Oasis du Parc".
TEST(ElidedSpans, LongerSpanGivesLabelAndAttributesAndTheLowerScoreWins) {
  const std::string text = "l'Oasis du Parc";
  Fixture f(make_resolver({}), text);
  {
    resolver::Run run = f.run();
    run.ner = {place(text, "l", "PER", "NER", 0.9), place(text, "Oasis du Parc", "LOC", "NER", 0.6)};
    run.ner[1].set_json("chunk", 2);
    join_elided_ner_spans(run);
    ASSERT_EQ(run.ner.size(), 1u);
    EXPECT_EQ(run.ner[0].label, "LOC");
    EXPECT_EQ(run.ner[0].text, "l'Oasis du Parc");
    // Comparing the dump also fixes the order of the keys: `score` keeps its place before `chunk`,
    // which was added later.
    EXPECT_EQ(run.ner[0].attrs.dump(), R"({"source":"NER","score":0.6,"chunk":2})");
  }
  {
    // Without two numeric scores the longer span's score stays as it is.
    resolver::Run run = f.run();
    // The short span has no score here, so there is nothing to take a minimum of and 0.8 must
    // survive the join.
    run.ner = {place(text, "l", "PER", "NER", std::nullopt), place(text, "Oasis du Parc", "LOC", "NER", 0.8)};
    join_elided_ner_spans(run);
    ASSERT_EQ(run.ner.size(), 1u);
    EXPECT_EQ(run.ner[0].attrs.to_json().at("score"), 0.8);
  }
}

// The first join gives "Foyer d'Accueil l", which again ends in a one-letter word before an
// apostrophe, so the merged span must be tried against "Espoir" too. The result covers all 24
// characters.
TEST(ElidedSpans, JoinsChainAndOnlyModelCandidates) {
  const std::string text = "Foyer d'Accueil l'Espoir";
  Fixture f(make_resolver({}), text);
  resolver::Run run = f.run();
  run.ner = {place(text, "Foyer d", "ORG", "NER"), place(text, "Accueil l", "ORG", "NER"),
             place(text, "Espoir", "ORG", "NER")};
  // The same two joinable spans as rule candidates must remain two, since the stage reads only the
  // model list.
  run.rules = {place(text, "Foyer d", "ORG", "RULES"), place(text, "Accueil l", "ORG", "RULES")};
  join_elided_ner_spans(run);
  EXPECT_EQ(briefs(run.ner), (std::vector<Brief>{{text, "ORG", 0, 24}}));
  EXPECT_EQ(run.rules.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Stage 2

TEST(WidenPlaces, PostcodeBeforeAndCedexAfter) {
  // A factory rather than one shared resolver, because `Fixture` takes its resolver by value and
  // every row needs its own. The postcode pattern ends in `$`, as it is matched against the text
  // that stops where the city starts; its optional space also lets "75011Paris" match.
  const auto r = [] {
    return make_resolver({{"postcode_before_city", "(?:0[1-9]|[1-8]\\d|9[0-8])\\d{3} ?$"},
                          {"cedex_after_city", " (?:CEDEX|Cedex)(?: \\d{1,2})?"}});
  };
  struct Case {
    const char* name;
    std::string text;
    std::string city;
    std::string label;
    Brief expected;
  };
  // The cedex pattern has no `^`, yet ", Cedex 03" after "Lyon" holds a match one character in and
  // must not widen the span: the match has to start exactly where the city ends. The label is kept
  // when a span grows, and an ORG is left alone even with a postcode before it.
  const Case cases[] = {
      {"postcode and a space", "à 75011 Paris", "Paris", "LOC", {"75011 Paris", "LOC", 2, 13}},
      {"postcode glued to the city", "75011Paris", "Paris", "LOC_CITY", {"75011Paris", "LOC_CITY", 0, 10}},
      {"cedex right after",
       "69003 Lyon Cedex 03, France",
       "Lyon",
       "LOC",
       {"69003 Lyon Cedex 03", "LOC", 0, 19}},
      {"cedex after a comma does not count", "Lyon, Cedex 03", "Lyon", "LOC", {"Lyon", "LOC", 0, 4}},
      {"postcode too far", "75011 à Paris", "Paris", "LOC", {"Paris", "LOC", 8, 13}},
      {"not a place", "75011 Paris", "Paris", "ORG", {"Paris", "ORG", 6, 11}},
  };
  for (const auto& c : cases) {
    Fixture f(r(), c.text);
    resolver::Run run = f.run();
    run.ner = {place(c.text, c.city, c.label, "NER")};
    widen_ner_places(run);
    EXPECT_EQ(briefs(run.ner), std::vector<Brief>{c.expected}) << c.name;
    expect_slices(c.text, run.ner);
  }
}

// ---------------------------------------------------------------------------------------------
// Stage 3

TEST(ContextPasses, RuleCandidatesSkipTheContextPassesButAreCleaned) {
  // The same two surfaces go through different lists. "12 rue " before "Pasteur" turns the model
  // and gazetteer candidates into ADDR_STREET, while the rule candidate stays LOC. The trailing "
  // est" is cut from "Lyon est" in both lists that hold it, so cleaning applies to rules as well.
  const std::string text = "au 12 rue Pasteur. Lyon est";
  Fixture f(make_resolver({{"address_context", "\\d+ rue $"}, {"surface_verbs", " est$"}}), text);
  resolver::Run run = f.run();
  run.ner = {place(text, "Pasteur", "LOC", "NER")};
  run.rules = {place(text, "Pasteur", "LOC", "RULES"), place(text, "Lyon est", "LOC", "RULES")};
  run.gazetteer_found = {place(text, "Pasteur", "LOC_CITY", "GAZETTEER"),
                         place(text, "Lyon est", "LOC_CITY", "GAZETTEER")};
  context_and_surface(run);
  EXPECT_EQ(briefs(run.ner), (std::vector<Brief>{{"Pasteur", "ADDR_STREET", 10, 17}}));
  EXPECT_EQ(briefs(run.rules), (std::vector<Brief>{{"Pasteur", "LOC", 10, 17}, {"Lyon", "LOC", 19, 23}}));
  EXPECT_EQ(briefs(run.gazetteer_found),
            (std::vector<Brief>{{"Pasteur", "ADDR_STREET", 10, 17}, {"Lyon", "LOC_CITY", 19, 23}}));
}

// A candidate with an empty surface is removed from the model and the rule list even when there is
// no text around it to examine.
TEST(ContextPasses, EmptyTextStillCleansSurfaces) {
  Fixture f(make_resolver({}), "");
  resolver::Run run = f.run();
  Entity empty;
  empty.label = "PER";
  run.ner = {empty};
  run.rules = {empty};
  context_and_surface(run);
  EXPECT_TRUE(run.ner.empty());
  EXPECT_TRUE(run.rules.empty());
}

// ---------------------------------------------------------------------------------------------
// Stage 4

TEST(TrimRulesToNer, ConfirmOrCutRuleOrganisations) {
  // The rule's category, stored as its `sub_label`, selects the treatment: cut at a place, cut to
  // a model span near the start, require confirmation by the model, or leave alone.
  struct Model {
    std::string surface;
    std::string label;
    double score;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string rule;
    std::string category;
    // Order matters: when two places lie inside a CMP name, the first in this list ends it, not
    // the leftmost or the best scored.
    std::vector<Model> model;
    std::vector<Brief> expected;
    std::string source;  // of the single result; empty: the rule candidate unchanged
  };
  const std::string cmp = "le CMP de Belleville Paris";
  // With "Paris" listed first, the CMP name ends at 26, where it already ended, yet its source
  // still becomes RULES_NER_TRIMMED. For a département the shortest model span near the start wins
  // over a better scored one: "Conseil" at 0.4 beats the longer span at 0.9. "Nord" starts 25
  // characters into the name and cuts nothing. A generic association is dropped without a model
  // finding; with one inside, it takes over that finding's offsets, here [18, 30).
  const Case cases[] = {
      {"no model candidate",
       cmp,
       "CMP de Belleville Paris",
       "ORG_CMP",
       {},
       {{"CMP de Belleville Paris", "ORG", 3, 26}},
       ""},
      {"cut after the place that ends the name",
       cmp,
       "CMP de Belleville Paris",
       "ORG_CMP",
       {{"Belleville", "LOC", 0.7}},
       {{"CMP de Belleville", "ORG", 3, 20}},
       "RULES_NER_TRIMMED"},
      {"of two places inside the name, the first in model order ends it",
       cmp,
       "CMP de Belleville Paris",
       "ORG_CMP",
       {{"Paris", "LOC", 0.6}, {"Belleville", "LOC_CITY", 0.7}},
       {{"CMP de Belleville Paris", "ORG", 3, 26}},
       "RULES_NER_TRIMMED"},
      {"a place starting with the rule is no end",
       cmp,
       "CMP de Belleville Paris",
       "ORG_CMP",
       {{"CMP de Belleville", "LOC", 0.7}},
       {{"CMP de Belleville", "ORG", 3, 20}},
       "RULES_NER_TRIMMED"},
      {"a mission locale ends with its city",
       "la Mission Locale de Lyon et",
       "Mission Locale de Lyon et",
       "ORG_MISSION_LOCALE",
       {{"Lyon", "LOC_CITY", 0.5}},
       {{"Mission Locale de Lyon", "ORG", 3, 25}},
       "RULES_NER_TRIMMED"},
      {"social security keeps its span",
       "la CAF du Rhône indique",
       "CAF du Rhône indique",
       "ORG_CAF",
       {{"CAF du Rhône", "ORG", 0.8}},
       {{"CAF du Rhône indique", "ORG", 3, 23}},
       ""},
      {"shortest near the start cuts",
       "le Conseil départemental du Nord indique",
       "Conseil départemental du Nord indique",
       "ORG_DEPARTEMENT",
       {{"Conseil départemental du Nord", "ORG", 0.9}, {"Conseil", "ORG", 0.4}},
       {{"Conseil", "ORG", 3, 10}},
       "RULES_NER_TRIMMED"},
      {"a model candidate far from the start",
       "le Conseil départemental du Nord",
       "Conseil départemental du Nord",
       "ORG_DEPARTEMENT",
       {{"Nord", "LOC", 0.9}},
       {{"Conseil départemental du Nord", "ORG", 3, 32}},
       ""},
      {"a model candidate as long as the rule",
       "le Conseil départemental",
       "Conseil départemental",
       "ORG_DEPARTEMENT",
       {{"Conseil départemental", "ORG", 0.9}},
       {{"Conseil départemental", "ORG", 3, 24}},
       ""},
      {"a person does not confirm",
       "la CMP Martin",
       "CMP Martin",
       "ORG_DEPARTEMENT",
       {{"CMP", "PER", 0.9}},
       {{"CMP Martin", "ORG", 3, 13}},
       ""},
      {"generic association without the model",
       "l'association Les Amis",
       "association Les Amis",
       "ORG_ASSOC_GENERIC",
       {},
       {},
       ""},
      {"generic association confirmed inside",
       "l'association Les Amis du Parc",
       "association Les Amis du Parc",
       "ORG_ASSOC_GENERIC",
       {{"Les Amis", "ORG", 0.6}, {"Amis du Parc", "ORG", 0.7}},
       {{"Amis du Parc", "ORG", 18, 30}},
       "RULES_NER_VALIDATED"},
      {"generic foundation whose model span goes beyond",
       "la Fondation X et Y",
       "Fondation X",
       "ORG_FONDATION_GENERIC",
       {{"Fondation X et Y", "ORG", 0.6}},
       {{"Fondation X", "ORG", 3, 14}},
       ""},
      {"other categories are kept",
       "l'EHPAD Les Tilleuls",
       "EHPAD Les Tilleuls",
       "ETAB_EHPAD",
       {{"Les Tilleuls", "LOC", 0.6}},
       {{"EHPAD Les Tilleuls", "ORG", 2, 20}},
       ""},
  };
  for (const auto& c : cases) {
    Fixture f(make_resolver({}), c.text);
    resolver::Run run = f.run();
    run.rules = {place(c.text, c.rule, "ORG", "RULES", 1.0, c.category)};
    for (const auto& m : c.model) run.ner.push_back(place(c.text, m.surface, m.label, "NER", m.score));
    // Copied before the call because the stage rewrites `run.rules` in place; rows with an empty
    // `source` compare all attributes with this copy, score included.
    const Entity before = run.rules[0];
    trim_rules_to_ner(run);
    EXPECT_EQ(briefs(run.rules), c.expected) << c.name;
    expect_slices(c.text, run.rules);
    // The generic association without a model finding leaves no rule candidate, so there is
    // nothing further to inspect.
    if (run.rules.size() != 1) continue;
    const Entity& e = run.rules[0];
    // The category must survive even when the span and source are replaced.
    EXPECT_EQ(e.sub_label, std::optional<std::string>(c.category)) << c.name;
    if (c.source.empty()) {
      EXPECT_EQ(e.attrs, before.attrs) << c.name;
    } else {
      EXPECT_EQ(e.attr_str("source"), c.source) << c.name;
    }
  }
}

// The rule starts with score 1.0 and ends with the model's 0.42, so a rebuilt organisation is only
// as certain as the finding that cut it.
TEST(TrimRulesToNer, TheRebuiltOrganisationCarriesTheConfirmingScore) {
  const std::string text = "la Mission Locale de Lyon et";
  Fixture f(make_resolver({}), text);
  resolver::Run run = f.run();
  run.rules = {place(text, "Mission Locale de Lyon et", "ORG", "RULES", 1.0, "ORG_MISSION_LOCALE"),
               place(text, "Lyon", "LOC", "RULES")};
  run.ner = {place(text, "Lyon", "LOC", "NER", 0.42)};
  trim_rules_to_ner(run);
  ASSERT_EQ(run.rules.size(), 2u);
  EXPECT_EQ(run.rules[0].attrs.dump(), R"({"source":"RULES_NER_TRIMMED","score":0.42})");
  EXPECT_EQ(run.rules[1].text, "Lyon");  // order kept, non-organisations untouched
}

// ---------------------------------------------------------------------------------------------
// Stage 6

TEST(RuleFilter, SimpleMeasuresAndGenericDesignations) {
  // A simple measure or a generic name is dropped unless a designation pattern finds a proper name
  // in it. "AEMO de Lille" stays through " de L". "une AEMO" goes, because the second pattern
  // wants at least two lower-case letters, apostrophes or hyphens after the capital.
  const auto section = testing::section_with({}, [](ordered_json& s) {
    s["simple_measures"] = {"ETAB_AEMO"};
    s["generic_establishments"] = {"(?i)^(?:le |la )?(?:foyer|centre)(?: de vie| social)*$", "(?i)accueil"};
    s["designation_patterns"] = {"\\s(?:de la|du|des|de) ?\\p{Lu}", "\\s\\p{Lu}[\\p{Ll}'-]{2,}"};
  });
  struct Case {
    std::string text;
    std::string category;
    bool kept;
  };
  const Case cases[] = {
      {"une AEMO", "ETAB_AEMO", false},
      {"AEMO de Lille", "ETAB_AEMO", true},
      {"Foyer de vie", "ETAB_FOYER", false},
      {"le centre social", "ORG_CENTRE", false},
      {"Foyer de vie Les Lilas", "ETAB_FOYER", true},
      {"Foyer de vie", "ETAB_SAVS", true},  // these categories always stay
      {"Foyer de vie", "ETAB_MECS", true},
      {"Un accueil", "ETAB_ACCUEIL", true},  // the generic match does not begin the text
      {"Accueil", "ETAB_ACCUEIL", false},
  };
  for (const auto& c : cases) {
    Fixture f(make_resolver(section), c.text);
    resolver::Run run = f.run();
    run.rules = {place(c.text, c.text, "ETAB", "RULES", 1.0, c.category)};
    // Model and gazetteer candidates never go through the rule filter.
    run.ner = {place(c.text, c.text, "ETAB", "NER", 1.0, c.category)};
    filter_join_exclude(run);
    // Both candidates cover the same text with the same label and category, so the count alone
    // tells the outcome: 2 when the rule passed, 1 when only the model's remains. It also shows
    // that joining the lists does not merge duplicates.
    EXPECT_EQ(run.candidates.size(), c.kept ? 2u : 1u) << c.text << " / " << c.category;
  }
}

TEST(JoinAndExclusions, ModelThenRulesThenGazetteerAndExcludedValuesDropped) {
  const std::string text = "Etat de Bretagne, Etat, la FRANCE (pays) et RSA";
  Fixture f(make_resolver({{"excluded_acronym_suffix", "\\s*\\([^)]*\\)$"},
                           {"followed_by_place", "^ ?(?:de la |du |de )\\p{Lu}"}},
                          [](ordered_json& s) {
                            s["exclusions"] = {"etat", "france", "RSA"};
                          }),
            text);
  resolver::Run run = f.run();
  run.ner = {place(text, "Etat", "LOC", "NER"), place(text, "Bretagne", "LOC", "NER")};
  // Starting at character 10 skips the "Etat" at 0 and places this one at 18, where a comma
  // follows instead of "de Bretagne".
  run.rules = {place(text, "Etat", "ORG", "RULES", 1.0, std::nullopt, 10)};
  run.gazetteer_found = {place(text, "FRANCE (pays)", "LOC", "GAZETTEER"),
                         place(text, "RSA", "ORG", "GAZETTEER")};
  filter_join_exclude(run);
  // "Etat" followed by "de Bretagne" stays; alone it goes; the bracket is cut before comparing;
  // "RSA" is compared lower-cased, so the pack's "RSA" never matches.
  EXPECT_EQ(briefs(run.candidates),
            (std::vector<Brief>{{"Etat", "LOC", 0, 4}, {"Bretagne", "LOC", 8, 16}, {"RSA", "ORG", 44, 47}}));
  EXPECT_TRUE(run.ner.empty());
  EXPECT_TRUE(run.rules.empty());
  EXPECT_TRUE(run.gazetteer_found.empty());
}

// Nothing follows "France", so `followed_by_place` has an empty rest to look at and cannot save
// the value from the exclusion list.
TEST(JoinAndExclusions, ExcludedValueAtTheEndOfTheTextIsDropped) {
  const std::string text = "vit en France";
  Fixture f(make_resolver({{"followed_by_place", "^ ?(?:de la |du |de )\\p{Lu}"}},
                          [](ordered_json& s) { s["exclusions"] = {"france"}; }),
            text);
  resolver::Run run = f.run();
  run.ner = {place(text, "France", "LOC", "NER")};
  filter_join_exclude(run);
  EXPECT_TRUE(run.candidates.empty());
}

// ---------------------------------------------------------------------------------------------
// The whole run

TEST(ResolveAliased, PreparesTheThreeListsAndGivesOneIndexPerEntity) {
  // Joining and widening both have to happen within one call: "Maison d" and "Arrêt" become one
  // organisation and "Paris" takes in its postcode. Three candidates therefore give two entities,
  // and `alias_of` has one index for each entity, not for each input.
  const std::string text = "La Maison d'Arrêt de 75011 Paris.";
  const auto r = make_resolver({{"postcode_before_city", "\\d{5} ?$"}});
  const auto g = merovan_core::testing::make_gazetteer();
  std::vector<Entity> ner = {place(text, "Maison d", "ORG", "NER", 0.9),
                             place(text, "Arrêt", "ORG", "NER", 0.8),
                             place(text, "Paris", "LOC", "NER", 0.7)};
  const auto out = r.resolve_aliased(std::move(ner), {}, {}, text, g, pack::StoreResources{});
  ASSERT_EQ(out.entities.size(), 2u);
  EXPECT_EQ(out.entities[0].text, "Maison d'Arrêt");
  EXPECT_EQ(out.entities[1].text, "75011 Paris");
  EXPECT_EQ(out.alias_of, (std::vector<size_t>{0, 1}));
  expect_slices(text, out.entities);
}

TEST(ResolveAliased, EmptyTextAndNoCandidates) {
  const auto r = make_resolver({});
  const auto out =
      r.resolve_aliased({}, {}, {}, "", merovan_core::testing::make_gazetteer(), pack::StoreResources{});
  EXPECT_TRUE(out.entities.empty());
  EXPECT_TRUE(out.alias_of.empty());
}

}  // namespace
}  // namespace merovan_core::resolver
