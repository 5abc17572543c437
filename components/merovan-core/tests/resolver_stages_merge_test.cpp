// Neighbouring organisations and places joined into one, and full addresses assembled from their parts.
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
using testing::runner;
using testing::StageRunner;
using testing::texts_and_labels;

// Calls the resolver's method directly, without building a Run: this join takes the list and the
// text alone and returns a new list, unlike the address stage below, which works on the combined
// candidates.
std::vector<Entity> merge(std::string_view text, std::vector<Entity> list) {
  const Text view(text);
  return runner().resolver.merge_adjacent_same_type(std::move(list), view);
}

// How wide a gap may be depends on the label. Organisations join over nothing or one space, so two
// spaces or ", " already keep them apart. Places also join over other gaps of two characters and
// over a short connecting word in either case, but " - " and " sur " are refused. Persons, cities
// and pairs with different labels stay separate even over a single space.
TEST(MergeAdjacentSameType, GapsAndLabels) {
  struct Case {
    const char* first;
    const char* gap;
    const char* second;
    const char* label1;
    const char* label2;
    bool merged;
  };
  const Case cases[] = {
      {"Centre", " ", "Social", "ORG", "ORG", true},
      {"Centre", "", "Social", "ORG", "ORG", true},
      {"Centre", "  ", "Social", "ORG", "ORG", false},
      {"Centre", ", ", "Social", "ORG", "ORG", false},
      {"Centre", ".", "Social", "ORG", "ORG", false},
      {"Bron", " et ", "Parilly", "LOC", "LOC", true},
      {"Bron", " de ", "Parilly", "LOC", "LOC", true},
      {"Bron", " d'", "Parilly", "LOC", "LOC", true},
      {"Bron", " De ", "Parilly", "LOC", "LOC", true},
      {"Bron", " des ", "Parilly", "LOC", "LOC", true},  // a connecting word, gap 5
      {"Bron", "- ", "Parilly", "LOC", "LOC", true},     // any gap of 2
      {"Bron", " de la ", "Parilly", "LOC", "LOC", false},
      {"Bron", " - ", "Parilly", "LOC", "LOC", false},
      {"Bron", " sur ", "Parilly", "LOC", "LOC", false},
      {"Paul", " ", "Martin", "PER", "PER", false},
      {"Centre", " ", "Social", "ORG", "ETAB", false},
      {"Bron", " ", "Parilly", "LOC_CITY", "LOC_CITY", false},
  };
  for (const auto& c : cases) {
    // The leading "à " moves both candidates away from offset 0 and takes two bytes for one
    // character, so a mix-up of byte and character offsets would show in the slices.
    const std::string text = std::string("à ") + c.first + c.gap + c.second + " ici";
    // The two sources differ on purpose: the joined finding has to carry the first one's "NER",
    // not the second one's "GAZETTEER".
    const auto out = merge(text, {cand(text, c.first, c.label1, std::nullopt, "NER"),
                                  cand(text, c.second, c.label2, std::nullopt, "GAZETTEER")});
    if (c.merged) {
      ASSERT_EQ(out.size(), 1u) << text;
      EXPECT_EQ(out[0].text, std::string(c.first) + c.gap + c.second);
      EXPECT_EQ(out[0].label, c.label1);
      // Neither candidate has a sub-label here, so the joined one falls back to its label. A
      // sub-label on the first would be kept, as ScoreSourceAndSubLabel shows.
      EXPECT_EQ(out[0].sub_label, c.label1);
      EXPECT_EQ(out[0].attr_str("source"), "NER");
      expect_slices(text, out);
    } else {
      EXPECT_EQ(out.size(), 2u) << text;
    }
  }
}

// A joined pair does not grow further: "Culturel" follows "Centre Social" after one space and
// still stays on its own. The list is given from last to first, so the pairing has to follow the
// start offsets. Pairing in list order would not begin with "Centre".
TEST(MergeAdjacentSameType, MergesArePairwiseAndInStartOrder) {
  const std::string text = "Centre Social Culturel";
  const auto out =
      merge(text, {cand(text, "Culturel", "ORG"), cand(text, "Social", "ORG"), cand(text, "Centre", "ORG")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"Centre Social", "ORG"}, {"Culturel", "ORG"}}));
}

