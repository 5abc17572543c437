// Per-candidate refinements: categories, address labels, relabelling rules, organisation sub-types,
// street and point-of-interest prefixes, organisations found as places, titles and dates.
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
using testing::runner_for;
using testing::StageRunner;
using testing::texts_and_labels;

// The order of the rules matters to the tests. The second and third both fit an organisation
// starting with "mairie", which shows that the first match wins. The last matches any text
// labelled ETAB_SCOLAIRE, which is also what the first rule produces, so a wrongly chained or
// unguarded rule would show up as AUTRE.
StageRunner runner_with_rules() {
  auto section = testing::stage_section();
  section["reclassify"] = {
      {{"source_label", {"LOC", "LOC_CITY"}},
       {"pattern", "(?i)^école\\b"},
       {"target_category", "ETAB_SCOLAIRE"}},
      {{"source_label", {"ORG"}}, {"pattern", "(?i)^mairie\\b"}, {"target_category", "ORG_MAIRIE"}},
      {{"source_label", {"LOC", "ORG"}},
       {"pattern", "(?i)^(?:mairie|collège)\\b"},
       {"target_category", "ORG_COMMUNE"}},
      {{"source_label", {"ETAB_SCOLAIRE"}}, {"pattern", "."}, {"target_category", "AUTRE"}},
  };
  return runner_for(section);
}

// Short categories become prefixed sub-types. The label changes for CHU_CH and EHPAD, while an ORG
// with "CMP" stays ORG. An ADDR takes its sub-label as label for a flat or a street, but not for
// ADDR_POSTE. A sub-label that is missing or already prefixed is left as it is.
TEST(RefineCandidates, CategoryTableAndAddressLabels) {
  struct Case {
    const char* label;
    std::optional<std::string> sub;
    const char* expected_label;
    std::optional<std::string> expected_sub;
  };
  const Case cases[] = {
      {"ETAB", "MECS", "ETAB", "ETAB_MECS"},           {"CHU_CH", "CHU_CH", "ETAB", "ORG_CH_CHU"},
      {"EHPAD", "EHPAD", "ETAB", "ETAB_EHPAD"},        {"ORG", "CMP", "ORG", "ETAB_CMP"},
      {"ETAB", std::nullopt, "ETAB", std::nullopt},    {"ETAB", "ETAB_MECS", "ETAB", "ETAB_MECS"},
      {"ADDR", "ADDR_APPT", "ADDR_APPT", "ADDR_APPT"}, {"ADDR", "ADDR_STREET", "ADDR_STREET", "ADDR_STREET"},
      {"ADDR", "ADDR_POSTE", "ADDR", "ADDR_POSTE"},    {"ADDR", std::nullopt, "ADDR", std::nullopt},
  };
  // The value is the same for every row, so only the label and sub-label can make the results
  // differ.
  const std::string text = "une valeur quelconque";
  for (const auto& c : cases) {
    auto out = runner().run(refine_candidates, text, {cand(text, "valeur", c.label, c.sub, "RULES")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].label, c.expected_label) << c.label;
    EXPECT_EQ(out[0].sub_label, c.expected_sub) << c.label;
  }
}

TEST(RefineCandidates, FirstMatchingRelabellingRuleApplies) {
  const StageRunner r = runner_with_rules();
  const std::string text = "le collège Jean Moulin, la mairie annexe et l'école du Centre";
  // "mairie annexe" is given twice over the same characters with different labels. The stage
  // judges each candidate alone and drops no duplicate, so four come back in the same order.
  auto out = r.run(refine_candidates, text,
                   {cand(text, "collège Jean Moulin", "LOC"), cand(text, "mairie annexe", "ORG"),
                    cand(text, "mairie annexe", "LOC_CITY"), cand(text, "école du Centre", "ETAB_SCOLAIRE")});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].label, "ORG_COMMUNE");  // the first rule's labels fit but its pattern does not
  EXPECT_EQ(out[0].sub_label, "ORG_COMMUNE");
  EXPECT_EQ(out[0].attr_str("source"), "RULES");
  // "source" is replaced in place and the flag is added after it, so "source" stays the first key.
  EXPECT_EQ(out[0].attrs.dump(), R"({"source":"RULES","reclassified":true})");
  // The second and third rules both fit this organisation, and the earlier one wins.
  EXPECT_EQ(out[1].label, "ORG_MAIRIE");
  EXPECT_EQ(out[2].label, "LOC_CITY");       // no rule names LOC_CITY with a matching pattern
  EXPECT_EQ(out[3].label, "ETAB_SCOLAIRE");  // rules only apply to places and organisations
}

