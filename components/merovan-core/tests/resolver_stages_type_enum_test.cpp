// Establishment types joined to the place or name after them, and enumerations of persons.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resolver_stages_common.hpp"
#include "resolver_stages_harness.hpp"

namespace merovan_core::resolver {
namespace {

using testing::cand;
using testing::expect_slices;
using testing::Pairs;
using testing::runner;
using testing::runner_for;
using testing::StageRunner;
using testing::texts_and_labels;

// Each row gives one type and one following candidate, and expects either a single joined ETAB or
// both left as they were. The candidate's label, its source, its wording and the gap between the
// two all take part in the decision.
TEST(MergeTypeLocation, TypeJoinsWhatFollowsItOrNot) {
  struct Case {
    const char* text;
    const char* type_text;
    const char* type_sub;
    const char* next;
    const char* next_label;
    const char* next_source;
    Pairs expected;
  };
  // With plain city names, a gap of "de" or a single space joins, while "à" and "pour" do not. The
  // wording matters too: a rule-made PER joins as "Maison Dubois" but not as "Paul Dubois", and a
  // street joins as "résidence des Lilas" but not as "rue des Lilas". An ORG stays apart even
  // after "de".
  const Case cases[] = {
      {"l'EHPAD de Villeurbanne",
       "EHPAD",
       "EHPAD",
       "Villeurbanne",
       "LOC",
       "NER",
       {{"EHPAD de Villeurbanne", "ETAB"}}},
      {"l'EHPAD Villeurbanne",
       "EHPAD",
       "EHPAD",
       "Villeurbanne",
       "LOC_CITY",
       "GAZETTEER",
       {{"EHPAD Villeurbanne", "ETAB"}}},
      {"l'EHPAD à Villeurbanne",
       "EHPAD",
       "EHPAD",
       "Villeurbanne",
       "LOC",
       "NER",
       {{"EHPAD", "ETAB"}, {"Villeurbanne", "LOC"}}},
      {"l'EHPAD pour Bron", "EHPAD", "EHPAD", "Bron", "LOC", "NER", {{"EHPAD", "ETAB"}, {"Bron", "LOC"}}},
      // A named place passes the preposition test whatever the gap; then only distance and breaks count.
      {"la MECS dite Résidence du Parc",
       "MECS",
       "MECS",
       "Résidence du Parc",
       "LOC",
       "NER",
       {{"MECS dite Résidence du Parc", "ETAB"}}},
      {"la MECS, dite Résidence du Parc",
       "MECS",
       "MECS",
       "Résidence du Parc",
       "LOC",
       "NER",
       {{"MECS", "ETAB"}, {"Résidence du Parc", "LOC"}}},
      {"la MECS\nRésidence du Parc",
       "MECS",
       "MECS",
       "Résidence du Parc",
       "LOC",
       "NER",
       {{"MECS", "ETAB"}, {"Résidence du Parc", "LOC"}}},
      {"la MECS : Résidence du Parc",
       "MECS",
       "MECS",
       "Résidence du Parc",
       "LOC",
       "NER",
       {{"MECS", "ETAB"}, {"Résidence du Parc", "LOC"}}},
      {"la MAS Les Tilleuls",
       "MAS",
       "ETAB_MAS",
       "Les Tilleuls",
       "PER",
       "NER",
       {{"MAS Les Tilleuls", "ETAB"}}},
      {"l'IME Paul Dubois",
       "IME",
       "IME",
       "Paul Dubois",
       "PER",
       "RULES",
       {{"IME", "ETAB"}, {"Paul Dubois", "PER"}}},
      {"l'IME Maison Dubois", "IME", "IME", "Maison Dubois", "PER", "RULES", {{"IME Maison Dubois", "ETAB"}}},
      {"le FAM résidence des Lilas",
       "FAM",
       "FAM",
       "résidence des Lilas",
       "ADDR_STREET",
       "RULES",
       {{"FAM résidence des Lilas", "ETAB"}}},
      {"le FAM rue des Lilas",
       "FAM",
       "FAM",
       "rue des Lilas",
       "ADDR_STREET",
       "RULES",
       {{"FAM", "ETAB"}, {"rue des Lilas", "ADDR_STREET"}}},
      {"le FAM de Bron", "FAM", "FAM", "Bron", "ORG", "NER", {{"FAM", "ETAB"}, {"Bron", "ORG"}}},
  };
  for (const auto& c : cases) {
    auto out = runner().run(merge_type_location, c.text,
                            {cand(c.text, c.type_text, "ETAB", c.type_sub, "RULES"),
                             cand(c.text, c.next, c.next_label, std::nullopt, c.next_source)});
    EXPECT_EQ(texts_and_labels(out), c.expected) << c.text;
    expect_slices(c.text, out);
    // A single entity left means that the two candidates joined, so the sub-label and source are
    // checked only then. Rows that stay apart are covered by the pair comparison above.
    if (out.size() == 1) {
      const std::string sub = c.type_sub;
      // The prefix must be added once only: "EHPAD" becomes "ETAB_EHPAD", while "ETAB_MAS" stays
      // as it is and must not turn into "ETAB_ETAB_MAS".
      EXPECT_EQ(out[0].sub_label, sub.starts_with("ETAB_") ? sub : "ETAB_" + sub) << c.text;
      EXPECT_EQ(out[0].attr_str("source"), "MERGED_TYPE_LOC") << c.text;
    }
  }
}

// Text, label and gap stay fixed so that the source of the name alone decides. A name from the
// model or from one of the three gazetteer sources joins; one from the first-name lookup or the
// rules leaves both candidates untouched.
TEST(MergeTypeLocation, NamesFromTheModelAndTheGazetteersJoin) {
  const std::string text = "l'IME Les Cèdres";
  for (const auto& [source, joined] : {std::pair{"NER", true},
                                       {"GAZETTEER", true},
                                       {"GAZETTEER_FUZZY", true},
                                       {"GAZETTEER_NORMALIZED", true},
                                       {"AHOCORASICK_PRENOM", false},
                                       {"RULES", false}}) {
    auto out = runner().run(
        merge_type_location, text,
        {cand(text, "IME", "ETAB", "IME", "RULES"), cand(text, "Les Cèdres", "PER", std::nullopt, source)});
    const Pairs expected =
        joined ? Pairs{{"IME Les Cèdres", "ETAB"}} : Pairs{{"IME", "ETAB"}, {"Les Cèdres", "PER"}};
    EXPECT_EQ(texts_and_labels(out), expected) << source;
  }
}

// The gap " de " and the LOC label would allow the join, as the same sentence shows in the score
// test below with a type from RULES. Only the type's GAZETTEER source differs, and that is enough
// to keep the two apart.
TEST(MergeTypeLocation, OnlyRuleTypesJoin) {
  const std::string text = "l'EHPAD de Bron";
  auto out = runner().run(merge_type_location, text,
                          {cand(text, "EHPAD", "ETAB", "EHPAD", "GAZETTEER"), cand(text, "Bron", "LOC")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"EHPAD", "ETAB"}, {"Bron", "LOC"}}));
}