// A list in order of start (merged in place) and the same list in another order give the same
// findings: kept ones, merged pairs and a person between them, in order of start.
TEST(MergeAdjacentSameType, ListsInAndOutOfOrderGiveTheSameFindings) {
  // Holds both kinds of join and both kinds of refusal: "Social" is used up by "Centre", a person
  // stands between the organisations and the places, and " puis " is not a connecting word, so
  // "Lyon" stays alone.
  const std::string text = "Centre Social Culturel, Paul vit à Bron et Parilly puis Lyon";
  const std::vector<Entity> in_order = {cand(text, "Centre", "ORG"),   cand(text, "Social", "ORG"),
                                        cand(text, "Culturel", "ORG"), cand(text, "Paul", "PER"),
                                        cand(text, "Bron", "LOC"),     cand(text, "Parilly", "LOC"),
                                        cand(text, "Lyon", "LOC")};
  const Pairs expected = {{"Centre Social", "ORG"},
                          {"Culturel", "ORG"},
                          {"Paul", "PER"},
                          {"Bron et Parilly", "LOC"},
                          {"Lyon", "LOC"}};
  EXPECT_EQ(texts_and_labels(merge(text, in_order)), expected);
  // The order is Bron, Centre, Lyon, Culturel, Parilly, Paul, Social. No two neighbours in this
  // list could be joined, so a pass that did not order by start first would join nothing.
  const std::vector<Entity> shuffled = {in_order[4], in_order[0], in_order[6], in_order[2],
                                        in_order[5], in_order[3], in_order[1]};
  EXPECT_EQ(texts_and_labels(merge(text, shuffled)), expected);
  expect_slices(text, merge(text, in_order));
}

// "Social" starts at 7, inside a first candidate that ends at 13, so there is no gap to judge.
// Equal labels are not enough: the second must start at or after the end of the first.
TEST(MergeAdjacentSameType, OverlapsAreNotMerged) {
  const std::string text = "Centre Social";
  const auto out = merge(text, {cand(text, "Centre Social", "ORG"), cand(text, "Social", "ORG")});
  EXPECT_EQ(out.size(), 2u);
}

TEST(MergeAdjacentSameType, ScoreSourceAndSubLabel) {
  struct Case {
    std::optional<double> s1;
    std::optional<double> s2;
    double expected;
  };
  const Case cases[] = {{std::nullopt, 0.9, 0.9},
                        {std::nullopt, std::nullopt, 0.8},
                        {0.5, std::nullopt, 0.5},
                        {0.95, 0.85, 0.85}};
  const std::string text = "Centre Social";
  for (const auto& c : cases) {
    // The empty source means the first candidate has no "source" attribute at all. The joined one
    // then gets "MERGED_ADJACENT" and does not borrow "NER" from the second.
    const auto out = merge(text, {cand(text, "Centre", "ORG", "ORG_X", "", c.s1),
                                  cand(text, "Social", "ORG", std::nullopt, "NER", c.s2)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].attr("score")->get_double(), c.expected);
    EXPECT_EQ(out[0].attr_str("source"), "MERGED_ADJACENT");
    EXPECT_EQ(out[0].sub_label, "ORG_X");
    // Attributes keep their insertion order, so "source" has to be written before "score", even
    // when the first candidate came with a score and no source.
    EXPECT_EQ(out[0].attrs.to_json().begin().key(), "source");
  }
}

std::vector<Entity> compose(std::string_view text, std::vector<Entity> list) {
  return runner().run(compose_addr_full, text, std::move(list));
}

// The postcode is no candidate of its own. It lies in the gap between street and city and enters
// the address because the joined text runs from the start of the first part to the end of the
// last.
TEST(ComposeAddrFull, StreetPostcodeAndCityBecomeOneAddress) {
  const std::string text = "Il vit au 12 rue des Lilas, 75011 Paris avec sa mère Anne.";
  const auto out =
      compose(text, {cand(text, "Anne", "PER"), cand(text, "Paris", "LOC_CITY", "LOC_CITY", "GAZETTEER"),
                     cand(text, "12 rue des Lilas", "ADDR_STREET", "ADDR_STREET", "RULES")});
  ASSERT_EQ(out.size(), 2u);
  // The order of the result is not the order of the text: untouched candidates come first and the
  // new address is appended, so "Anne" precedes an address that starts before her.
  EXPECT_EQ(out[0].text, "Anne");
  EXPECT_EQ(out[1].text, "12 rue des Lilas, 75011 Paris");
  EXPECT_EQ(out[1].label, "ADDR_FULL");
  EXPECT_EQ(out[1].sub_label, "ADDR_FULL");
  // The attributes are built anew: neither "RULES" nor "GAZETTEER" survives, and the score is 0.85
  // although no part had one.
  EXPECT_EQ(out[1].attrs.dump(), R"({"source":"MERGED_ADDR_FULL","score":0.85})");
  expect_slices(text, out);
}