// The first rule turns the place into ETAB_SCOLAIRE, a label the last rule would accept. The
// search has to stop after one match, or the result would be AUTRE.
TEST(RefineCandidates, RelabelledPlaceIsNotRelabelledAgain) {
  const StageRunner r = runner_with_rules();
  const std::string text = "à l'école";
  auto out = r.run(refine_candidates, text, {cand(text, "école", "LOC_CITY")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].label, "ETAB_SCOLAIRE");
}

// The new sub-type replaces the label too, and the old source gets a suffix, with "ENHANCED"
// standing in when there was none. For an ETAB the existing sub-label decides: the same text is
// typed again under ORG_X but left alone under ETAB_X. "Papapei" stays unchanged because the
// abbreviation must be a whole word, not the end of one.
TEST(RefineCandidates, OrganisationSubTypes) {
  struct Case {
    const char* text;
    const char* label;
    std::optional<std::string> sub;
    const char* source;
    const char* expected_label;
    const char* expected_source;
  };
  const Case cases[] = {
      {"ADAPEI de la Loire", "ORG", std::nullopt, "RULES", "ORG_UNAPEI", "RULES_MICRO_TAXO"},
      {"ADAPEI de la Loire", "ORG", std::nullopt, "", "ORG_UNAPEI", "ENHANCED_MICRO_TAXO"},
      {"Association autisme Rhône", "ORG", std::nullopt, "NER", "ORG_ASSOC_HANDICAP", "NER_MICRO_TAXO"},
      {"CAF handicap", "ORG", "ORG_CAF", "RULES", "ORG", "RULES"},
      {"CAF et Secours populaire", "ORG", "ORG_CAF", "RULES", "ORG_ASSOC_SOLIDARITE_SOCIALE",
       "RULES_MICRO_TAXO"},
      {"Les Papapei", "ORG_UNAPEI", "ORG_UNAPEI", "RULES", "ORG_UNAPEI", "RULES"},
      {"Entraide solidarité", "ETAB", "ORG_X", "RULES", "ORG_ASSOC_SOLIDARITE_SOCIALE", "RULES_MICRO_TAXO"},
      {"Entraide solidarité", "ETAB", "ETAB_X", "RULES", "ETAB", "RULES"},
  };
  for (const auto& c : cases) {
    auto out = runner().run(refine_candidates, c.text, {cand(c.text, c.text, c.label, c.sub, c.source)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].label, c.expected_label) << c.text;
    EXPECT_EQ(out[0].attr_str("source"), c.expected_source) << c.text;
    // The flag belongs to the pack's relabelling rules alone; sub-typing leaves its trace in the
    // source suffix.
    EXPECT_FALSE(out[0].attr("reclassified")) << c.text;
  }
}