// Once the type has joined Bron, the merge goes on to a third candidate and may stretch over it.
// The third must be a LOC or PER from the model in these rows: the same Parilly is left out when
// it comes from RULES or is labelled ORG.
TEST(MergeTypeLocation, AbsorbsCloseModelPlacesAndNames) {
  struct Case {
    const char* text;
    const char* third;
    const char* label;
    const char* source;
    Pairs expected;
  };
  // The word "à" separates places but not persons: "à Parilly" stays out while "à Jean Moulin" is
  // absorbed. A comma is accepted between two places here, although a comma between the type and
  // its first partner prevents the join in the table above. A newline stops absorption.
  const Case cases[] = {
      {"l'EHPAD de Bron, Parilly", "Parilly", "LOC", "NER", {{"EHPAD de Bron, Parilly", "ETAB"}}},
      {"l'EHPAD de Bron Jean Moulin", "Jean Moulin", "PER", "NER", {{"EHPAD de Bron Jean Moulin", "ETAB"}}},
      {"l'EHPAD de Bron à Parilly", "Parilly", "LOC", "NER", {{"EHPAD de Bron", "ETAB"}, {"Parilly", "LOC"}}},
      {"l'EHPAD de Bron à Jean Moulin",
       "Jean Moulin",
       "PER",
       "NER",
       {{"EHPAD de Bron à Jean Moulin", "ETAB"}}},
      {"l'EHPAD de Bron, Parilly",
       "Parilly",
       "LOC",
       "RULES",
       {{"EHPAD de Bron", "ETAB"}, {"Parilly", "LOC"}}},
      {"l'EHPAD de Bron, Parilly", "Parilly", "ORG", "NER", {{"EHPAD de Bron", "ETAB"}, {"Parilly", "ORG"}}},
      {"l'EHPAD de Bron\nParilly", "Parilly", "LOC", "NER", {{"EHPAD de Bron", "ETAB"}, {"Parilly", "LOC"}}},
      {"l'EHPAD de Bron - les Parilly",
       "Parilly",
       "LOC",
       "NER",
       {{"EHPAD de Bron", "ETAB"}, {"Parilly", "LOC"}}},
  };
  for (const auto& c : cases) {
    const auto out =
        runner().run(merge_type_location, c.text,
                     {cand(c.text, "EHPAD", "ETAB", "EHPAD", "RULES"), cand(c.text, "Bron", "LOC"),
                      cand(c.text, c.third, c.label, std::nullopt, c.source)});
    EXPECT_EQ(texts_and_labels(out), c.expected) << c.text;
  }
}