// Each row pairs an anchor with one follower and breaks one condition, and both candidates must
// come back unchanged and in the order given. The row with too many words joins to 61 characters
// over a gap of 41, well inside the limits on length and gap tested below, so only its word count
// can stop it.
TEST(ComposeAddrFull, GroupsThatAreNotMade) {
  struct Case {
    const char* text;
    const char* first;
    const char* first_label;
    const char* second;
    const char* second_label;
  };
  const Case cases[] = {
      // Across a line, a boundary word or a contact detail.
      {"12 rue des Lilas\n69003 Lyon", "12 rue des Lilas", "ADDR_STREET", "Lyon", "LOC_CITY"},
      {"12 rue des Lilas chez Lyon", "12 rue des Lilas", "ADDR_STREET", "Lyon", "LOC_CITY"},
      {"12 rue des Lilas tél 04 78 00 Lyon", "12 rue des Lilas", "ADDR_STREET", "Lyon", "LOC_CITY"},
      // No street: postcode, residence word and place are all needed.
      {"appartement 4 Lyon", "appartement 4", "ADDR_APPT", "Lyon", "LOC_CITY"},
      // Too short once joined, and too many words.
      {"2 rue A Pau", "2 rue A", "ADDR_STREET", "Pau", "LOC_CITY"},
      {"12 rue des Lilas le long du grand parc de la ville 69003 Lyon", "12 rue des Lilas", "ADDR_STREET",
       "Lyon", "LOC_CITY"},
      // A place that does not extend an address, and a label that is not a follower.
      {"12 rue des Lilas, centre Lyon", "12 rue des Lilas", "ADDR_STREET", "centre Lyon", "LOC"},
      {"12 rue des Lilas, Paul Martin", "12 rue des Lilas", "ADDR_STREET", "Paul Martin", "PER"},
  };
  for (const auto& c : cases) {
    const auto out = compose(c.text, {cand(c.text, c.first, c.first_label, c.first_label, "RULES"),
                                      cand(c.text, c.second, c.second_label, c.second_label, "NER")});
    EXPECT_EQ(texts_and_labels(out), (Pairs{{c.first, c.first_label}, {c.second, c.second_label}})) << c.text;
  }
}

// Both bounds are inclusive: 12 characters (n = 2) and 180 (n = 170) make an address, 11 and 181
// do not. The gap stays one space and the word count four, so length alone decides.
TEST(ComposeAddrFull, LengthOfTheJoinedText) {
  // "1 rue " + a name of `n` letters + " Pau": 10 + n characters.
  for (const size_t n : {1, 2, 170, 171}) {
    const std::string street = "1 rue " + std::string(n, 'A');
    const std::string text = street + " Pau";
    const auto out = compose(text, {cand(text, street, "ADDR_STREET"), cand(text, "Pau", "LOC_CITY")});
    const Pairs made = {{text, "ADDR_FULL"}};
    const Pairs kept = {{street, "ADDR_STREET"}, {"Pau", "LOC_CITY"}};
    EXPECT_EQ(texts_and_labels(out), n == 2 || n == 170 ? made : kept) << text.size();
  }
}

// The two spaces count as part of the gap, hence the `gap - 2` dashes. The dashes form a single
// word and the joined text is at most 111 characters, so neither the word limit nor the length
// limit interferes.
TEST(ComposeAddrFull, LargestGap) {
  for (const size_t gap : {90, 91}) {
    const std::string text = "12 rue des Lilas " + std::string(gap - 2, '-') + " Lyon";
    const auto out =
        compose(text, {cand(text, "12 rue des Lilas", "ADDR_STREET"), cand(text, "Lyon", "LOC_CITY")});
    EXPECT_EQ(out.size(), gap == 90 ? 1u : 2u) << gap;
  }
}

