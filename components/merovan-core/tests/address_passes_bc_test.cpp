// Passes B, C and C2: number-first streets, and streets joined with what follows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_harness.hpp"
#include "entity_fixtures.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::address {
namespace {

using merovan_core::testing::entity_at_chars;
using nlohmann::ordered_json;
using testing::build;
using testing::described;
using testing::french_section;
using testing::run_pass;
using Strings = std::vector<std::string>;

// Takes JSON instead of a double, so the value passes through the same conversion as the scores in
// the table of pass C. The entity is a copy, which leaves the fixture unchanged.
Entity with_score(Entity e, ordered_json score) {
  e.set_json("score", *entity::AttrValue::from_json(score));
  return e;
}

// ---------------------------------------------------------------------------------------------
// B

TEST(PassB, NumberFirstStreetsInSentencesWithAPlace) {
  const auto pp = build(french_section());
  // Only the first sentence holds a place. "3 rue Azur" has the same shape as the first street but
  // no finding beside it, so it must not be reported.
  const std::string text = "Il habite 12 rue Victor Hugo à Lyon. Elle vit 3 rue Azur.";
  const auto es = run_pass(detail::pass_b, pp, text, {entity_at_chars(text, "Lyon", "LOC_CITY")});
  // New streets are appended after the existing findings, even though this one starts before
  // "Lyon" in the text.
  EXPECT_EQ(described(es), (Strings{"LOC_CITY:Lyon", "ADDR_STREET:12 rue Victor Hugo"}));
  const Entity& street = es.at(1);
  EXPECT_EQ(street.sub_label, "ADDR_STREET");
  // The "Lyon" finding carries no score here, so 0.9 is the value that the pass itself gives to a
  // new street.
  EXPECT_EQ(street.attrs.dump(), R"({"source":"ADDR_POSTPROC_B","score":0.9})");
  EXPECT_EQ(street.start, 10u);
  // The end is exclusive: 10 plus the 18 characters of "12 rue Victor Hugo".
  EXPECT_EQ(street.end, 28u);
}

// Text and span stay the same throughout and just the label varies, so the label alone decides
// whether the sentence is searched.
TEST(PassB, EveryAnchorLabelOpensItsSentenceAndOthersDoNot) {
  const auto pp = build(french_section());
  const std::string text = "Rendez-vous 12 rue Azur chez Durand.";
  for (const char* label : {"LOC_CITY", "ETAB", "LOC", "ORG"}) {
    const auto es = run_pass(detail::pass_b, pp, text, {entity_at_chars(text, "Durand", label)});
    // Two positions are the anchor itself plus the street that it made reachable.
    EXPECT_EQ(es.positions.size(), 2u) << label;
  }
  for (const char* label : {"PER", "ADDR_STREET", "DATE"}) {
    const auto es = run_pass(detail::pass_b, pp, text, {entity_at_chars(text, "Durand", label)});
    EXPECT_EQ(es.positions.size(), 1u) << label;
  }
  // Without findings there is no anchor, so no sentence is searched although the text contains a
  // street.
  EXPECT_TRUE(run_pass(detail::pass_b, pp, text, {}).positions.empty());
}

// Any overlap blocks a hit, whatever the label of the finding. The PER on "Pin" is no anchor, yet
// it still keeps "16 rue Pin" from being added. "14 rue Lys" is the one hit left free.
TEST(PassB, HitsOverlappingAFindingAreSkipped) {
  const auto pp = build(french_section());
  const std::string text = "Voir 12 rue Azur, 14 rue Lys et 16 rue Pin à Lyon.";
  // "Voir 1" ends after the first digit of "12", the smallest overlap there can be. A comparison
  // that is off by one would let "12 rue Azur" through.
  const auto es = run_pass(detail::pass_b, pp, text,
                           {entity_at_chars(text, "Voir 1", "DATE"),  // one character of the first hit
                            entity_at_chars(text, "Lyon", "LOC_CITY"), entity_at_chars(text, "Pin", "PER")});
  EXPECT_EQ(described(es), (Strings{"DATE:Voir 1", "LOC_CITY:Lyon", "PER:Pin", "ADDR_STREET:14 rue Lys"}));
}

TEST(PassB, TheAnchorMustLieWithinOneSentence) {
  const auto pp = build(french_section());
  // The ORG runs across the full stop, so it lies wholly in neither sentence and opens neither of
  // them. The count stays at the one finding given.
  const std::string straddling = "Il a vu 12 rue Azur. Puis 14 rue Lys.";
  EXPECT_EQ(run_pass(detail::pass_b, pp, straddling, {entity_at_chars(straddling, "Azur. Puis", "ORG")})
                .positions.size(),
            1u);

  // An anchor opens its own sentence but not the one before it, so "12 rue Azur" is left out and
  // "14 rue Lys" is found.
  const std::string second = "Vu 12 rue Azur. Lyon 14 rue Lys";
  EXPECT_EQ(described(run_pass(detail::pass_b, pp, second, {entity_at_chars(second, "Lyon", "LOC_CITY")})),
            (Strings{"LOC_CITY:Lyon", "ADDR_STREET:14 rue Lys"}));

  const std::string lines = "Lyon\n12 rue Azur";  // a line feed ends a sentence too
  EXPECT_EQ(
      run_pass(detail::pass_b, pp, lines, {entity_at_chars(lines, "Lyon", "LOC_CITY")}).positions.size(), 1u);
}

TEST(PassB, OffsetsFollowTheStrippedTextInCharacters) {
  auto section = french_section();
  // The pattern deliberately takes in the blanks around the street. The hit begins at character
  // 17, and stripping moves the start to the digit at 18.
  section["code"]["b_number_first"] = R"(\s\d+ rue \p{Lu}\p{L}*\s?)";
  const auto pp = build(section);
  const std::string text = "Ça s'est passé au 3 rue Émile à Lyon";
  const auto es = run_pass(detail::pass_b, pp, text, {entity_at_chars(text, "Lyon", "LOC_CITY")});
  EXPECT_EQ(described(es), (Strings{"LOC_CITY:Lyon", "ADDR_STREET:3 rue Émile"}));
  EXPECT_EQ(es.at(1).start, 18u);
  // 18 plus the 11 characters of "3 rue Émile". Counting bytes would shift both ends because of
  // the accented letters.
  EXPECT_EQ(es.at(1).end, 29u);
}

// A hit that is empty after stripping must be dropped without ending the search, since the real
// street comes later in the sentence.
TEST(PassB, BlankOrEmptyHitsNameNoStreet) {
  const std::string text = "Vu  3 rue Azur  à Lyon";
  // The first pattern also matches runs of blanks, and the second can match nothing at all. Both
  // have to give the same single street, so the scan must get past an empty match.
  for (const char* pattern : {R"(\s+|\d+ rue \p{Lu}\p{L}*)", R"((?:\d+ rue \p{Lu}\p{L}*)?)"}) {
    const auto pp = build(testing::section_with({{"b_number_first", pattern}}));
    const auto es = run_pass(detail::pass_b, pp, text, {entity_at_chars(text, "Lyon", "LOC_CITY")});
    EXPECT_EQ(described(es), (Strings{"LOC_CITY:Lyon", "ADDR_STREET:3 rue Azur"})) << pattern;
  }
}

// ---------------------------------------------------------------------------------------------
// C

TEST(PassC, AStreetAndItsCityBecomeOneFullAddress) {
  const auto pp = build(french_section());
  const std::string text = "Vit au 12 rue Azur, Lyon depuis mai.";
  // The city is passed before the street, so the pass cannot rely on the input order to find what
  // follows a street.
  const auto es = run_pass(detail::pass_c, pp, text,
                           {with_score(entity_at_chars(text, "Lyon", "LOC_CITY"), 0.8),
                            with_score(entity_at_chars(text, "12 rue Azur", "ADDR_STREET"), 1.0)});
  EXPECT_EQ(described(es), (Strings{"ADDR_FULL:12 rue Azur, Lyon"}));
  // The joined address takes the smaller of the two scores, 0.8 out of 0.8 and 1.0.
  EXPECT_EQ(es.at(0).attrs.dump(), R"({"source":"ADDR_POSTPROC_C","score":0.8})");
  EXPECT_EQ(es.at(0).start, 7u);
  // Start 7 comes from the street and end 24 from the city, so the comma and the blank between
  // them belong to the address.
  EXPECT_EQ(es.at(0).end, 24u);
}

TEST(PassC, WhatMayLieBetweenTheParts) {
  struct Case {
    const char* name;
    std::string text;
    std::string follower;
    const char* label;
    bool joined;
  };
  const std::string hundred(100, ' ');
  // The gap may be empty or hold separators, a linking word, a postcode or a building word, in
  // either case. A line feed or another word such as "et" ends the group. Length counts as well:
  // exactly 100 characters are accepted and 101 are not. The follower's label matters too, so a
  // PER after a plain comma is not joined.
  const Case cases[] = {
      {"linking word", "12 rue Azur à Lyon", "Lyon", "LOC_CITY", true},
      {"postcode", "12 rue Azur 75011 Paris", "Paris", "LOC_CITY", true},
      {"building", "12 rue Azur bât B", "B", "ADDR_BATIMENT_RESIDENCE", true},
      {"flat", "12 rue Azur, Appartement 4", "Appartement 4", "ADDR_APPT", true},
      {"nothing", "12 rue AzurLyon", "Lyon", "LOC", true},
      {"capitalised gap word", "12 rue Azur Bâtiment C", "C", "ADDR_BATIMENT_RESIDENCE", true},
      {"other word", "12 rue Azur et Lyon", "Lyon", "LOC_CITY", false},
      {"line feed", "12 rue Azur\nLyon", "Lyon", "LOC_CITY", false},
      {"100 blanks", "12 rue Azur" + hundred + "Lyon", "Lyon", "LOC_CITY", true},
      {"101 blanks", "12 rue Azur " + hundred + "Lyon", "Lyon", "LOC_CITY", false},
      {"label that stops", "12 rue Azur, Durand", "Durand", "PER", false},
  };
  const auto pp = build(french_section());
  for (const auto& c : cases) {
    const auto es = run_pass(detail::pass_c, pp, c.text,
                             {entity_at_chars(c.text, "12 rue Azur", "ADDR_STREET"),
                              entity_at_chars(c.text, c.follower, c.label)});
    if (c.joined) {
      // Every joined row starts with the street and ends with the follower, so the expected
      // address is the whole text, gap included.
      EXPECT_EQ(described(es), (Strings{"ADDR_FULL:" + std::string(merovan_unicode::strip(c.text))}))
          << c.name;
    } else {
      // A refused pair must come out as the two original findings, with neither of them lost or
      // relabelled.
      EXPECT_EQ(described(es), (Strings{"ADDR_STREET:12 rue Azur", std::string(c.label) + ":" + c.follower}))
          << c.name;
    }
  }
}

// Each part that joins lets the group reach the next one. The gaps here are " bât ", ", 69003 "
// and ", ", and each is acceptable by itself. The head has the label ADDR, which opens a group
// just as ADDR_STREET does.
TEST(PassC, GroupsChainThroughSeveralParts) {
  const auto pp = build(french_section());
  const std::string text = "Adresse : 12 rue Azur bât B, 69003 Lyon, France";
  const auto es = run_pass(
      detail::pass_c, pp, text,
      {entity_at_chars(text, "12 rue Azur", "ADDR"), entity_at_chars(text, "B", "ADDR_BATIMENT_RESIDENCE"),
       entity_at_chars(text, "Lyon", "LOC_CITY"), entity_at_chars(text, "France", "LOC")});
  EXPECT_EQ(described(es), (Strings{"ADDR_FULL:12 rue Azur bât B, 69003 Lyon, France"}));
}

// The date shares "12" with the new address, and "France" lies within the full address already
// present, so both go. The two full addresses overlap on "Lyon" but are both kept, since findings
// with that label are not dropped here.
TEST(PassC, FindingsAcrossAFullAddressAreDropped) {
  const auto pp = build(french_section());
  const std::string text = "le 12 rue Azur, Lyon France";
  // Sorted by start: the date, the street, the city, then the resolver's full address (its label
  // ends the street's group).
  const auto es =
      run_pass(detail::pass_c, pp, text,
               {entity_at_chars(text, "le 12", "DATE"), entity_at_chars(text, "12 rue Azur", "ADDR_STREET"),
                entity_at_chars(text, "Lyon", "LOC_CITY"), entity_at_chars(text, "Lyon France", "ADDR_FULL"),
                entity_at_chars(text, "France", "LOC")});
  EXPECT_EQ(described(es), (Strings{"ADDR_FULL:12 rue Azur, Lyon", "ADDR_FULL:Lyon France"}));
}

TEST(PassC, ANestedFollowerNeverShortensTheAddress) {
  const auto pp = build(french_section());
  // "Lyon" ends before the street does. The end must stay at the farthest point reached, or the
  // address would be cut to "12 rue de Lyon". The nested city still raises the label to ADDR_FULL.
  const std::string street = "au 12 rue de Lyon Sud";
  EXPECT_EQ(described(run_pass(detail::pass_c, pp, street,
                               {entity_at_chars(street, "12 rue de Lyon Sud", "ADDR_STREET"),
                                entity_at_chars(street, "Lyon", "LOC_CITY")})),
            (Strings{"ADDR_FULL:12 rue de Lyon Sud"}));

  const std::string text = "au 12 rue de Lyon Sud, 69007 Lyon";
  const auto es =
      run_pass(detail::pass_c, pp, text,
               {entity_at_chars(text, "12 rue de Lyon Sud", "ADDR_STREET"),
                entity_at_chars(text, "Lyon", "LOC_CITY"), entity_at_chars(text, "Lyon", "LOC_CITY", 1)});
  EXPECT_EQ(described(es), (Strings{"ADDR_FULL:12 rue de Lyon Sud, 69007 Lyon"}));
}

TEST(PassC, TheSmallestNumericScoreWins) {
  struct Case {
    const char* name;
    // An absent optional means that no score is set, while a JSON null means a score that is
    // present but not a number. The two are treated differently.
    std::optional<ordered_json> street, city;
    ordered_json expected;
  };
  // A follower replaces the score just when both values are numbers and its own is smaller. A
  // missing score enters the comparison as 1.0, so 0.5 beats it, whereas a null head stays null
  // even against 0.5.
  const Case cases[] = {
      {"smaller follower", 0.9, 0.5, 0.5},
      {"smaller head", 0.4, 0.5, 0.4},
      {"missing counts as 1.0", std::nullopt, 0.5, 0.5},
      {"both missing", std::nullopt, std::nullopt, 1.0},
      {"null head is kept", nullptr, 0.5, nullptr},
      {"null follower never replaces", 0.7, nullptr, 0.7},
  };
  const auto pp = build(french_section());
  const std::string text = "12 rue Azur, Lyon";
  for (const auto& c : cases) {
    Entity street = entity_at_chars(text, "12 rue Azur", "ADDR_STREET");
    Entity city = entity_at_chars(text, "Lyon", "LOC_CITY");
    if (c.street) street.set_json("score", *entity::AttrValue::from_json(*c.street));
    if (c.city) city.set_json("score", *entity::AttrValue::from_json(*c.city));
    const auto es = run_pass(detail::pass_c, pp, text, {street, city});
    // An assertion that stops the test, because the next check reads position 0 as the joined
    // address.
    ASSERT_EQ(es.positions.size(), 1u) << c.name;
    EXPECT_EQ(es.at(0).attr("score")->to_json(), c.expected) << c.name;
  }
}

// Cutting a contact tail does not depend on a follower. The single finding loses " - 06 12 34 56
// 78" and, having joined nothing, keeps its street label.
TEST(PassC, ContactTailsAreCut) {
  const auto pp = build(french_section());
  const std::string text = "12 rue Azur - 06 12 34 56 78";
  const auto es = run_pass(detail::pass_c, pp, text, {entity_at_chars(text, text, "ADDR_STREET")});
  EXPECT_EQ(described(es), (Strings{"ADDR_STREET:12 rue Azur"}));
}

// The findings are given out of order on purpose. The result must be sorted by start, with the
// joined address in the place of its street.
TEST(PassC, PositionsComeOutInStartOrder) {
  const auto pp = build(french_section());
  const std::string text = "Durand, 12 rue Azur à Lyon, le 3 mai";
  const auto es =
      run_pass(detail::pass_c, pp, text,
               {entity_at_chars(text, "le 3 mai", "DATE"), entity_at_chars(text, "Lyon", "LOC_CITY"),
                entity_at_chars(text, "Durand", "PER"), entity_at_chars(text, "12 rue Azur", "ADDR_STREET")});
  EXPECT_EQ(described(es), (Strings{"PER:Durand", "ADDR_FULL:12 rue Azur à Lyon", "DATE:le 3 mai"}));
}

// ---------------------------------------------------------------------------------------------
// C2

struct C2Case {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, const char*>> others;  // findings besides the street "12 rue Azur"
  // Findings in the order in which the pass leaves them, each as label and text.
  Strings expected;
};

// Puts the street first in the list and the other findings behind it in the order of the row, so
// rows list their findings in text order.
void run_c2_cases(const std::vector<C2Case>& cases) {
  const auto pp = build(french_section());
  for (const auto& c : cases) {
    std::vector<Entity> in = {entity_at_chars(c.text, "12 rue Azur", "ADDR_STREET")};
    for (const auto& [value, label] : c.others) in.push_back(entity_at_chars(c.text, value, label));
    EXPECT_EQ(described(run_pass(detail::pass_c2, pp, c.text, in)), c.expected) << c.name;
  }
}

// C2 is looser than C about the words between street and city, so most rows show what still stops
// it.
TEST(PassC2, AStreetJoinsTheCityOfItsSentence) {
  // A LOC_CITY may follow after ordinary words, but a LOC needs a postcode before it: "75011
  // Paris" joins, "à Paris 75011" does not. Two findings may lie between and are kept after the
  // join, while a third prevents it. With another street in between, the city goes to the nearer
  // one, "rue Lys". Sentence ends, semicolons, line feeds and narrative phrases also block the
  // join.
  run_c2_cases({
      {"city further on",
       "Il loge 12 rue Azur dans le centre de Lyon.",
       {{"Lyon", "LOC_CITY"}},
       {"ADDR_FULL:12 rue Azur dans le centre de Lyon"}},
      {"narrative phrase",
       "12 rue Azur, qui est située à Lyon",
       {{"Lyon", "LOC_CITY"}},
       {"ADDR_STREET:12 rue Azur", "LOC_CITY:Lyon"}},
      {"sentence break",
       "12 rue Azur. Lyon",
       {{"Lyon", "LOC_CITY"}},
       {"ADDR_STREET:12 rue Azur", "LOC_CITY:Lyon"}},
      {"semicolon",
       "12 rue Azur; Lyon",
       {{"Lyon", "LOC_CITY"}},
       {"ADDR_STREET:12 rue Azur", "LOC_CITY:Lyon"}},
      {"line feed",
       "12 rue Azur\nLyon",
       {{"Lyon", "LOC_CITY"}},
       {"ADDR_STREET:12 rue Azur", "LOC_CITY:Lyon"}},
      {"street in between",
       "12 rue Azur et rue Lys, Lyon",
       {{"rue Lys", "ADDR_STREET"}, {"Lyon", "LOC_CITY"}},
       {"ADDR_STREET:12 rue Azur", "ADDR_FULL:rue Lys, Lyon"}},
      {"two findings between",
       "12 rue Azur chez Durand et Martin à Lyon",
       {{"Durand", "PER"}, {"Martin", "PER"}, {"Lyon", "LOC_CITY"}},
       {"ADDR_FULL:12 rue Azur chez Durand et Martin à Lyon", "PER:Durand", "PER:Martin"}},
      {"three findings between",
       "12 rue Azur chez Durand, Martin et Petit à Lyon",
       {{"Durand", "PER"}, {"Martin", "PER"}, {"Petit", "PER"}, {"Lyon", "LOC_CITY"}},
       {"ADDR_STREET:12 rue Azur", "PER:Durand", "PER:Martin", "PER:Petit", "LOC_CITY:Lyon"}},
      {"place with a postcode",
       "12 rue Azur 75011 Paris",
       {{"Paris", "LOC"}},
       {"ADDR_FULL:12 rue Azur 75011 Paris"}},
      {"place without a postcode",
       "12 rue Azur à Paris",
       {{"Paris", "LOC"}},
       {"ADDR_STREET:12 rue Azur", "LOC:Paris"}},
      {"postcode only after the place",
       "12 rue Azur à Paris 75011",
       {{"Paris", "LOC"}},
       {"ADDR_STREET:12 rue Azur", "LOC:Paris"}},
  });
}

TEST(PassC2, DistanceLimits) {
  // "12 rue Azur " has 12 characters, and with 84 letters and the 4 of "Lyon" the joined text is
  // exactly 100. The extra blank in the first row makes it 101, which is refused.
  run_c2_cases({
      // The joined text may hold 100 characters, no more.
      {"joined text too long",
       "12 rue Azur " + std::string(84, 'x') + " Lyon",
       {{"Lyon", "LOC_CITY"}},
       {"ADDR_STREET:12 rue Azur", "LOC_CITY:Lyon"}},
      {"joined text of 100",
       "12 rue Azur " + std::string(84, 'x') + "Lyon",
       {{"Lyon", "LOC_CITY"}},
       {"ADDR_FULL:12 rue Azur " + std::string(84, 'x') + "Lyon"}},
      // A city 120 characters or more after the street's end is out of reach.
      {"out of reach",
       "12 rue Azur" + std::string(120, ' ') + "Lyon",
       {{"Lyon", "LOC_CITY"}},
       {"ADDR_STREET:12 rue Azur", "LOC_CITY:Lyon"}},
  });
}

TEST(PassC2, ScoresAndANestedCity) {
  const auto pp = build(french_section());
  const std::string text = "12 rue Azur dans Lyon";
  // Missing scores count as 1.0 for the street and 0.9 for the city.
  auto es = run_pass(
      detail::pass_c2, pp, text,
      {entity_at_chars(text, "12 rue Azur", "ADDR_STREET"), entity_at_chars(text, "Lyon", "LOC_CITY")});
  // The smaller of the two defaults, 1.0 for the street and 0.9 for the city, gives 0.9. Pass C
  // differs here: there a missing follower counts as 1.0.
  EXPECT_EQ(es.at(0).attrs.dump(), R"({"source":"ADDR_POSTPROC_C2","score":0.9})");
  es = run_pass(detail::pass_c2, pp, text,
                {with_score(entity_at_chars(text, "12 rue Azur", "ADDR_STREET"), 0.6),
                 with_score(entity_at_chars(text, "Lyon", "LOC_CITY"), 0.7)});
  // With both scores present the smaller is used, here the street's 0.6 against 0.7.
  EXPECT_EQ(es.at(0).attr("score")->to_json(), 0.6);

  // The city lies inside the street, so joining must not move the end back to "Lyon". The span
  // stays, the label becomes ADDR_FULL and the separate city finding disappears.
  const std::string nested = "12 rue de Lyon Sud";
  es =
      run_pass(detail::pass_c2, pp, nested,
               {entity_at_chars(nested, nested, "ADDR_STREET"), entity_at_chars(nested, "Lyon", "LOC_CITY")});
  EXPECT_EQ(described(es), (Strings{"ADDR_FULL:12 rue de Lyon Sud"}));
}

}  // namespace
}  // namespace merovan_core::address
