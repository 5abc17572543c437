// Places relabelled as cities and départements, undifferentiated findings, arbitration of overlaps,
// courtesy titles and the alias list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "resolver_stages_harness.hpp"

namespace merovan_core::resolver {
namespace {

using testing::cand;
using testing::expect_slices;
using testing::Pairs;
using testing::StageRunner;
using testing::texts_and_labels;

StageRunner make_places_runner() {
  auto section = testing::stage_section();
  section["reclassify_cities"] = {"saint denis", "lyon"};
  section["exclusions"] = {"les", "Mairie"};
  section["priorities"] = {{"NER_LOC", 1.5}, {"RULES_ADDR_STREET", 3.7}};
  StageRunner r = testing::runner_for(section);
  r.gazetteer = merovan_core::testing::make_gazetteer(
      {.cities_normalized = {{"villeurbanne", {"Villeurbanne", "69100"}},
                             {"champlan", {"Champlan", "91160"}},
                             {"denis", {"Saint-Denis", "93200"}}},
       .departements = {"gironde", "saint-denis", "lyon"}});
  return r;
}

const StageRunner& runner() {
  static const StageRunner r = make_places_runner();
  return r;
}

TEST(RefinePlaces, CitiesDepartementsAndStreetsThatAreCities) {
  struct Case {
    const char* value;
    const char* label;
    bool reclassified;
    const char* expected_label;
    const char* expected_source;
  };
  const Case cases[] = {
      {"Saint-Denis", "LOC", false, "LOC_CITY", "NER"},
      {"saint denis", "LOC", false, "LOC_CITY", "NER"},
      {" Lyon ", "LOC", false, "LOC_CITY", "NER"},  // a city in both sets stays a city
      {"Saint-Denis", "LOC", true, "LOC", "NER"},
      {"Gironde", "LOC", false, "LOC_DEPARTEMENT", "NER"},
      {"Gironde", "LOC", true, "LOC", "NER"},
      {"Gironde", "LOC_CITY", false, "LOC_CITY", "NER"},
      {"Villeurbanne", "ADDR_STREET", false, "LOC_CITY", "ADDR_CORRECTED_TO_CITY"},
      {"Villeurbanne", "ADDR_STREET", true, "LOC_CITY", "ADDR_CORRECTED_TO_CITY"},
      {"rue Villeurbanne", "ADDR_STREET", false, "ADDR_STREET", "NER"},
      {"Villeurbanne 2", "ADDR_STREET", false, "ADDR_STREET", "NER"},
      {"Champlan", "ADDR_STREET", false, "ADDR_STREET", "NER"},  // holds "pl"
      {"Villefranche", "ADDR_STREET", false, "ADDR_STREET", "NER"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("à ") + c.value;
    Entity e = cand(text, c.value, c.label);
    if (c.reclassified) e.set_json("reclassified", true);
    const auto out = runner().run(refine_places, text, {e});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].label, c.expected_label) << c.value << " " << c.label;
    EXPECT_EQ(out[0].attr_str("source"), c.expected_source) << c.value;
    if (std::string(c.expected_label) != c.label) {
      EXPECT_EQ(out[0].sub_label, c.expected_label);
      EXPECT_EQ(out[0].attr("reclassified")->to_json(), true);
    }
  }
}

TEST(RefinePlaces, StreetCorrectedToACityWritesItsSourceBeforeTheReclassifiedMark) {
  const std::string text = "à Villeurbanne";
  const auto out =
      runner().run(refine_places, text, {cand(text, "Villeurbanne", "ADDR_STREET", "ADDR_STREET", "")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].attrs.dump(), R"({"source":"ADDR_CORRECTED_TO_CITY","reclassified":true})");
}

TEST(RefinePlaces, FalseOrNullReclassifiedIsNotReclassified) {
  const std::string text = "à Gironde";
  for (const auto& v : {nlohmann::ordered_json(false), nlohmann::ordered_json(nullptr)}) {
    Entity e = cand(text, "Gironde", "LOC");
    e.set_json("reclassified", *entity::AttrValue::from_json(v));
    EXPECT_EQ(runner().run(refine_places, text, {e})[0].label, "LOC_DEPARTEMENT");
  }
}

std::vector<Entity> arbitrate(std::string_view text, std::vector<Entity> list) {
  return runner().run(finalize_arbitrate, text, std::move(list));
}

TEST(FinalizeArbitrate, UndifferentiatedValuesAreDropped) {
  const std::string text = "Les de la Pôle les mairie Mairie x du Lyon\nBron Bron";
  const auto out =
      arbitrate(text, {cand(text, "Les", "ORG"), cand(text, "de la", "LOC"), cand(text, "Pôle", "ORG"),
                       cand(text, "les", "ORG"), cand(text, "mairie", "ORG"), cand(text, "Mairie", "ORG"),
                       cand(text, "x", "PER"), cand(text, "du", "LOC"), cand(text, "Lyon\nBron", "LOC"),
                       cand(text, "Bron", "LOC", std::nullopt, "NER", std::nullopt, 1)});
  // Exclusions are compared as written and lower-cased: "Mairie" is excluded, "mairie" is not.
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"mairie", "ORG"}, {"Bron", "LOC"}}));
}