// The third candidate ends before the partner does, so absorbing it must not pull the end back.
// "Bron Parilly" covers 11 to 23 and "Bron" covers 11 to 15; the merged entity has to keep 23, or
// its text would shrink to "EHPAD de Bron".
TEST(MergeTypeLocation, AbsorbedPlaceInsideThePartnerKeepsTheWholeSpan) {
  const std::string text = "l'EHPAD de Bron Parilly";
  auto out = runner().run(merge_type_location, text,
                          {cand(text, "EHPAD", "ETAB", "EHPAD", "RULES"), cand(text, "Bron Parilly", "LOC"),
                           cand(text, "Bron", "LOC")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"EHPAD de Bron Parilly", "ETAB"}}));
  expect_slices(text, out);
}

// The candidate right after the type in the list covers the very same "EHPAD", so it cannot be
// what follows it. The search has to step over it to reach Bron, and the skipped candidate stays
// in the output, after the merged entity that has the same start.
TEST(MergeTypeLocation, PartnerSkipsACandidateOfTheSameSpan) {
  const std::string text = "l'EHPAD de Bron";
  auto out = runner().run(merge_type_location, text,
                          {cand(text, "EHPAD", "ETAB", "EHPAD", "RULES"),
                           cand(text, "EHPAD", "ETAB", "ETAB_EHPAD"), cand(text, "Bron", "LOC")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "EHPAD de Bron");
  EXPECT_EQ(out[1].text, "EHPAD");
}

TEST(MergeTypeLocation, Scores) {
  struct Case {
    std::optional<double> type_score;
    std::optional<double> place_score;
    double expected;
  };
  // The rows agree with taking the larger of the two scores, where a missing type score counts as
  // 1.0 and a missing place score as 0.8. So no type score with 0.4 gives 1.0, and 0.5 with no
  // place score gives 0.8.
  const Case cases[] = {{std::nullopt, 0.4, 1.0}, {0.5, std::nullopt, 0.8}, {0.5, 0.7, 0.7}, {0.9, 0.7, 0.9}};
  const std::string text = "l'EHPAD de Bron";
  for (const auto& c : cases) {
    auto out = runner().run(merge_type_location, text,
                            {cand(text, "EHPAD", "ETAB", "EHPAD", "RULES", c.type_score),
                             cand(text, "Bron", "LOC", std::nullopt, "NER", c.place_score)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].attr("score")->get_double(), c.expected);
  }
}

// The candidates go in out of text order, with CMP first, and come out sorted by start. Both ETAB
// candidates with a SERVICE_ sub-label disappear, whether they came from the gazetteer or the
// rules, and Bron stays a plain LOC instead of joining CMP.
TEST(MergeTypeLocation, DropsServicesAndSortsByStart) {
  const std::string text = "Paul Martin, suivi par le SAAD et le CMP de Bron";
  auto out =
      runner().run(merge_type_location, text,
                   {cand(text, "CMP", "ETAB", "SERVICE_CMP", "GAZETTEER"), cand(text, "Paul Martin", "PER"),
                    cand(text, "SAAD", "ETAB", "SERVICE_SAAD", "RULES"), cand(text, "Bron", "LOC")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"Paul Martin", "PER"}, {"Bron", "LOC"}}));
}

