// Passes P0, A05, A, A3 and A2: street names found as persons, house numbers pulled into streets,
// and the first full addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_harness.hpp"
#include "entity_fixtures.hpp"

namespace merovan_core::address {
namespace {

using merovan_core::testing::entity_at_chars;
using nlohmann::ordered_json;
using testing::build;
using testing::described;
using testing::french_section;
using testing::Pass;
using testing::run_pass;

// Takes the entity by value, so the caller's fixture is untouched and the scored copy can be
// passed straight into a findings list. The score has to be an attribute for the dumps below to
// show that a pass carries it over.
Entity scored(Entity e, double score) {
  e.set_json("score", score);
  return e;
}

// ---------------------------------------------------------------------------------------------
// P0

TEST(PassP0, PersonsNamedInAStreetBecomePlaces) {
  struct Case {
    const char* name;
    std::string text;
    std::string person;
    // True when the finding must turn from PER into LOC, false when it must stay a person.
    bool street;
  };
  // A known title needs street context. "Saint Exupéry" after "rue" becomes a place, while "Saint
  // Martin" at the start of a sentence stays a person. The title must also end at a word boundary,
  // so "Saintonge" does not count as "Saint". "rue Hugo" stays a person because "Hugo" is no title
  // and letters stand within the three characters before it.
  const Case cases[] = {
      {"title and street word before", "Elle habite rue Saint Exupéry.", "Saint Exupéry", true},
      {"text equal to a title", "au 4 avenue du Général, Lyon", "Général", true},
      {"title after a street and a linking word", "rue Pierre de Saint Martin", "Saint Martin", true},
      {"title without street context", "Saint Martin est venu hier.", "Saint Martin", false},
      {"title only as the start of a word", "place Saintonge", "Saintonge", false},
      {"no title, letters just before", "habite rue Hugo", "Hugo", false},
  };
  // Built once and only read by the rows, so the outcome of one case cannot depend on the case
  // before it.
  const auto pp = build(french_section());
  for (const auto& c : cases) {
    const auto es =
        run_pass(detail::pass_p0, pp, c.text, {scored(entity_at_chars(c.text, c.person, "PER"), 0.7)});
    const Entity& e = es.at(0);
    EXPECT_EQ(e.label, c.street ? "LOC" : "PER") << c.name;
    // Reclassifying changes labels and attributes but never the span, so the text is compared in
    // both outcomes.
    EXPECT_EQ(e.text, c.person) << c.name;
    if (c.street) {
      EXPECT_EQ(e.sub_label, "LOC") << c.name;
      // The dump is compared as a string, which also fixes the key order: source and score keep
      // their places and the new flag is appended. The source stays "RULES" because P0 relabels
      // the finding without claiming to have produced it.
      EXPECT_EQ(e.attrs.dump(), R"({"source":"RULES","score":0.7,"reclassified_from_per":true})") << c.name;
    } else {
      EXPECT_FALSE(e.attrs.contains("reclassified_from_per")) << c.name;
    }
  }
}

// Covers the branch for persons without a title. The three characters before the finding must be
// blank or absent before the street-end pattern is tried at all.
TEST(PassP0, WithoutATitleOnlyABlankContextIsTestedWithTheStreetEnd) {
  auto section = french_section();
  // This pattern accepts an empty context or one that ends in "rue" plus blanks. It would
  // therefore match before "rue Hugo" as well, so that row can stay PER only because the blank
  // test refuses it first: the three characters there are "ue ".
  section["code"]["p0_prefix_end"] = R"((?:^|rue\s*)$)";
  const auto pp = build(section);
  struct Case {
    std::string text;
    std::string person;
    bool street;
  };
  const Case cases[] = {
      {"Hugo est là", "Hugo", true},  // start of the text: empty context, and the pattern matches it
      {"rue   Hugo", "Hugo", true},   // three blanks before the finding
      {"rue Hugo", "Hugo", false},    // a letter within the three characters before
      {"x   Hugo", "Hugo", false},    // blank context, but no street before
  };
  for (const auto& c : cases) {
    const auto es = run_pass(detail::pass_p0, pp, c.text, {entity_at_chars(c.text, c.person, "PER")});
    EXPECT_EQ(es.at(0).label, c.street ? "LOC" : "PER") << c.text;
  }
}

// Two findings cover the same span, and one of them sits at two positions of the list, which shows
// that P0 selects by label and not by span.
TEST(PassP0, OtherLabelsAndSharedEntities) {
  const auto pp = build(french_section());
  const std::string text = "habite rue Saint Exupéry";
  std::vector<Entity> in = {entity_at_chars(text, "Saint Exupéry", "PER"),
                            entity_at_chars(text, "Saint Exupéry", "ORG")};
  // The third element duplicates the first, and the alias list {0, 1, 0} makes positions 0 and 2
  // share one entity.
  in.push_back(in[0]);
  auto es = Entities::with_aliases(std::move(in), std::vector<size_t>{0, 1, 0});
  // Called directly instead of through run_pass, because the list with its aliases has to be built
  // by hand.
  detail::pass_p0(pp, es, Text(text));
  // P0 edits the shared entity in place, so the new label shows at both positions that refer to
  // it.
  EXPECT_EQ(described(es),
            (std::vector<std::string>{"LOC:Saint Exupéry", "ORG:Saint Exupéry", "LOC:Saint Exupéry"}));
  // Still two distinct entities: the relabelling neither splits the shared one nor adds a copy.
  EXPECT_EQ(es.unique.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// A05 and A

TEST(PassA05, AStreetTypeFindingGainsItsHouseNumber) {
  struct Case {
    const char* name;
    std::string text;
    std::string value;
    const char* label;
    std::string street;  // "" when the finding stays as it was
  };
  // The finding must begin with a street type, have a name after it and carry a place or street
  // label. Thus "rue" alone gains nothing from the "3" before it, and an ORG is left as it is. The
  // number must stand close by, with at most a complement such as "bis" or a comma between: "12 et
  // puis enfin rue Azur" is refused. A straight apostrophe may follow the street type, the
  // typographic one may not.
  const Case cases[] = {
      {"place", "Il habite au 12 rue Azur depuis mai.", "rue Azur", "LOC", "12 rue Azur"},
      {"bis", "Il habite au 12 bis rue Azur.", "rue Azur", "LOC_CITY", "12 bis rue Azur"},
      {"street with comma", "domicile : 7, avenue Foch", "avenue Foch", "ADDR_STREET", "7, avenue Foch"},
      {"apostrophe", "au 3 allée'Orme", "allée'Orme", "LOC", "3 allée'Orme"},
      {"typographic apostrophe", "au 3 allée\u2019Orme", "allée\u2019Orme", "LOC", ""},
      {"prefix alone", "au 3 rue", "rue", "LOC", ""},
      {"other label", "au 12 rue Azur", "rue Azur", "ORG", ""},
      {"number too far", "au 12 et puis enfin rue Azur", "rue Azur", "LOC", ""},
  };
  const auto pp = build(french_section());
  for (const auto& c : cases) {
    const auto es =
        run_pass(detail::pass_a05_a, pp, c.text, {scored(entity_at_chars(c.text, c.value, c.label), 0.6)});
    const Entity& e = es.at(0);
    // An untouched finding must keep its own label, which differs from row to row, so it is
    // compared with the input and the checks for a changed one are skipped.
    if (c.street.empty()) {
      EXPECT_EQ(e.text, c.value) << c.name;
      EXPECT_EQ(e.label, c.label) << c.name;
      continue;
    }
    EXPECT_EQ(e.text, c.street) << c.name;
    EXPECT_EQ(e.label, "ADDR_STREET") << c.name;
    EXPECT_EQ(e.sub_label, "ADDR_STREET") << c.name;
    // Source is overwritten with the name of the pass, while the score of the original finding is
    // carried over.
    EXPECT_EQ(e.attrs.dump(), R"({"source":"ADDR_POSTPROC_A","score":0.6})") << c.name;
  }
}

// Here the finding is the name alone and the street word lies to its left, the reverse of the A05
// cases, where the finding starts with the street word.
TEST(PassA, APlaceEndingAStreetBecomesTheStreet) {
  struct Case {
    const char* name;
    std::string text;
    std::string value;
    std::string street;  // "" when the place stays a place
  };
  // The nearest street on the left wins: "du 3 rue Haute au 14 rue des Lilas" gives "14 rue des
  // Lilas", not a span from the 3. Without a number, a word of address context is needed in the
  // same sentence, so "domiciliée rue Lilas" is joined and "Rendez-vous rue Lilas" is not. A comma
  // or full stop between street word and name breaks the link.
  const Case cases[] = {
      {"article and number", "Il vit au 12 rue des Lilas.", "des Lilas", "12 rue des Lilas"},
      {"last numbered street of the window", "du 3 rue Haute au 14 rue des Lilas", "des Lilas",
       "14 rue des Lilas"},
      {"address context, street word only", "domiciliée rue Lilas", "Lilas", "rue Lilas"},
      {"context beyond a sentence end", "Voir adresse. Puis rue Lilas", "Lilas", ""},
      {"context in the same sentence", "Voir adresse puis rue Lilas", "Lilas", "rue Lilas"},
      {"comma just before", "12 rue, des Lilas", "des Lilas", ""},
      {"full stop in the street", "demeurant 3 bd. des Lilas", "des Lilas", ""},
      {"two words without a capital", "habite rue grande rue", "grande rue", "rue grande rue"},
      {"capitalised, no context", "Rendez-vous rue Lilas", "Lilas", ""},
      {"no street before", "domiciliée à Lilas", "Lilas", ""},
  };
  const auto pp = build(french_section());
  for (const auto& c : cases) {
    const auto es = run_pass(detail::pass_a05_a, pp, c.text, {entity_at_chars(c.text, c.value, "LOC")});
    const Entity& e = es.at(0);
    // An empty street in the table stands for "unchanged", so both expectations fall back to the
    // original text and the LOC label.
    EXPECT_EQ(e.text, c.street.empty() ? c.value : c.street) << c.name;
    EXPECT_EQ(e.label, c.street.empty() ? "LOC" : "ADDR_STREET") << c.name;
  }
}

// Exercises the second way to a numbered street, where street word and house number are found in
// two separate steps.
TEST(PassA, TheNumberBeforeTheStreetWordIsPulledIn) {
  auto section = french_section();
  // Switching this pattern off keeps the one-step match of number and street from hiding the
  // two-step path.
  section["code"]["a_number_street"] = merovan_core::testing::kNeverMatches;
  const auto pp = build(section);
  // The street word is found by "prefix_word" (whose match begins on the blank before it); the house
  // number is then found before it.
  const std::string text = "Elle habite 7 rue Lilas";
  const auto es = run_pass(detail::pass_a05_a, pp, text, {entity_at_chars(text, "Lilas", "LOC_CITY")});
  EXPECT_EQ(described(es), (std::vector<std::string>{"ADDR_STREET:7 rue Lilas"}));
  // "Elle habite " is 12 characters long, so the address starts on the digit and not on a blank
  // swallowed by one of the matches.
  EXPECT_EQ(es.at(0).start, 12u);
}

TEST(PassA, OffsetsAreCharacters) {
  const auto pp = build(french_section());
  // The accented letters and the ligature take two bytes each in UTF-8. The expected span 24 to 40
  // would be 28 to 45 in bytes, so a mix-up of the two units shows at once.
  const std::string text = "Sœur Agnès, hébergée au 3 rue de l'Étang";
  const auto es = run_pass(detail::pass_a05_a, pp, text, {entity_at_chars(text, "de l'Étang", "LOC")});
  EXPECT_EQ(described(es), (std::vector<std::string>{"ADDR_STREET:3 rue de l'Étang"}));
  EXPECT_EQ(es.at(0).start, 24u);
  EXPECT_EQ(es.at(0).end, 40u);
}

// The same rule is checked for A05, A and A2 in one table, since each of them looks for a number
// to the left of a street.
TEST(PassesA, AHouseNumberTakenFromTheLeftBeginsAWord) {
  // The windows on the left can cut into a longer token: the "00" of "14h00" or "14:00", the "5011"
  // of a postcode, the year of a date. A number that follows a letter or a digit, or the separator
  // of a date or a time, is no house number of the street.
  struct Case {
    const char* name;
    Pass pass;
    std::string text;
    std::string value;
    const char* label;
    // Label and text in the form that described() prints, so a row can expect a relabelled
    // finding, a longer one or no change.
    std::string result;
  };
  // Refusing the number does not refuse the street. In "habite vers 14h00 rue des Lilas" pass A
  // still builds "rue des Lilas", just without the "00". A sign such as "°" is neither letter,
  // digit nor date separator, so "n°12" yields the 12. A full stop followed by a blank is accepted
  // too, unlike the one inside "12.03.2024".
  const Case cases[] = {
      {"A05, time", detail::pass_a05_a, "vers 14h00 rue Azur", "rue Azur", "LOC", "LOC:rue Azur"},
      {"A05, longer number", detail::pass_a05_a, "code 75011 rue Azur", "rue Azur", "ADDR_STREET",
       "ADDR_STREET:rue Azur"},
      {"A05, time with a colon", detail::pass_a05_a, "vers 14:00 rue Azur", "rue Azur", "LOC",
       "LOC:rue Azur"},
      {"A05, year of a date", detail::pass_a05_a, "le 12/03/2024 rue Azur", "rue Azur", "ADDR_STREET",
       "ADDR_STREET:rue Azur"},
      {"A05, number on the line above", detail::pass_a05_a, "Appt 24\nrue Azur", "rue Azur", "ADDR_STREET",
       "ADDR_STREET:rue Azur"},
      {"A05, after a sign", detail::pass_a05_a, "n°12 rue Azur", "rue Azur", "LOC",
       "ADDR_STREET:12 rue Azur"},
      {"A05, start of the text", detail::pass_a05_a, "12 rue Azur", "rue Azur", "LOC",
       "ADDR_STREET:12 rue Azur"},
      {"A, time", detail::pass_a05_a, "habite vers 14h00 rue des Lilas", "des Lilas", "LOC",
       "ADDR_STREET:rue des Lilas"},
      {"A, number after a sign", detail::pass_a05_a, "habite au n°14 rue des Lilas", "des Lilas", "LOC",
       "ADDR_STREET:14 rue des Lilas"},
      {"A2, time", detail::pass_a3_a2, "vers 14h00 rue Azur", "rue Azur", "ADDR_STREET",
       "ADDR_STREET:rue Azur"},
      {"A2, time with a colon", detail::pass_a3_a2, "vers 14:00 rue Azur", "rue Azur", "ADDR_STREET",
       "ADDR_STREET:rue Azur"},
      {"A2, year of a date", detail::pass_a3_a2, "le 12.03.2024 rue Azur", "rue Azur", "ADDR_STREET",
       "ADDR_STREET:rue Azur"},
      {"A2, after a full stop", detail::pass_a3_a2, "Fin. 12 rue Azur", "rue Azur", "ADDR_STREET",
       "ADDR_STREET:12 rue Azur"},
      {"A2, after a sign", detail::pass_a3_a2, "n°12 rue Azur", "rue Azur", "ADDR_STREET",
       "ADDR_STREET:12 rue Azur"},
  };
  auto no_number_street = french_section();
  no_number_street["code"]["a_number_street"] = merovan_core::testing::kNeverMatches;
  // The whole table runs with the one-step street pattern and again without it, so the word-start
  // rule has to hold on both routes to the number.
  for (const auto& section : {french_section(), no_number_street}) {
    const auto pp = build(section);
    for (const auto& c : cases) {
      const auto es = run_pass(c.pass, pp, c.text, {entity_at_chars(c.text, c.value, c.label)});
      EXPECT_EQ(described(es), (std::vector<std::string>{c.result})) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A3 and A2

TEST(PassA3, APlaceWithABracketedPostcode) {
  const auto pp = build(french_section());
  const std::string text = "né à Lille (59000) en 1990";
  std::vector<Entity> in = {scored(entity_at_chars(text, "Lille", "LOC_CITY"), 0.9)};
  // Both positions refer to the same entity, which checks that a replacement made for one position
  // also reaches the other.
  in.push_back(in[0]);
  auto es = Entities::with_aliases(std::move(in), std::vector<size_t>{0, 0});
  detail::pass_a3_a2(pp, es, Text(text));
  // The new text must equal the slice of the document between the new offsets, so text and end
  // have to be extended together.
  testing::expect_texts_are_slices(es, text);
  EXPECT_EQ(described(es), (std::vector<std::string>{"ADDR_FULL:Lille (59000)", "ADDR_FULL:Lille (59000)"}));
  EXPECT_EQ(es.at(0).sub_label, "ADDR_FULL");
  EXPECT_EQ(es.at(0).attrs.dump(), R"({"source":"ADDR_POSTPROC_A3","score":0.9})");
  // Unlike P0, A3 builds a new entity and points the positions to it instead of editing the old
  // one.
  EXPECT_EQ(es.unique[0].text, "Lille") << "the old entity stays in the list";

  // The bracket must follow the place directly. The comma after "Lille" is enough to leave the
  // finding alone.
  const std::string later = "né à Lille, (59000)";
  EXPECT_EQ(described(run_pass(detail::pass_a3_a2, pp, later, {entity_at_chars(later, "Lille", "LOC")})),
            (std::vector<std::string>{"LOC:Lille"}));

  auto no_blank = french_section();
  // This pattern allows no blank before the bracket. It fails on " (59000)", which shows that the
  // text after the place is handed over with its leading blank.
  no_blank["code"]["a3_paren_cp"] = R"(^\(\d{5}\))";
  EXPECT_EQ(
      described(run_pass(detail::pass_a3_a2, build(no_blank), text, {entity_at_chars(text, "Lille", "LOC")})),
      (std::vector<std::string>{"LOC:Lille"}));
}

TEST(PassA2, AStreetGainsNumberPostcodeAndCity) {
  struct Case {
    const char* name;
    std::string text;
    std::string street;
    std::string result;
  };
  // Left and right are extended independently. With the postcode on the next line the street still
  // gains its "12" but stays ADDR_STREET, since it takes a postcode and city to make it ADDR_FULL.
  // An "à" before the postcode blocks the right side.
  const Case cases[] = {
      {"number, postcode and city", "Vit au 12 rue des Lilas, 75011 Paris depuis", "rue des Lilas",
       "ADDR_FULL:12 rue des Lilas, 75011 Paris"},
      {"cedex", "12 rue des Lilas, 75011 Paris Cedex 11", "12 rue des Lilas",
       "ADDR_FULL:12 rue des Lilas, 75011 Paris Cedex 11"},
      {"ter, no comma", "au 5 ter avenue Foch 69006 Lyon", "avenue Foch",
       "ADDR_FULL:5 ter avenue Foch 69006 Lyon"},
      {"postcode on the next line", "12 rue des Lilas\n75011 Paris", "rue des Lilas",
       "ADDR_STREET:12 rue des Lilas"},
      {"postcode not right after", "rue des Lilas, à 75011 Paris", "rue des Lilas",
       "ADDR_STREET:rue des Lilas"},
  };
  const auto pp = build(french_section());
  for (const auto& c : cases) {
    const auto es =
        run_pass(detail::pass_a3_a2, pp, c.text, {entity_at_chars(c.text, c.street, "ADDR_STREET")});
    EXPECT_EQ(described(es), (std::vector<std::string>{c.result})) << c.name;
    // True when either the label or the text differs from the input. The cedex row keeps its start
    // and still counts as changed.
    const bool changed = c.result != "ADDR_STREET:" + c.street;
    // A changed street is a new entity appended at index 1. An unchanged one still points to index
    // 0 and keeps its "RULES" source.
    EXPECT_EQ(es.positions[0], changed ? 1u : 0u) << c.name;
    EXPECT_EQ(es.at(0).attr_str("source"), changed ? "ADDR_POSTPROC_A2" : "RULES") << c.name;
    if (es.at(0).label == "ADDR_FULL") {
      EXPECT_EQ(es.at(0).sub_label, "ADDR_FULL") << c.name;
    }
  }
}

// The start has to follow the stripping of the captured text, otherwise offsets and text would no
// longer agree.
TEST(PassA2, LeadingSeparatorsMoveTheStart) {
  auto section = french_section();
  // The group captures ", 12 " from character 4. Dropping the comma and the blank moves the start
  // to 6, where the "12" begins.
  section["code"]["a2_left_number"] = R"((, \d+ )$)";
  const auto pp = build(section);
  const std::string text = "voir, 12 rue Azur";
  const auto es = run_pass(detail::pass_a3_a2, pp, text, {entity_at_chars(text, "rue Azur", "ADDR_STREET")});
  EXPECT_EQ(described(es), (std::vector<std::string>{"ADDR_STREET:12 rue Azur"}));
  EXPECT_EQ(es.at(0).start, 6u);
}

TEST(PassA2, AnEmptyRightMatchAddsNothing) {
  auto section = french_section();
  // "^" matches at once but with length zero, so a test for "matched" alone would wrongly turn the
  // street into a full address.
  section["code"]["a2_right_cp_city"] = "^";
  const auto pp = build(section);
  const std::string text = "au 12 rue Azur, Lyon";
  const auto es = run_pass(detail::pass_a3_a2, pp, text, {entity_at_chars(text, "rue Azur", "ADDR_STREET")});
  EXPECT_EQ(described(es), (std::vector<std::string>{"ADDR_STREET:12 rue Azur"}));
  const std::string bare = "rue Azur, Lyon";
  // With no number on the left and an empty match on the right there is nothing to add, so
  // position 0 must keep the original entity instead of an identical copy.
  EXPECT_EQ(
      run_pass(detail::pass_a3_a2, pp, bare, {entity_at_chars(bare, "rue Azur", "ADDR_STREET")}).positions,
      (std::vector<size_t>{0}));
}

}  // namespace
}  // namespace merovan_core::address