TEST(FinalizeArbitrate, PersonNamesWrappedOntoTheNextLineAreCutAtTheLineFeed) {
  // A name the model found across a line break is still a name: each line goes on as a finding;
  // other findings that span lines are still dropped.
  const std::string text = "vu M. Karim\nHaddad et Mme J\n\n  Dupont à Lyon\nBron";
  const auto out = arbitrate(text, {cand(text, "M. Karim\nHaddad", "PER", std::nullopt, "NER", 0.9),
                                    cand(text, "J\n\n  Dupont", "PER"), cand(text, "Lyon\nBron", "LOC")});
  // A line of one character is dropped like any finding of one character.
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"M. Karim", "PER"}, {"Haddad", "PER"}, {"Dupont", "PER"}}));
  expect_slices(text, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].start, 12u);
  EXPECT_EQ(out[1].end, 18u);
  EXPECT_EQ(out[2].start, 31u);
  // The pieces keep the finding's attributes.
  EXPECT_EQ(out[1].attrs, out[0].attrs);
}

TEST(FinalizeArbitrate, OverlapRatioDecidesWhatConflicts) {
  // A of 10 characters [0, 10), B of 12 characters starting 3 or 4 characters before A's end.
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  for (const size_t overlap : {3, 4}) {
    Entity a = cand(text, "abcdefghij", "ORG");
    Entity b = cand(text, text.substr(10 - overlap, 12), "ORG");
    const auto out = arbitrate(text, {b, a});
    EXPECT_EQ(out.size(), overlap == 3 ? 2u : 1u) << overlap;
  }
}

// A person that loses to another person comes back when it runs past it: the name it holds beyond
// the winner must not stay in clear. One inside the winner does not.
TEST(FinalizeArbitrate, APersonRunningPastTheWinnerComesBack) {
  const std::string text = "Vu Anne Marlon Berthe hier, 😀 Jean Dupont aussi.";
  const auto out = arbitrate(text, {cand(text, "Anne Marlon", "PER"), cand(text, "arlon Berthe", "PER")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"Anne Marlon", "PER"}, {"arlon Berthe", "PER"}}));
  const auto inside = arbitrate(text, {cand(text, "Anne Marlon Berthe", "PER"), cand(text, "Marlon", "PER")});
  EXPECT_EQ(texts_and_labels(inside), (Pairs{{"Anne Marlon Berthe", "PER"}}));
  // What runs past holds no capital: no name, nothing comes back.
  const auto symbol = arbitrate(text, {cand(text, "😀 Jean", "PER"), cand(text, "Jean Dupont", "PER")});
  EXPECT_EQ(texts_and_labels(symbol), (Pairs{{"Jean Dupont", "PER"}}));
  // Another label running past a person does not come back.
  const auto other = arbitrate(text, {cand(text, "Anne Marlon", "PER"), cand(text, "arlon Berthe", "ORG")});
  EXPECT_EQ(other.size(), 1u);
}