// In place, the order `std::stable_sort` by start gives: ties keep their order, whatever the cycles
// of the permutation (fixed points, swaps, longer ones) or the runs merged (two to four, ties
// within and across them, a short run at the end), and past the runs that are merged.
TEST(SortByStart, StableLikeTheStandardSort) {
  // Two rows show the range. {3, 3, 3, 1, 1, 2} is two ascending runs and must give elements 3, 4,
  // 5, 0, 1, 2. {4, 3, 2, 1, 0} has a new run at every element, five in all, which is beyond the
  // four that are merged.
  const std::vector<std::vector<size_t>> cases = {{},
                                                  {4},
                                                  {0, 1, 2},
                                                  {2, 1, 0},
                                                  {5, 1, 5, 0, 3, 1, 9, 0},
                                                  {1, 0, 3, 2, 4, 7, 5, 6},
                                                  {3, 3, 3, 1, 1, 2},
                                                  {0, 2, 2, 5, 1, 2, 2, 6, 2, 3},
                                                  {0, 1, 1, 4, 6, 8, 9, 9, 1, 9},
                                                  {7, 7, 0, 7, 0, 7, 0, 7},
                                                  {4, 3, 2, 1, 0}};
  for (const auto& starts : cases) {
    std::vector<Entity> list;
    for (size_t i = 0; i < starts.size(); ++i) {
      Entity e;
      // The text records the original index, so two entities with equal starts can still be told
      // apart. Without it a sort that swapped ties would pass unnoticed.
      e.text = "e" + std::to_string(i);
      e.start = starts[i];
      e.end = starts[i] + 1;
      list.push_back(std::move(e));
    }
    // The expected list is copied before the call, since `sort_by_start` reorders its argument in
    // place.
    std::vector<Entity> expected = list;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Entity& a, const Entity& b) { return a.start < b.start; });
    detail::sort_by_start(list);
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].text, expected[i].text) << i;
  }
}

// One ORG candidate yields two entities: the organisation is cut before "représentée par" and
// keeps its label and source, while the name after "par" becomes a new PER with its own source and
// a score of 0.9.
TEST(SplitEnumerations, PersonAfterParIsExtracted) {
  const std::string text = "l'association Les Amis représentée par Jean Dupont ce jour";
  auto out = runner().run(split_enumerations, text,
                          {cand(text, "association Les Amis représentée par Jean Dupont", "ORG")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "association Les Amis");
  EXPECT_EQ(out[0].label, "ORG");
  EXPECT_EQ(out[0].attr_str("source"), "NER");
  EXPECT_EQ(out[1].text, "Jean Dupont");
  EXPECT_EQ(out[1].label, "PER");
  EXPECT_EQ(out[1].sub_label, "PER");
  EXPECT_EQ(out[1].attr_str("source"), "EXTRACTED_FROM_ENUM");
  EXPECT_DOUBLE_EQ(out[1].attr("score")->get_double(), 0.9);
  expect_slices(text, out);
}

TEST(SplitEnumerations, OrganisationCutBeforeParKeepsItsTrailingSpaceWhenThereIsOne) {
  // The `par` pattern begins with a space: the kept prefix ends before it.
  const std::string text = "Foyer Les Cèdres  dirigé par Paul Martin";
  // Two spaces precede "dirigé" and the pattern takes only one, so the other stays in the kept
  // text. The length of 17 counts "è" as one character; in UTF-8 bytes it would be 18, so offsets
  // must not be computed from byte lengths.
  auto out = runner().run(split_enumerations, text, {cand(text, text, "ETAB_FOYER", std::nullopt, "RULES")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "Foyer Les Cèdres ");
  EXPECT_EQ(out[0].end, out[0].start + 17);
  EXPECT_EQ(out[1].text, "Paul Martin");
  expect_slices(text, out);
}

// "par" alone is not enough to cut. What follows it is "son président", in lower case and not a
// name, so the ORG must come back whole and not lose its tail.
TEST(SplitEnumerations, NoPersonWithoutANameRightAfterPar) {
  const std::string text = "association représentée par son président";
  auto out = runner().run(split_enumerations, text, {cand(text, text, "ORG")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{text, "ORG"}}));
}

// The joint candidate is replaced by its two names and does not remain beside them. "et" belongs
// to neither piece, and each gets offsets of its own in the full sentence, which the slice check
// confirms.
TEST(SplitEnumerations, TwoNamesBecomeTwoPersons) {
  const std::string text = "les parents, Marie Durand et Paul Lefèvre, sont venus";
  auto out = runner().run(split_enumerations, text, {cand(text, "Marie Durand et Paul Lefèvre", "PER")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"Marie Durand", "PER"}, {"Paul Lefèvre", "PER"}}));
  for (const auto& e : out) EXPECT_EQ(e.attr_str("source"), "SPLIT_ENUM");
  expect_slices(text, out);
}

