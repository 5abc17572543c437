/*
 * Feeds short texts with hand-placed entities to propagate_known_values and checks which further
 * occurrences of their values it adds. The sources come back first and the copies follow them, so
 * the tests read copies from the index after the last source. Offsets are in bytes. The cases
 * cover what makes an occurrence eligible (whole words, label, length), how a copy may sit
 * relative to entities already there, and which source wins when several could apply.
 */
#include "merovan_core/propagation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entity_fixtures.hpp"

namespace merovan_core::propagation {
namespace {

// Places the value at its nth occurrence, counted from 0. The score gives each source an attribute
// besides its origin, so a test can see whether copies carry it over.
Entity at(std::string_view text, std::string_view value, std::string label, size_t nth = 0) {
  Entity e = testing::entity_at(text, value, std::move(label), nth);
  e.set_json("score", 1.0);
  return e;
}

void expect_slices(std::string_view text, const std::vector<Entity>& list) {
  for (const Entity& e : list) EXPECT_EQ(text.substr(e.start, e.end - e.start), e.text);
}

TEST(Propagation, CopiesASecondOccurrenceWithTheSourceAttributes) {
  std::string text = "Jean Dupont est venu. Jean Dupont est reparti.";
  auto out = propagate_known_values(text, {at(text, "Jean Dupont", "PER")});
  ASSERT_EQ(out.size(), 2u);
  // "Jean Dupont est venu. " is 22 bytes long, and the value adds 11, hence the end at 33.
  EXPECT_EQ(out[1].start, 22u);
  EXPECT_EQ(out[1].end, 33u);
  EXPECT_EQ(out[1].text, "Jean Dupont");
  EXPECT_EQ(out[1].label, "PER");
  // A copy takes over the source's attributes except for the origin, which becomes PROPAGATION;
  // the source entity keeps its own.
  EXPECT_EQ(out[1].attrs.dump(), R"({"source":"PROPAGATION","score":1.0})");
  EXPECT_EQ(out[0].attrs.dump(), R"({"source":"RULES","score":1.0})");
}

TEST(Propagation, OnlyWholeWordsAndExactBytes) {
  struct Case {
    std::string text;
    std::string value;
    size_t copies;
  };
  // Case and spacing must match exactly, and a digit, letter or underscore next to the value rules
  // an occurrence out. The two-letter "Lé" is too short to be copied while "Léa" is long enough.
  const std::vector<Case> cases = {
      {"Dupont. Dupontel, Dupont_2, M_Dupont, DUPONT.", "Dupont", 0},
      {"Dupont. Voir Dupont.", "Dupont", 1},
      {"Jean Dupont. Jean  Dupont et Jean\nDupont.", "Jean Dupont", 0},
      {"Léa vient. Léa part.", "Léa", 1},
      {"Lé vient. Lé part.", "Lé", 0},
      {"éDupont Dupont", "Dupont", 0},  // the first is glued to a letter, the second is the source
  };
  for (const Case& c : cases) {
    size_t nth = c.text.starts_with("éDupont") ? 1 : 0;
    auto out = propagate_known_values(c.text, {at(c.text, c.value, "PER", nth)});
    // The result also holds the source, hence the subtraction.
    EXPECT_EQ(out.size() - 1, c.copies) << c.text;
    expect_slices(c.text, out);
  }
}

TEST(Propagation, LabelsThatAreNotPropagated) {
  for (std::string label : {"DATE", "TIME", "AGE", "PATHOLOGY"}) {
    // The value is repeated as whole words, so only the label can prevent the copy.
    std::string text = "diabète de type 2, puis diabète de type 2";
    auto out = propagate_known_values(text, {at(text, "diabète de type 2", label)});
    EXPECT_EQ(out.size(), 1u) << label;
  }
  for (std::string label : {"LOC_CITY", "ORG_CAF", "ADDR_FULL", "ID_DOSSIER", "EMAIL", "CAF_NUM"}) {
    std::string text = "Mission Locale, Mission Locale";
    auto out = propagate_known_values(text, {at(text, "Mission Locale", label)});
    EXPECT_EQ(out.size(), 2u) << label;
  }
}

TEST(Propagation, OrganisationsNeedTwoWords) {
  std::string text = "La CAF et la CAF. La Mission Locale puis la Mission Locale.";
  // Both names are repeated, but "CAF" is a single word and gets no copy: two sources and one copy
  // make three.
  auto out = propagate_known_values(text, {at(text, "CAF", "ORG"), at(text, "Mission Locale", "ORG")});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].text, "Mission Locale");
}