// A finding the store will refuse never displaces one it accepts: the too long organisation gives
// way to the city inside it, and a person of six words or more loses to the non-person findings
// inside it when they are rule or gazetteer findings.
TEST(FinalizeArbitrate, ARefusedFindingNeverDisplacesAnAcceptedOne) {
  const std::string text =
      "Le Centre communal d'action sociale de la ville de Roubaix dirigé par lui a fermé.";
  const auto out =
      arbitrate(text, {cand(text, "Centre communal d'action sociale de la ville de Roubaix dirigé", "ORG"),
                       cand(text, "Roubaix", "LOC_CITY", std::nullopt, "GAZETTEER")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"Roubaix", "LOC_CITY"}}));

  const std::string heading = "Reçu Marie Claire Anne Sophie Lucie Roubaix hier.";
  const Entity person =
      cand(heading, "Marie Claire Anne Sophie Lucie Roubaix", "PER", std::nullopt, "NER", 0.9);
  EXPECT_EQ(texts_and_labels(arbitrate(
                heading, {person, cand(heading, "Roubaix", "LOC_CITY", std::nullopt, "GAZETTEER")})),
            (Pairs{{"Roubaix", "LOC_CITY"}}));
  // A model finding inside it does not count against it.
  EXPECT_EQ(texts_and_labels(arbitrate(heading, {person, cand(heading, "Roubaix", "LOC_CITY")})),
            (Pairs{{"Marie Claire Anne Sophie Lucie Roubaix", "PER"}}));
  // The same name with only person findings inside it is kept whole.
  EXPECT_EQ(texts_and_labels(
                arbitrate(heading, {person, cand(heading, "Marie", "PER", std::nullopt, "GAZETTEER")})),
            (Pairs{{"Marie Claire Anne Sophie Lucie Roubaix", "PER"}}));
}

TEST(FinalizeArbitrate, LengthThenPriority) {
  const std::string text = std::string(40, 'a');
  const auto span = [&](size_t start, size_t len, const char* label, const char* source) {
    Entity e = cand(text, "a", label, std::nullopt, source);
    e.start = start;
    e.end = start + len;
    e.text = text.substr(start, len);
    return e;
  };
  struct Case {
    size_t first_len;
    const char* first_source;
    size_t second_len;
    const char* second_source;
    size_t winner_len;
  };
  // Both are LOC: "RULES" gives 3.0, "NER" the pack's 1.5, "GAZETTEER" 5.0.
  const Case cases[] = {
      {16, "GAZETTEER", 20, "NER", 20},  // difference 4: the longer wins whatever the priorities
      {20, "NER", 16, "GAZETTEER", 20},
      {17, "NER", 20, "GAZETTEER", 20},  // difference 3: the higher priority wins
      {17, "GAZETTEER", 20, "NER", 17},
      {17, "NER", 20, "NER", 17},  // equal priorities keep the earlier one
  };
  for (const auto& c : cases) {
    const auto out = arbitrate(
        text, {span(2, c.first_len, "LOC", c.first_source), span(3, c.second_len, "LOC", c.second_source)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].end - out[0].start, c.winner_len) << c.first_len << " " << c.first_source;
  }
}

TEST(FinalizeArbitrate, WinnerReplacesEveryConflictLoserLeavesThemAll) {
  // A [0, 7) and B [5, 12) share 2 characters (below the ratio) and are both kept; C [5, 9) conflicts
  // with both, within 3 characters of each, so priorities decide.
  const std::string text = "abcdefghijklmnop";
  const auto run = [&](const char* a_source, const char* b_source, const char* c_source) {
    return texts_and_labels(arbitrate(text, {cand(text, "abcdefg", "LOC", std::nullopt, a_source),
                                             cand(text, "fghijkl", "LOC", std::nullopt, b_source),
                                             cand(text, "fghi", "LOC", std::nullopt, c_source)}));
  };
  EXPECT_EQ(run("NER", "NER", "GAZETTEER"), (Pairs{{"fghi", "LOC"}}));
  // C beats A (3.0 over 1.5) but loses to B (5.0): C goes, A and B stay.
  EXPECT_EQ(run("NER", "GAZETTEER", "RULES"), (Pairs{{"abcdefg", "LOC"}, {"fghijkl", "LOC"}}));
}