// Both kinds of split apply in a single run. The ORG first gives up "Marie Durand et Paul
// Lefèvre", and that extracted person is then divided in turn; if new entities were not examined
// again, the two names would stay in one PER.
TEST(SplitEnumerations, ExtractedPersonIsSplitToo) {
  const std::string text = "la SCI Lumière représentée par Marie Durand et Paul Lefèvre";
  auto out = runner().run(split_enumerations, text,
                          {cand(text, "SCI Lumière représentée par Marie Durand et Paul Lefèvre", "ORG")});
  EXPECT_EQ(texts_and_labels(out),
            (Pairs{{"SCI Lumière", "ORG"}, {"Marie Durand", "PER"}, {"Paul Lefèvre", "PER"}}));
  expect_slices(text, out);
}

// Splits at the start, in the middle and at the end of the list: every candidate keeps its place
// among the others, the pieces of a split one in their order.
TEST(SplitEnumerations, SplitsAnywhereInTheListKeepTheOrder) {
  const std::string text =
      "Marie Durand et Paul Lefèvre ont vu Lyon, la SCI Lumière représentée par Anne Roy et Luc Bon, "
      "Nice, puis Zoé Marin et Hugo Petit";
  auto out = runner().run(split_enumerations, text,
                          {cand(text, "Marie Durand et Paul Lefèvre", "PER"), cand(text, "Lyon", "LOC"),
                           cand(text, "SCI Lumière représentée par Anne Roy et Luc Bon", "ORG"),
                           cand(text, "Nice", "LOC"), cand(text, "Zoé Marin et Hugo Petit", "PER")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"Marie Durand", "PER"},
                                          {"Paul Lefèvre", "PER"},
                                          {"Lyon", "LOC"},
                                          {"SCI Lumière", "ORG"},
                                          {"Anne Roy", "PER"},
                                          {"Luc Bon", "PER"},
                                          {"Nice", "LOC"},
                                          {"Zoé Marin", "PER"},
                                          {"Hugo Petit", "PER"}}));
  expect_slices(text, out);
}

TEST(SplitEnumerations, PatternWithTooFewGroupsSplitsNothing) {
  auto section = testing::stage_section();
  // The replacement has only two capture groups, one for each word of the first name, and nothing
  // captures the second person. It does match "Marie Durand et", so the candidate stays whole for
  // lack of groups and not for lack of a match.
  section["code"]["enum_pattern"] =
      merovan_core::testing::rule_variant(R"((\p{Lu}\p{Ll}+) (\p{Lu}\p{Ll}+) et)");
  // The changed section needs a runner of its own, because the `runner()` used by the other tests
  // works with the usual patterns.
  const StageRunner r = runner_for(section);
  const std::string text = "Marie Durand et Paul Lefèvre";
  auto out = r.run(split_enumerations, text, {cand(text, text, "PER")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{text, "PER"}}));
}

}  // namespace
}  // namespace merovan_core::resolver