TEST(Propagation, NestedInsideAnotherEntityButNeverAcrossItsBorder) {
  std::string text = "Dupont adhère à Association Dupont Solidarité.";
  auto out = propagate_known_values(
      text, {at(text, "Dupont", "PER"), at(text, "Association Dupont Solidarité", "ORG")});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].label, "PER");
  // The source sits at byte 0, so searching from 1 finds the occurrence inside the association's
  // name.
  EXPECT_EQ(out[2].start, text.find("Dupont", 1));

  // "Jean Dupont" again at the end would straddle the border of "Pierre Jean": refused.
  std::string straddle = "Jean Dupont. Pierre Jean Dupont";
  // The candidate covers bytes 20 to 31 while "Pierre Jean" covers 13 to 24, so it would begin
  // inside that entity and end outside it.
  out = propagate_known_values(straddle,
                               {at(straddle, "Jean Dupont", "PER"), at(straddle, "Pierre Jean", "PER")});
  EXPECT_EQ(out.size(), 2u);

  // Nor may a copy enclose an entity already found there: the second "Jean Dupont" holds a found
  // "Dupont", so only "Dupont" inside the first one is copied.
  std::string enclosing = "Jean Dupont. Puis Jean Dupont.";
  out = propagate_known_values(enclosing,
                               {at(enclosing, "Jean Dupont", "PER"), at(enclosing, "Dupont", "PER", 1)});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].text, "Dupont");
  EXPECT_EQ(out[2].start, 5u);
}

TEST(Propagation, LongerValuesClaimTheirOccurrencesFirst) {
  std::string text = "Dupont. Jean Dupont. Jean Dupont.";
  // The shorter value is given first on purpose: length decides the order of copying, not the
  // position in the list.
  auto out = propagate_known_values(text, {at(text, "Dupont", "PER"), at(text, "Jean Dupont", "PER")});
  // The second "Jean Dupont" is copied first; then "Dupont" inside it becomes a nested copy (and the
  // one inside the source "Jean Dupont" too, being strictly inside an occupied span).
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[2].text, "Jean Dupont");
  EXPECT_EQ(out[2].start, 21u);
  EXPECT_EQ(out[3].text, "Dupont");
  EXPECT_EQ(out[4].text, "Dupont");
  expect_slices(text, out);
}

TEST(Propagation, TheFirstEntityOfAValueGivesItsKind) {
  std::string text = "Saint Denis aide. A Saint Denis. Puis Saint Denis.";
  // The list gives the LOC entity first, but the ORG one stands earlier in the text, and it is the
  // one that lends its label to the copy.
  auto out =
      propagate_known_values(text, {at(text, "Saint Denis", "LOC", 1), at(text, "Saint Denis", "ORG", 0)});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].label, "ORG");
}

TEST(Propagation, ATrailingSpaceStaysPartOfTheValue) {
  std::string text = "Jean Dupont vient; Jean Dupont, Jean Dupont !";
  // The space belongs to the value, so the occurrence followed by a comma does not match and only
  // the last one, before " !", is copied.
  Entity e = at(text, "Jean Dupont ", "PER");
  auto out = propagate_known_values(text, {e});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].text, "Jean Dupont ");
  EXPECT_EQ(out[1].start, text.rfind("Jean Dupont "));
}

TEST(Propagation, EmptyListStaysEmpty) { EXPECT_TRUE(propagate_known_values("texte", {}).empty()); }

}  // namespace
}  // namespace merovan_core::propagation