// The counterpart of the "appartement 4 Lyon" row above: with the postcode in the gap, a residence
// and a city make an address without any street.
TEST(ComposeAddrFull, ResidenceWithPostcodeAndPlace) {
  const std::string text = "Résidence Les Pins, 69100 Villeurbanne";
  const auto out =
      compose(text, {cand(text, "Résidence Les Pins", "ADDR_BATIMENT_RESIDENCE", "ADDR_BATIMENT_RESIDENCE"),
                     cand(text, "Villeurbanne", "LOC_CITY")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{text, "ADDR_FULL"}}));
}

// The first street anchors the group. The second neither joins nor ends it, so "Lyon" is still
// reached. "rue Neuve" stays in the list although the new address covers its text, so the result
// of this stage can hold overlapping candidates.
TEST(ComposeAddrFull, SecondStreetIsSkippedAndTheScanGoesOn) {
  const std::string text = "12 rue des Lilas, rue Neuve 69003 Lyon";
  const auto out = compose(text, {cand(text, "12 rue des Lilas", "ADDR_STREET"),
                                  cand(text, "rue Neuve", "ADDR_STREET"), cand(text, "Lyon", "LOC_CITY")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"rue Neuve", "ADDR_STREET"}, {text, "ADDR_FULL"}}));
}

// A plain LOC is accepted only through its first characters. Here the five digits of "69002" let
// it in, while "centre Lyon" above starts with a small letter and is refused.
TEST(ComposeAddrFull, LocExtendsWhenItStartsWithAPostcodeOrACapital) {
  const std::string text = "5 place Carnot, 69002 Lyon";
  const auto out =
      compose(text, {cand(text, "5 place Carnot", "ADDR_STREET"), cand(text, "69002 Lyon", "LOC")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{text, "ADDR_FULL"}}));
}

// The anchor covers characters 3 to 29 and "Lyon" 21 to 25. The end of the address has to be the
// larger of the two ends, since taking the follower's would drop " 1er". The city is still
// absorbed and does not remain beside the address.
TEST(ComposeAddrFull, PlaceInsideTheAnchorNeverShortensIt) {
  const std::string text = "au 8 rue Neuve 69001 Lyon 1er étage";
  const auto out = compose(text, {cand(text, "8 rue Neuve 69001 Lyon 1er", "ADDR_FULL", "ADDR_FULL", "RULES"),
                                  cand(text, "Lyon", "LOC_CITY", "LOC_CITY", "GAZETTEER")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{"8 rue Neuve 69001 Lyon 1er", "ADDR_FULL"}}));
  expect_slices(text, out);
}

// Cleaning can act at either end of the joined text. In the first case the final full stop goes
// and the end moves back by one; in the second the leading ": " goes and the start moves forward
// by two.
TEST(ComposeAddrFull, CleanedTextKeepsMatchingOffsets) {
  struct Case {
    const char* text;
    const char* street;
    const char* place;
  };
  const Case cases[] = {
      {"12 rue des Lilas, 75011 Paris. Ensuite", "12 rue des Lilas", "75011 Paris."},
      {"Adresse : 12 rue des Lilas, 75011 Paris", ": 12 rue des Lilas", "75011 Paris"},
  };
  for (const auto& c : cases) {
    const auto out = compose(c.text, {cand(c.text, c.street, "ADDR_STREET"), cand(c.text, c.place, "LOC")});
    ASSERT_EQ(out.size(), 1u) << c.text;
    EXPECT_EQ(out[0].text, "12 rue des Lilas, 75011 Paris");
    expect_slices(c.text, out);
  }
}

// A group can take more than one follower: the flat extends it first, and the gap to the city is
// then measured from the end of the flat, with the postcode inside that second gap.
TEST(ComposeAddrFull, StreetTakesFlatAndCity) {
  const std::string text = "12 rue des Lilas, bâtiment B, 69003 Lyon";
  const auto out = compose(text, {cand(text, "12 rue des Lilas", "ADDR_STREET"),
                                  cand(text, "bâtiment B", "ADDR_APPT"), cand(text, "Lyon", "LOC_CITY")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{text, "ADDR_FULL"}}));
}

}  // namespace
}  // namespace merovan_core::resolver