// "Lilas" starts at 21, and the text before it ends with "12 rue des ", so the start moves back to
// 10 and takes in the number and the street word. The end stays where it was.
TEST(RefineCandidates, StreetPrefixMakesAStreet) {
  const std::string text = "Il vit au 12 rue des Lilas depuis";
  auto out = runner().run(refine_candidates, text, {cand(text, "Lilas", "LOC", std::nullopt, "NER", 0.7)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "12 rue des Lilas");
  EXPECT_EQ(out[0].label, "ADDR_STREET");
  EXPECT_EQ(out[0].sub_label, "ADDR_STREET");
  // Unlike a joined address, a widened street keeps the attributes it had: the score stays 0.7,
  // the source is overwritten in place and the flag is added last.
  EXPECT_EQ(out[0].attrs.dump(), R"({"source":"ENHANCED","score":0.7,"street_merged":true})");
  expect_slices(text, out);

  // Beyond the 20 characters before the place, no prefix is seen.
  const std::string far = "12 rue des Lilas (au fond du jardin) Lilas";
  // The final argument picks the second "Lilas", at character 37. The 20 characters before it are
  // exactly "(au fond du jardin) ", so the street at the start of the text lies outside the
  // window.
  out =
      runner().run(refine_candidates, far, {cand(far, "Lilas", "LOC", std::nullopt, "NER", std::nullopt, 1)});
  EXPECT_EQ(out[0].label, "LOC");
}

// The prefix is cut only at the start of the value, so "Lyon gare" is kept. It is also kept when
// too little would remain: "gare de Lu" would leave two characters. Only the start offset moves in
// these rows, since the city ends the value.
TEST(RefineCandidates, PointOfInterestPrefixLeavesTheCity) {
  struct Case {
    const char* text;
    const char* city;
    const char* expected;
  };
  const Case cases[] = {
      {"devant la gare de Lyon", "gare de Lyon", "Lyon"},
      {"devant la mairie de l'Arbresle", "mairie de l'Arbresle", "Arbresle"},
      {"devant la gare de Lu", "gare de Lu", "gare de Lu"},
      {"devant Gare SNCF Bron", "Gare SNCF Bron", "Bron"},
      {"vers Lyon gare", "Lyon gare", "Lyon gare"},
  };
  for (const auto& c : cases) {
    auto out =
        runner().run(refine_candidates, c.text, {cand(c.text, c.city, "LOC_CITY", "LOC_CITY", "GAZETTEER")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, c.expected) << c.text;
    expect_slices(c.text, out);
  }
}

TEST(RefineCandidates, PointOfInterestRestKeepsOffsetsMatchingItsText) {
  // A prefix pattern that stops before the blank: the blanks removed from the rest, at either end,
  // move the offsets too.
  auto section = testing::stage_section();
  section["poi_prefixes"] = {"(?i)^(?:gare|mairie)"};
  const StageRunner r = runner_for(section);
  const std::string text = "devant la mairie  Bron  ici";
  auto out = r.run(refine_candidates, text, {cand(text, "mairie  Bron  ", "LOC_CITY")});
  ASSERT_EQ(out.size(), 1u);
  // The candidate covers 10 to 24 and the pattern cuts at 16, leaving "  Bron  ". Trimming the
  // text alone would leave offsets 16 to 24 around four letters; they have to become 18 to 22.
  EXPECT_EQ(out[0].text, "Bron");
  expect_slices(text, out);
}

TEST(RefineCandidates, PointOfInterestPrefixWithTooShortARestIsPassedOver) {
  // The first pattern leaves two characters: it is passed over and the next one, in pack order, cuts.
  auto section = testing::stage_section();
  // The first pattern would leave "Ay", the second leaves "de Ay" and cuts. The third also
  // matches, but it is not reached, since one cut ends the search.
  section["poi_prefixes"] = {"(?i)^mairie de ", "(?i)^mairie ", "(?i)^m"};
  const StageRunner r = runner_for(section);
  const std::string text = "vers la mairie de Ay";
  auto out = r.run(refine_candidates, text, {cand(text, "mairie de Ay", "LOC_CITY")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "de Ay");
  expect_slices(text, out);
}

// Case counts differently by kind. The patterns for mission locale and csapa are written in lower
// case and still find capitals, so they see a lower-cased value. The social security abbreviations
// are matched as written, which is why "Caf" stays a place.
TEST(RecoverOrganisations, PlacesNamingAnOrganisation) {
  struct Case {
    const char* text;
    const char* source;
    const char* expected_sub;  // empty: unchanged
  };
  const Case cases[] = {
      {"Mission Locale de Bron", "NER", "ORG_MISSION_LOCALE"},
      {"CSAPA Le Griffon", "NER", "ORG_CSAPA"},
      {"Les Papillons Blancs", "", "ORG_UNAPEI"},
      {"CPAM du Rhône", "GAZETTEER", "ORG_CPAM"},
      {"MSA Ain-Rhône", "NER", "ORG_MSA"},
      {"Caf du Rhône", "NER", ""},
  };
  for (const auto& c : cases) {
    auto out = runner().run(recover_organisations, c.text, {cand(c.text, c.text, "LOC", "LOC", c.source)});
    ASSERT_EQ(out.size(), 1u);
    if (std::string(c.expected_sub).empty()) {
      EXPECT_EQ(out[0].label, "LOC") << c.text;
      continue;
    }
    EXPECT_EQ(out[0].label, "ORG") << c.text;
    EXPECT_EQ(out[0].sub_label, c.expected_sub) << c.text;
    // The earlier source is kept in front of the suffix, and a candidate without one is treated as
    // "ENHANCED".
    const std::string source = std::string(*c.source ? c.source : "ENHANCED") + "_RECOVER_ORG";
    EXPECT_EQ(out[0].attr_str("source"), source) << c.text;
    // The flag that marks the change has to be the last attribute, added after "source".
    EXPECT_EQ(out[0].attrs.to_json().back(), true) << c.text;
    EXPECT_EQ(out[0].text, c.text);
  }
}

// The label has to be one the stage treats as a place. LOC_DEPARTEMENT is not, and an ORG with
// sub-label LOC is left alone. A LOC_CITY is converted even under ORG_X, and its old sub-label is
// overwritten.
TEST(RecoverOrganisations, OnlyTheLabelSaysWhatIsAPlace) {
  const std::string text = "Mission locale du Rhône";
  auto out = runner().run(recover_organisations, text,
                          {cand(text, text, "LOC_DEPARTEMENT", "LOC"), cand(text, text, "ORG", "LOC"),
                           cand(text, text, "LOC_CITY", "ORG_X")});
  EXPECT_EQ(texts_and_labels(out), (Pairs{{text, "LOC_DEPARTEMENT"}, {text, "ORG"}, {text, "ORG"}}));
  EXPECT_EQ(out[1].sub_label, "LOC");
  EXPECT_EQ(out[2].sub_label, "ORG_MISSION_LOCALE");
}

// Social security bodies are found in two steps: the general pattern, then the one for each
// abbreviation that supplies the sub-type. Here the first matches and none of the others does, so
// the candidate must come out untouched, attributes included.
TEST(RecoverOrganisations, SocialSecurityWithoutItsOwnAbbreviationStaysAPlace) {
  auto section = testing::stage_section();
  section["code"]["social_security_orgs"] = merovan_core::testing::rule_variant(R"(\bSécu\b)");
  const StageRunner r = runner_for(section);
  const std::string text = "Sécu de Lyon";
  auto out = r.run(recover_organisations, text, {cand(text, text, "LOC")});
  EXPECT_EQ(out[0].label, "LOC");
  EXPECT_EQ(out[0].attrs.dump(), R"({"source":"NER"})");
}

// A title is examined when it has at least 40 characters or contains a time word; the third row is
// cut at 33 characters. The cut falls at the earliest break, " est" rather than " depuis" in the
// fourth row. In the last row the earliest break would leave only "CMP,", and the title stays
// whole instead of being cut at a later break.
TEST(TrimTitles, LongTitlesAreCutBeforeTheNarrative) {
  const std::string name = "Association Les Amis";  // 20 characters
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {name + " qui " + std::string(14, 'a'), name + " qui " + std::string(14, 'a')},  // 39 characters
      {name + " qui " + std::string(15, 'a'), name},                                   // 40 characters
      {name + " depuis mardi", name},                                                  // a time word
      {"Foyer Soleil est ouvert depuis le 3 mars à tous", "Foyer Soleil"},             // earliest break
      {"CMP, qui est ouvert aux familles du quartier Nord",
       "CMP, qui est ouvert aux familles du quartier Nord"},
  };
  for (const auto& c : cases) {
    const std::string text = "Selon " + c.text + ".";
    auto out = runner().run(trim_titles, text, {cand(text, c.text, "ORG")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, c.expected) << c.text;
    expect_slices(text, out);
  }
}

// Typing by abbreviation follows from the cut. It replaces both the label and the sub-label, so
// ORG_X is lost once the title is shortened.
TEST(TrimTitles, CutTitleIsTypedByItsAbbreviation) {
  const std::string text = "le CMP Belleville depuis le mois dernier";
  auto out =
      runner().run(trim_titles, text, {cand(text, "CMP Belleville depuis le mois dernier", "ORG", "ORG_X")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "CMP Belleville");
  EXPECT_EQ(out[0].label, "ETAB");
  EXPECT_EQ(out[0].sub_label, "ETAB_CMP");

  // Not cut, not typed.
  const std::string short_text = "le CMP Belleville";
  out = runner().run(trim_titles, short_text, {cand(short_text, "CMP Belleville", "ORG", "ORG_X")});
  EXPECT_EQ(out[0].label, "ORG");
  EXPECT_EQ(out[0].sub_label, "ORG_X");
}

// Abbreviations count only at the start of the title, and the sub-type decides the label: ETAB for
// the ETAB_ ones, ORG for the ORG_ ones. "Masque" and "IMEX" are cut like the others but match no
// row, so they keep ORG_X.
TEST(TrimTitles, CutTitleAbbreviations) {
  struct Case {
    const char* title;
    const char* expected_label;
    const char* expected_sub;
  };
  const Case cases[] = {
      {"CMPP de Bron", "ETAB", "ETAB_CMPP"},     // before the "CMP " row
      {"ime Les Tilleuls", "ETAB", "ETAB_IME"},  // compared upper-cased
      {"IMEX Conseil", "ORG", "ORG_X"},          // "IME " needs its space
      {"Mas des Roses", "ETAB", "ETAB_MAS"},
      {"Masque et Plume", "ORG", "ORG_X"},
      {"Centre hospitalier de Vienne", "ORG", "ORG_CH_CHU"},
      {"CHU de Lyon", "ORG", "ORG_CH_CHU"},
      {"EPSM Lille", "ORG", "ORG_EPSM"},
      {"CMS Bron", "ETAB", "ETAB_CMS"},
  };
  for (const auto& c : cases) {
    const std::string title = c.title;
    const std::string text = "vu au " + title + " depuis mardi";
    // The time word added to each title forces the cut. Without it these short titles would be
    // passed over and never typed.
    auto out = runner().run(trim_titles, text, {cand(text, title + " depuis mardi", "ORG", "ORG_X")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, title);
    EXPECT_EQ(out[0].label, c.expected_label) << title;
    EXPECT_EQ(out[0].sub_label, c.expected_sub) << title;
  }
}

TEST(TrimTitles, CutThatDoesNotMatchTheTextIsNotMade) {
  // A rule organisation whose words were joined by single spaces over a line break.
  const std::string text = "le CMP\nBelleville depuis le mois dernier";
  Entity e = cand(text, "CMP\nBelleville depuis le mois dernier", "ORG", "ORG_X");
  // Both forms have the same length, so the offsets still fit, but the slice for "CMP Belleville"
  // holds a line break where the entity's text has a space. The stage compares the two and gives
  // up the cut rather than leave a text that differs from its slice.
  e.text = "CMP Belleville depuis le mois dernier";
  auto out = runner().run(trim_titles, text, {e});
  EXPECT_EQ(out[0].text, "CMP Belleville depuis le mois dernier");
}

// Several closing marks go at once, as in ").", and the end offset follows. "A." is kept, since
// only one character would remain, and "»" is not among the marks removed. The candidates are
// places, so this step is not limited to organisations as titles are.
TEST(TrimTitles, TrailingPunctuation) {
  struct Case {
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"Mairie de Lyon).", "Mairie de Lyon"},
      {"Paul Martin,", "Paul Martin"},
      {"A.", "A."},
      {"Lyon", "Lyon"},
      {"«Bron»", "«Bron»"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("vu ") + c.value + " hier";
    auto out = runner().run(trim_titles, text, {cand(text, c.value, "LOC")});
    EXPECT_EQ(out[0].text, c.expected);
    expect_slices(text, {out[0]});
  }
}

// The leading word is dropped and the start moves with it, then a year directly after the date is
// taken in, with its comma if there is one. A date that already has a year is not extended, so the
// later 2021 and 2022 are ignored. A year must start with 19 or 20, which leaves 1850 out.
TEST(RefineDates, PrefixAndYear) {
  struct Case {
    const char* text;
    const char* date;
    const char* expected;  // text of the date afterwards
  };
  const Case cases[] = {
      {"vu le 3 mars 2021 au CMP", "le 3 mars", "3 mars 2021"},
      {"vu le 3 mars, 2021", "le 3 mars", "3 mars, 2021"},
      {"vu le 3 mars au CMP", "le 3 mars", "3 mars"},
      {"vu le 3 mars", "le 3 mars", "3 mars"},
      {"vu 3 mars 2021", "3 mars", "3 mars 2021"},
      {"vu le 3 mars 2020 puis 2021", "le 3 mars 2020", "3 mars 2020"},
      {"vu 3 mars 1850", "3 mars", "3 mars"},
      {"vu le 03/03/2021 en 2022", "le 03/03/2021", "03/03/2021"},
      {"vu 12/03 2021", "12/03", "12/03"},  // no month name: never extended
  };
  for (const auto& c : cases) {
    auto out = runner().run(refine_dates, c.text, {cand(c.text, c.date, "DATE", "DATE", "RULES")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, c.expected) << c.text;
    expect_slices(c.text, out);
  }
}

// The usual pattern allows a single blank, so it is replaced by one that allows more, and only the
// window can then limit the search. Four spaces and "2021" fill the eight characters exactly; with
// five, the window ends at "202" and no year is found.
TEST(RefineDates, YearIsLookedForInTheEightCharactersAfterTheDate) {
  auto section = testing::stage_section();
  section["code"]["date_year_after"] = merovan_core::testing::rule_variant(R"(^\s*(?:19|20)\d{2})");
  const StageRunner r = runner_for(section);
  for (const size_t spaces : {4, 5}) {
    const std::string text = "vu 3 mars" + std::string(spaces, ' ') + "2021";
    auto out = r.run(refine_dates, text, {cand(text, "3 mars", "DATE", "DATE", "RULES")});
    EXPECT_EQ(out[0].text, spaces == 4 ? "3 mars    2021" : "3 mars") << spaces;
    expect_slices(text, out);
  }
}

// A sub-label DATE is enough under another label, so the EVENT loses its "le " and gains its year.
// The TIME candidate over the same characters has no such sub-label and stays as it was.
TEST(RefineDates, OnlyDates) {
  const std::string text = "le 3 mars 2021";
  auto out =
      runner().run(refine_dates, text,
                   {cand(text, "le 3 mars", "EVENT", "DATE", "RULES"), cand(text, "le 3 mars", "TIME")});
  EXPECT_EQ(out[0].text, "3 mars 2021");
  EXPECT_EQ(out[1].text, "le 3 mars");
}

}  // namespace
}  // namespace merovan_core::resolver
