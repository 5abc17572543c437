// Passes E, D and F: the clean-up of address findings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_harness.hpp"
#include "entity_fixtures.hpp"

namespace merovan_core::address {
namespace {

using merovan_core::testing::entity_at_chars;
using testing::build;
using testing::described;
using testing::french_section;
using testing::run_pass;
using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// E

TEST(PassE, AddressTextsAreCleaned) {
  struct Case {
    const char* name;
    std::string text;
    std::string value;
    // The text expected after cleaning. When it equals the value, the finding must come through as
    // the same entity.
    std::string kept;
  };
  // A cut-off postcode is completed from the document: "7501" becomes "75011" because a digit
  // follows, but not when a letter or the end of the text does. Bar tails are removed from the
  // right, one after another, as long as they hold neither a postcode nor words, so "| 75011 | 06"
  // loses just the "06". Leading blanks, the no-break space included, are stripped before the
  // first line is taken, or a finding that starts with one would keep it.
  const Case cases[] = {
      {"second line", "12 rue Azur \nLyon", "12 rue Azur \nLyon", "12 rue Azur"},
      {"blank first", "x\u00a012 rue Azur\nLyon", "\u00a012 rue Azur\nLyon", "12 rue Azur"},
      {"postcode one digit short", "12 rue Azur, 75011 Paris", "12 rue Azur, 7501", "12 rue Azur, 75011"},
      {"four digits then a letter", "12 rue Azur, 7501B", "12 rue Azur, 7501", "12 rue Azur, 7501"},
      {"four digits at the end of the text", "12 rue Azur, 7501", "12 rue Azur, 7501", "12 rue Azur, 7501"},
      {"parasite ending", "12 rue Azur 75011 Paris et sa fille", "12 rue Azur 75011 Paris et sa fille",
       "12 rue Azur 75011 Paris"},
      {"contact details", "12 rue Azur tél : 01 02 03 04 05", "12 rue Azur tél : 01 02 03 04 05",
       "12 rue Azur"},
      {"telephone after a bar", "12 rue Azur | 01.02.03.04.05", "12 rue Azur | 01.02.03.04.05",
       "12 rue Azur"},
      {"postcode after a bar", "12 rue Azur | 75011", "12 rue Azur | 75011", "12 rue Azur | 75011"},
      {"words after a bar", "12 rue Azur | bureau 4", "12 rue Azur | bureau 4", "12 rue Azur | bureau 4"},
      {"several bar tails", "12 rue Azur | 15 € | 06-12", "12 rue Azur | 15 € | 06-12", "12 rue Azur"},
      {"empty bar tail", "12 rue Azur |", "12 rue Azur |", "12 rue Azur"},
      {"postcode stops the bars", "12 rue Azur | 75011 | 06", "12 rue Azur | 75011 | 06",
       "12 rue Azur | 75011"},
      {"after the city", "12 rue Azur, 75011 Paris, France", "12 rue Azur, 75011 Paris, France",
       "12 rue Azur, 75011 Paris"},
      {"trailing separators", "12 rue Azur, ;", "12 rue Azur, ;", "12 rue Azur"},
      {"nothing to clean", "12 rue Azur", "12 rue Azur", "12 rue Azur"},
      // A clean-up that would leave nothing keeps the finding as it was.
      {"nothing but a bar tail", "voir | 06 12", "| 06 12", "| 06 12"},
      {"nothing but separators", "voir ,;", ",;", ",;"},
  };
  const auto pp = build(french_section());
  // The three address labels share one set of rules, so each row must give the same text for all
  // of them and leave the label alone.
  for (const char* label : {"ADDR", "ADDR_STREET", "ADDR_FULL"}) {
    for (const auto& c : cases) {
      const auto es = run_pass(detail::pass_e, pp, c.text, {entity_at_chars(c.text, c.value, label)});
      EXPECT_EQ(described(es), (Strings{label + std::string(":") + c.kept})) << c.name;
      // Comparing the two conditions checks both directions: a cleaned finding points to a new
      // entity, and an unchanged one still points to index 0 without a needless copy.
      EXPECT_EQ(es.positions[0] == 0, c.kept == c.value) << c.name << ": a changed text is a new entity";
    }
  }
}

// "Lyon | 06 12" has a bar tail that would be cut from an address. As LOC and PHONE it stays
// whole, so the label decides. The changed finding in the middle keeps its place in the list.
TEST(PassE, OtherFindingsAndTheListShape) {
  const auto pp = build(french_section());
  const std::string text = "Lyon | 06 12\n12 rue Azur\nbis";
  std::vector<Entity> in = {entity_at_chars(text, "Lyon | 06 12", "LOC"),
                            entity_at_chars(text, "12 rue Azur\nbis", "ADDR"),
                            entity_at_chars(text, "Lyon | 06 12", "PHONE")};
  const auto es = run_pass(detail::pass_e, pp, text, in);
  EXPECT_EQ(described(es), (Strings{"LOC:Lyon | 06 12", "ADDR:12 rue Azur", "PHONE:Lyon | 06 12"}));
}

// ---------------------------------------------------------------------------------------------
// D

TEST(PassD, ShortStreetsFollowedByANarrativeVerbAreDropped) {
  struct Case {
    const char* name;
    std::string text;
    std::string value;
    const char* label;
    // True when the position must disappear from the list, false when the finding stays.
    bool dropped;
  };
  // A finding is dropped when it is labelled ADDR_STREET or ADDR_FULL, has at most two words and
  // no digit, and a narrative verb follows within six words and fifty characters. After "rue Azur"
  // the words "un deux trois quatre cinq vit" put the verb sixth, and adding "six" puts it
  // seventh, out of reach. The verb must be a whole word, so "estivale" does not count as "est",
  // but its case does not matter.
  const Case cases[] = {
      {"two words and a verb", "La rue Azur est calme.", "rue Azur", "ADDR_STREET", true},
      {"full address", "La rue Azur est calme.", "rue Azur", "ADDR_FULL", true},
      {"upper-case verb", "La rue Azur EST calme.", "rue Azur", "ADDR_STREET", true},
      {"sixth word", "La rue Azur, un deux trois quatre cinq vit", "rue Azur", "ADDR_STREET", true},
      {"seventh word", "La rue Azur, un deux trois quatre cinq six vit", "rue Azur", "ADDR_STREET", false},
      {"beyond fifty characters", "La rue Azur" + std::string(50, ' ') + "est", "rue Azur", "ADDR_STREET",
       false},
      {"house number", "Le 12 rue Azur est calme.", "12 rue Azur", "ADDR_STREET", false},
      {"three words", "La rue Victor Hugo est calme.", "rue Victor Hugo", "ADDR_STREET", false},
      {"digits", "Azur 75011 est loin.", "Azur 75011", "ADDR_STREET", false},
      {"no verb", "La rue Azur, calme.", "rue Azur", "ADDR_STREET", false},
      {"verb inside a word", "La rue Azur estivale.", "rue Azur", "ADDR_STREET", false},
      {"rule address", "La rue Azur est calme.", "rue Azur", "ADDR", false},
      {"place", "La rue Azur est calme.", "rue Azur", "LOC", false},
  };
  const auto pp = build(french_section());
  for (const auto& c : cases) {
    const auto es = run_pass(detail::pass_d, pp, c.text, {entity_at_chars(c.text, c.value, c.label)});
    // The check looks at the positions, since they define what is left in the list of findings.
    EXPECT_EQ(es.positions.empty(), c.dropped) << c.name;
  }

  auto no_verbs = french_section();
  // An empty list has to mean that nothing is narrative. A pattern made from no alternatives could
  // match anywhere and would then drop every short street.
  no_verbs["narrative_verbs"] = nlohmann::ordered_json::array();
  const std::string text = "La rue Azur est calme.";
  EXPECT_EQ(
      run_pass(detail::pass_d, build(no_verbs), text, {entity_at_chars(text, "rue Azur", "ADDR_STREET")})
          .positions.size(),
      1u);
}

// Removing a position from the middle must leave its neighbours in order. "Durand" and "Lyon" are
// short and free of digits too, but their labels exempt them.
TEST(PassD, OnlyTheNarrativePositionsGo) {
  const auto pp = build(french_section());
  const std::string text = "Durand dit que la rue Azur est calme et vit à Lyon.";
  const auto es =
      run_pass(detail::pass_d, pp, text,
               {entity_at_chars(text, "Durand", "PER"), entity_at_chars(text, "rue Azur", "ADDR_STREET"),
                entity_at_chars(text, "Lyon", "LOC_CITY")});
  EXPECT_EQ(described(es), (Strings{"PER:Durand", "LOC_CITY:Lyon"}));
}

// ---------------------------------------------------------------------------------------------
// F

TEST(PassF, RangesAndPostcodes) {
  struct Case {
    const char* name;
    std::string text;
    std::string value;
    const char* label;
    // Label and text after the pass, which may change either one or both.
    std::string result;
  };
  // The finding must itself begin with a number to be the end of a range, so "10-rue Azur" gains
  // nothing. The look to the left is short: "10 à " is reached, the start of "1000 -  " is not.
  // Widening and relabelling can both happen to one finding: "10 rue Azur 75011 Paris" first gains
  // "8-", then becomes ADDR_FULL for its postcode. That second step applies to ADDR_STREET, so an
  // ADDR with a postcode keeps its label.
  const Case cases[] = {
      {"dash", "au 10-12 rue Azur", "12 rue Azur", "ADDR_STREET", "ADDR_STREET:10-12 rue Azur"},
      {"à with blanks, unstripped", "du 10 à 12 rue Azur", "12 rue Azur", "ADDR_FULL",
       "ADDR_FULL:10 à 12 rue Azur"},
      {"range too far", "au 1000 -  12 rue Azur", "12 rue Azur", "ADDR_STREET", "ADDR_STREET:12 rue Azur"},
      {"range at the start of the text", "10-12 rue Azur", "12 rue Azur", "ADDR_STREET",
       "ADDR_STREET:10-12 rue Azur"},
      // The window cuts into a word: a time, or a longer number, is no range start.
      {"time before the street", "à 14h00 au 8 rue Azur", "8 rue Azur", "ADDR_STREET",
       "ADDR_STREET:8 rue Azur"},
      {"number cut by the window", "n°12345-12 rue Azur", "12 rue Azur", "ADDR_STREET",
       "ADDR_STREET:12 rue Azur"},
      {"not a number first", "au 10-rue Azur", "rue Azur", "ADDR_STREET", "ADDR_STREET:rue Azur"},
      {"not a street", "au 10-12 rue Azur", "12 rue Azur", "LOC", "LOC:12 rue Azur"},
      {"postcode", "12 rue Azur 75011 Paris", "12 rue Azur 75011 Paris", "ADDR_STREET",
       "ADDR_FULL:12 rue Azur 75011 Paris"},
      {"range then postcode", "8-10 rue Azur 75011 Paris", "10 rue Azur 75011 Paris", "ADDR_STREET",
       "ADDR_FULL:8-10 rue Azur 75011 Paris"},
      {"no postcode for a rule address", "12 rue Azur 75011 Paris", "12 rue Azur 75011 Paris", "ADDR",
       "ADDR:12 rue Azur 75011 Paris"},
  };
  const auto pp = build(french_section());
  for (const auto& c : cases) {
    const auto es = run_pass(detail::pass_f, pp, c.text, {entity_at_chars(c.text, c.value, c.label)});
    EXPECT_EQ(described(es), (Strings{c.result})) << c.name;
    EXPECT_EQ(es.unique.size(), 1u) << c.name << ": changed in place";
    // F edits the finding in place and leaves its source alone, unlike the passes that build a new
    // entity and write their own name there.
    EXPECT_EQ(es.at(0).attr_str("source"), "RULES") << c.name;
    // The sub-label is checked just for streets that F raised to full addresses, because a finding
    // that came in as ADDR_FULL was not relabelled. The string_view makes the comparison look at
    // the characters, as two plain pointers would compare addresses.
    if (c.result.starts_with("ADDR_FULL") && std::string_view(c.label) == "ADDR_STREET") {
      EXPECT_EQ(es.at(0).sub_label, "ADDR_FULL") << c.name;
    }
  }
}

}  // namespace
}  // namespace merovan_core::address