TEST(FinalizeArbitrate, ACandidateBeatenByOneThatLosesLaterComesBack) {
  // The rule's name loses to the model's longer span, which then loses to the e-mail address: the
  // name conflicts with nothing that stays and is kept.
  const std::string mail = "De : Pauline Girard <pauline.girard@udaf59.fr>";
  EXPECT_EQ(
      texts_and_labels(arbitrate(mail, {cand(mail, "Pauline Girard <pauline", "PER"),
                                        cand(mail, "Pauline Girard", "PER", "PER", "RULES"),
                                        cand(mail, "pauline.girard@udaf59.fr", "EMAIL", "EMAIL", "RULES")})),
      (Pairs{{"Pauline Girard", "PER"}, {"pauline.girard@udaf59.fr", "EMAIL"}}));
  // A kept entity removed by a longer one that a later candidate removes in turn comes back too,
  // while a candidate that still conflicts with what stays does not.
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(
      texts_and_labels(arbitrate(text, {cand(text, "abcd", "LOC"), cand(text, "abcdefghij", "LOC"),
                                        cand(text, "abc", "LOC"), cand(text, "ghijklmnopqrst", "LOC")})),
      (Pairs{{"abcd", "LOC"}, {"ghijklmnopqrst", "LOC"}}));
}

TEST(FinalizeArbitrate, LongerFindingWinsInStartOrder) {
  const std::string text = "Il habite 12 rue des Lilas Bron depuis";
  const auto out = arbitrate(
      text, {cand(text, "depuis", "LOC"), cand(text, "12 rue", "LOC"), cand(text, "des Lilas", "LOC"),
             cand(text, "12 rue des Lilas Bron", "ADDR_STREET", "ADDR_STREET", "RULES")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"12 rue des Lilas Bron", "ADDR_STREET"}, {"depuis", "LOC"}}));
}

TEST(FinalizeArbitrate, EmptySpansNeverConflict) {
  const std::string text = "Paul Martin";
  Entity empty = cand(text, "Paul", "PER");
  empty.end = empty.start;
  empty.text = "Pa";
  const auto out = arbitrate(text, {cand(text, "Paul Martin", "PER"), empty});
  EXPECT_EQ(out.size(), 2u);
}

Resolution finish(std::string_view text, std::vector<Entity> list) {
  const Text view(text);
  Run r{runner().resolver, view, runner().gazetteer, runner().store, {}, {}, {}, std::move(list)};
  return finalize_result(r);
}

TEST(FinalizeResult, CourtesyTitles) {
  struct Case {
    const char* value;
    const char* source;
    const char* expected;
    const char* expected_source;
  };
  const Case cases[] = {
      {"M. Dupont", "NER", "Dupont", "NER_TITLE_TRIMMED"},
      {"Monsieur le Maire Dupont", "NER", "Dupont", "NER_TITLE_TRIMMED"},
      {"Madame la Maire Anne Roux", "RULES", "Anne Roux", "RULES_TITLE_TRIMMED"},
      {"MADAME  Roux", "", "Roux", "UNK_TITLE_TRIMMED"},
      {"Mme\u00A0Roux", "NER", "Roux", "NER_TITLE_TRIMMED"},
      {"Dr Élise Roux", "NER", "Élise Roux", "NER_TITLE_TRIMMED"},
      {"Mme D", "NER", "Mme D", "NER"},
      {"Me", "NER", "Me", "NER"},
      {"Martin", "NER", "Martin", "NER"},
      {"Maîtresse Roux", "NER", "Maîtresse Roux", "NER"},
      {"Mmes Roux", "NER", "Mmes Roux", "NER"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("Vu ") + c.value + ".";
    const auto out = finish(text, {cand(text, c.value, "PER", "PER", c.source)});
    ASSERT_EQ(out.entities.size(), 1u);
    EXPECT_EQ(out.entities[0].text, c.expected) << c.value;
    EXPECT_EQ(out.entities[0].attr_str("source"), c.expected_source) << c.value;
    expect_slices(text, out.entities);
  }
}

TEST(FinalizeResult, OnlyPersonsLoseTitlesAndEveryEntityIsItsOwnAlias) {
  const std::string text = "M. Dupont, M. Durand et Madame Roux à Lyon chez Monsieur Martin";
  const auto out = finish(text, {cand(text, "M. Dupont", "ORG"), cand(text, "M. Durand", "PER"),
                                 cand(text, "Madame Roux", "PER_X"), cand(text, "Lyon", "LOC"),
                                 cand(text, "Monsieur Martin", "PER")});
  EXPECT_EQ(texts_and_labels(out.entities), (Pairs{{"M. Dupont", "ORG"},
                                                   {"Durand", "PER"},
                                                   {"Madame Roux", "PER_X"},
                                                   {"Lyon", "LOC"},
                                                   {"Martin", "PER"}}));
  EXPECT_EQ(out.alias_of, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace merovan_core::resolver
