// Gazetteer::detect over small sections built for each behaviour, and over the shipped pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gazetteer_fixtures.hpp"
#include "merovan_core/gazetteer.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::gazetteer {
namespace {

using merovan_core::testing::make_gazetteer;
using merovan_core::testing::make_gazetteer_from;
using merovan_core::testing::minimal_gazetteer_section;
using nlohmann::ordered_json;

// A UTF-8 continuation byte has 10 as its top two bits, so masking with 0xC0 gives 0x80. In "é"
// (C3 A9), offset 0 is a boundary and offset 1 is not. The end of the text counts as one; anything
// past it does not.
bool on_boundary(std::string_view text, size_t offset) {
  return offset == text.size() ||
         (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

// Every finding covers whole characters of the text and its text is exactly its slice.
std::vector<Entity> detect_checked(const Gazetteer& g, std::string_view text) {
  // Uses EXPECT throughout because the ASSERT macros cannot be used in a function that returns a
  // value. A failed check therefore does not stop the loop.
  std::vector<Entity> found = g.detect(text);
  for (const Entity& e : found) {
    EXPECT_LE(e.start, e.end) << e.text;
    EXPECT_LE(e.end, text.size()) << e.text;
    EXPECT_TRUE(on_boundary(text, e.start) && on_boundary(text, e.end)) << e.text << " in " << text;
    // Needed because the checks above carry on after a failure: substr would throw if start lay
    // beyond the text.
    if (e.end <= text.size() && e.start <= e.end) {
      EXPECT_EQ(e.text, text.substr(e.start, e.end - e.start)) << "in " << text;
    }
    EXPECT_TRUE(e.sub_label.has_value()) << e.text;
  }
  return found;
}

// "text/label/sub_label/source" of each finding, for compact expectations.
std::vector<std::string> summary(const std::vector<Entity>& found) {
  std::vector<std::string> out;
  for (const Entity& e : found) {
    // A missing sub-label shows as "-", so it stays visible in a failed comparison.
    out.push_back(e.text + "/" + e.label + "/" + e.sub_label.value_or("-") + "/" +
                  std::string(e.attr_str("source")));
  }
  return out;
}

using Lines = std::vector<std::string>;

// Builds one detector in the section's JSON form. Each entry has three parts, with the middle one
// left empty and the label last.
ordered_json keyword_detector(const char* name,
                              std::initializer_list<std::pair<const char*, const char*>> entries) {
  ordered_json list = ordered_json::array();
  for (const auto& [text, label] : entries) list.push_back({text, "", label});
  // The braces become a JSON object because each member is a pair headed by a string; the
  // three-part entries above stay arrays for the same reason.
  return {{"gazetteer", name}, {"entries", list}, {"case_sensitive", false}};
}

ordered_json list_gazetteer(const char* name, const ordered_json& entries) {
  return {{"gazetteer", name}, {"entries", entries}};
}

// Starts from the minimal section and replaces only its keyword detectors, in the order given,
// which is also the order their findings come out in.
Gazetteer with_keywords(std::initializer_list<ordered_json> detectors) {
  auto s = minimal_gazetteer_section();
  s["ahocorasick"] = ordered_json::array();
  for (const auto& d : detectors) s["ahocorasick"].push_back(d);
  return make_gazetteer_from(s);
}

// Puts the entries in a single list named "listes". An entry reads text, sub-label, label, so the
// label is last here too. The boundaries are the characters that block a match when they touch it.
Gazetteer with_lists(const ordered_json& entries, std::vector<std::string> boundaries) {
  auto s = minimal_gazetteer_section();
  s["regex"] = ordered_json::array({list_gazetteer("listes", entries)});
  s["regex_boundary_folded"] = boundaries;
  return make_gazetteer_from(s);
}

TEST(GazetteerDetect, EmptyTextYieldsNothing) {
  Gazetteer g = with_keywords({keyword_detector("v", {{"paris", "LOC_CITY"}})});
  EXPECT_TRUE(g.detect("").empty());
}

// The neighbours decide: a letter, a digit or a hyphen beside the keyword refuses it, while an
// apostrophe, a comma or a full stop does not. The finding keeps the capitals of the text even
// though the match is made on its lower-cased form.
TEST(GazetteerDetect, KeywordsMatchTheLowerCasedTextAsWholeWords) {
  Gazetteer g = with_keywords({keyword_detector("villes", {{"paris", "LOC_CITY"}, {"Lyon", "LOC_CITY"}})});
  const std::pair<const char*, Lines> cases[] = {
      {"Paris, 12e", {"Paris/LOC_CITY/LOC_CITY/AHOCORASICK"}},
      {"à PARIS.", {"PARIS/LOC_CITY/LOC_CITY/AHOCORASICK"}},
      {"Paris-Plage", {}},
      {"Parisien", {}},
      {"12Paris", {}},
      {"ex-paris", {}},
      {"l'paris", {"paris/LOC_CITY/LOC_CITY/AHOCORASICK"}},
      {"Lyon", {}},  // a keyword written with a capital never matches
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(summary(detect_checked(g, text)), expected) << text;
  const auto found = g.detect("Paris");
  ASSERT_EQ(found.size(), 1u);
  // The dump fixes the order of the attributes as well as their values.
  EXPECT_EQ(found[0].attrs.dump(), R"({"source":"AHOCORASICK","gazetteer":"villes","score":1.0})");
}

// The entity label is derived from the entry's label, which itself becomes the sub-label:
// PER_PRENOM gives PER, and PATHOLOGIE and PATHOL_X both give PATHOLOGY. KEYWORD and a bare ORG
// give no entity, so two of the three "marie" entries leave no trace.
TEST(GazetteerDetect, KeywordEntityLabelsAndOrder) {
  Gazetteer g = with_keywords({
      keyword_detector("a",
                       {{"mentale", "PATHOLOGIE"}, {"anorexie mentale", "PATHOLOGY"}, {"marie", "KEYWORD"}}),
      keyword_detector("b", {{"anorexie mentale", "PATHOL_X"}, {"marie", "PER_PRENOM"}, {"marie", "ORG"}}),
  });
  // Findings are grouped by detector, "a" before "b", and not merged when both cover the same
  // words. Within "a", the two matches end at the same place and the longer comes first.
  EXPECT_EQ(
      summary(detect_checked(g, "Marie : anorexie mentale")),
      (Lines{"anorexie mentale/PATHOLOGY/PATHOLOGY/AHOCORASICK", "mentale/PATHOLOGY/PATHOLOGIE/AHOCORASICK",
             "Marie/PER/PER_PRENOM/AHOCORASICK", "anorexie mentale/PATHOLOGY/PATHOL_X/AHOCORASICK"}));
}

TEST(GazetteerDetect, KeywordsOnLowerCaseExpansions) {
  // U+0130 lowers to "i" + U+0307: a match must take both or neither.
  Gazetteer g = with_keywords(
      {keyword_detector("k", {{"i", "PER"}, {"\u0307stanbul", "LOC_X"}, {"i\u0307stanbul", "LOC_CITY"}})});
  // Both shorter entries would cut the capital in two, since each takes only one half of its
  // lower-cased pair. Only the entry holding both halves can be mapped back to whole characters.
  EXPECT_EQ(summary(detect_checked(g, "\u0130stanbul")),
            (Lines{"\u0130stanbul/LOC_CITY/LOC_CITY/AHOCORASICK"}));
  // The "i" of the pair is no match of "i"; the plain "i" is.
  const auto found = detect_checked(g, "\u0130 i");
  EXPECT_EQ(summary(found), (Lines{"i/PER/PER/AHOCORASICK"}));
  ASSERT_EQ(found.size(), 1u);
  // Offsets refer to the original text, where the dotted capital takes two bytes and the blank
  // one. In the lower-cased text the pair takes three bytes, so the same "i" would be at 4.
  EXPECT_EQ(found[0].start, 3u);
}

// City entries give the normalised form, the official name and the sub-label. The entity label is
// LOC_CITY even when the sub-label is LOC_CITY_GRANDE. Unlike keywords, a city may follow a
// hyphen, as in "ex-Marseille", but not a letter, a digit or an underscore.
TEST(GazetteerDetect, CitiesExactAndApproximate) {
  Gazetteer g = make_gazetteer({.cities = {{"saint etienne", "Saint-Étienne", "LOC_CITY"},
                                           {"marseille", "Marseille", "LOC_CITY_GRANDE"},
                                           {"pau", "Pau", "LOC_CITY"},
                                           {"boulogne sur mer", "Boulogne-sur-Mer", "LOC_CITY"}}});
  const std::pair<const char*, Lines> cases[] = {
      {"Né à Saint-Étienne le 3 mai.", {"Saint-Étienne/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED"}},
      {"à SAINT-ETIENNE", {"SAINT-ETIENNE/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED"}},
      {"à Marseile, puis", {"Marseile/LOC_CITY/LOC_CITY_GRANDE/GAZETTEER_FUZZY"}},
      {"de Pau", {}},  // the gate form has three characters
      {"de Boulogne sur Mer!", {"Boulogne sur Mer/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED"}},
      {"xMarseille 2Marseille _Marseille", {}},
      {"ex-Marseille l'Marseille",
       {"Marseille/LOC_CITY/LOC_CITY_GRANDE/GAZETTEER_NORMALIZED",
        "Marseille/LOC_CITY/LOC_CITY_GRANDE/GAZETTEER_NORMALIZED"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(summary(detect_checked(g, text)), expected) << text;

  // The official name comes from the entry, not the text; the misspelt "Marseile" below shows the
  // difference, with a lower score and another source.
  const auto exact = g.detect("Saint-Étienne");
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(
      exact[0].attrs.dump(),
      R"({"source":"GAZETTEER_NORMALIZED","gazetteer":"gazetteer_cities","score":1.0,"official_name":"Saint-Étienne"})");
  const auto fuzzy = g.detect("Marseile");
  ASSERT_EQ(fuzzy.size(), 1u);
  EXPECT_EQ(
      fuzzy[0].attrs.dump(),
      R"({"source":"GAZETTEER_FUZZY","gazetteer":"gazetteer_cities","score":0.9,"official_name":"Marseille"})");
}

TEST(GazetteerDetect, CandidatesStartAfterTheLastOneAndNeverOverlap) {
  Gazetteer g = make_gazetteer({.cities = {{"saint martin d heres", "Saint-Martin-d'Hères", "LOC_CITY"},
                                           {"martin", "Martin", "LOC_CITY"},
                                           {"heres", "Hères", "LOC_CITY"}}});
  // "Martin" and "Hères" start candidates of their own only outside the longer candidate.
  EXPECT_EQ(summary(detect_checked(g, "Saint-Martin-d'Hères, Martin et Hères")),
            (Lines{"Saint-Martin-d'Hères/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED",
                   "Martin/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED",
                   "Hères/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED"}));
  // A capital after a digit starts nothing; a later capital of the same run, after a blank, does.
  EXPECT_EQ(summary(detect_checked(g, "9Saint Martin")),
            (Lines{"Martin/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED"}));
}

TEST(GazetteerDetect, ACandidateEndingInAWideContextCharacterStopsAtTheRun) {
  // An end pattern that takes in the character after the run ('!' stands for it).
  auto s = minimal_gazetteer_section();
  // Replaces the fixture's end pattern. It is anchored, and takes one capital, then letters, then
  // possibly the '!'.
  s["cities_candidate_dfa"] = R"(^\p{Lu}\p{L}*!?)";
  s["cities"] = {{"lyon", "Lyon", "LOC_CITY"}};
  Gazetteer g = make_gazetteer_from(s);
  // The euro sign takes three bytes in UTF-8 and the guillemet below two. A finding that ran one
  // byte into either would fail the boundary checks in detect_checked.
  EXPECT_EQ(summary(detect_checked(g, "Lyon€")), (Lines{"Lyon/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED"}));
  EXPECT_EQ(summary(detect_checked(g, "Lyon«x")), (Lines{"Lyon/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED"}));
  // A one-byte character is a whole character: the candidate keeps it, and "lyon," is no city.
  EXPECT_EQ(summary(detect_checked(g, "Lyon,")), Lines{});
  // With nothing after the word, there is no context character to take in.
  EXPECT_EQ(summary(detect_checked(g, "Lyon")), (Lines{"Lyon/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED"}));
}

TEST(GazetteerDetect, CityLookupsFillTheCacheOnce) {
  Gazetteer g = make_gazetteer({.cities = {{"marseille", "Marseille", "LOC_CITY"}}});
  g.detect("Marseille, Toulouse et Marseille. Pau");
  // The text has four capitalised names but two cache entries: the second "Marseille" reuses the
  // first, and "Toulouse" is kept although it is no city.
  EXPECT_EQ(g.city_index().cache_size(), 2u);  // "Pau" never reaches the lookup
  EXPECT_EQ(g.detect("Toulouse").size(), 0u);
  // The cache outlives a call: the repeated miss on "Toulouse" adds nothing.
  EXPECT_EQ(g.city_index().cache_size(), 2u);
}

TEST(GazetteerDetect, ListEntriesAndTheirNeighbours) {
  // The empty boundary string must do no harm: "a CP b" still matches. Digits block without being
  // listed.
  Gazetteer g = with_lists(ordered_json::parse(R"([["cp", "LOC_X", "LOC"]])"), {"-", "", "ab"});
  const std::pair<const char*, Lines> cases[] = {
      {"-CP", {}},
      {"a CP b", {"CP/LOC/LOC_X/GAZETTEER"}},
      {"xCPx", {"CP/LOC/LOC_X/GAZETTEER"}},  // a letter blocks only when it is a boundary character
      {"aCP", {}},
      {"bCP", {"CP/LOC/LOC_X/GAZETTEER"}},  // only the first character of "ab" counts
      {"ACP", {}},                          // folded before the test
      {"1CP", {}},
      {"CP٣", {}},  // any decimal digit
      {"Cp", {"Cp/LOC/LOC_X/GAZETTEER"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(summary(detect_checked(g, text)), expected) << text;
  const auto found = g.detect("CP");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].attrs.dump(), R"({"source":"GAZETTEER","gazetteer":"listes","score":1.0})");
}

// List entries are folded as well as the text, so the capitals in "Grand Est" do not prevent a
// match as they do for keywords. The findings come in entry order, which here is also text order.
TEST(GazetteerDetect, ListEntriesKeepTheTextAsWritten) {
  Gazetteer g = with_lists(
      ordered_json::parse(R"([["Grand Est", "LOC_REGION", "LOC"], ["île-de-france", "LOC_REGION", "LOC"]])"),
      {"-"});
  EXPECT_EQ(summary(detect_checked(g, "en GRAND EST et en Île-de-France")),
            (Lines{"GRAND EST/LOC/LOC_REGION/GAZETTEER", "Île-de-France/LOC/LOC_REGION/GAZETTEER"}));
}

// Both entries are one character long and both occur in the text; only the sub-label ending in _CP
// lets "y" through.
TEST(GazetteerDetect, OneCharacterEntriesNeedAPostcodeSubLabel) {
  Gazetteer g = with_lists(ordered_json::parse(R"([["x", "LOC_X", "LOC"], ["y", "ZONE_CP", "LOC"]])"), {});
  EXPECT_EQ(summary(detect_checked(g, "x y")), (Lines{"y/LOC/ZONE_CP/GAZETTEER"}));
}

// The entry matches from 2 to 9 with its blanks. The finding is narrowed to 3 to 8, so the
// neighbouring blanks stay outside it.
TEST(GazetteerDetect, AListEntryWithBlanksAtItsEndsCoversOnlyItsText) {
  Gazetteer g = with_lists(ordered_json::parse(R"([[" corse ", "LOC_REGION", "LOC"]])"), {});
  const std::string text = "la Corse du sud";
  const auto found = detect_checked(g, text);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "Corse");
  EXPECT_EQ(found[0].start, 3u);
  EXPECT_EQ(found[0].end, 8u);
}

TEST(GazetteerDetect, OverlapsWithinOneEntryAndAcrossEntries) {
  Gazetteer g = with_lists(ordered_json::parse(R"([["aa", "A_X", "LOC"], ["aaa", "B_X", "LOC"]])"), {"-"});
  EXPECT_EQ(summary(detect_checked(g, "aaa")), (Lines{"aa/LOC/A_X/GAZETTEER", "aaa/LOC/B_X/GAZETTEER"}));
  // Within an entry, a hit that overlaps the last one kept is dropped: "aa" is kept at 0 and 2 but
  // not at 1, and "aaa" at 0 but not at 1. Across entries nothing is dropped, so both lengths are
  // reported.
  EXPECT_EQ(summary(detect_checked(g, "aaaa")),
            (Lines{"aa/LOC/A_X/GAZETTEER", "aa/LOC/A_X/GAZETTEER", "aaa/LOC/B_X/GAZETTEER"}));
  const auto four = g.detect("aaaa");
  EXPECT_EQ(four[1].start, 2u);
}

TEST(GazetteerDetect, OnlyARetainedHitBlocksTheNextOverlappingOne) {
  // "-aa": the hit at 1 fails the neighbour test and does not block the hit at 2.
  Gazetteer g = with_lists(ordered_json::parse(R"([["aa", "A_X", "LOC"]])"), {"-"});
  const auto found = detect_checked(g, "-aaa");
  ASSERT_EQ(found.size(), 1u);
  // The two possible hits cover 1 to 3 and 2 to 4. If the refused one had counted as the last hit,
  // the second would overlap it and nothing would be found.
  EXPECT_EQ(found[0].start, 2u);
}

TEST(GazetteerDetect, FamiliesComeOutKeywordsThenCitiesThenLists) {
  auto s = minimal_gazetteer_section();
  s["ahocorasick"] = ordered_json::array({keyword_detector("k", {{"asthme", "PATHOLOGY"}})});
  s["regex"] = ordered_json::array({list_gazetteer("r", ordered_json::parse(R"([["bretagne", "LOC_REGION", "LOC"]])"))});
  s["cities"] = {{"rennes", "Rennes", "LOC_CITY"}};
  Gazetteer g = make_gazetteer_from(s);
  // The text names them in the reverse order, so this shows that detect does not sort its findings
  // by position.
  EXPECT_EQ(summary(detect_checked(g, "Bretagne : Rennes, asthme")),
            (Lines{"asthme/PATHOLOGY/PATHOLOGY/AHOCORASICK", "Rennes/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED",
                   "Bretagne/LOC/LOC_REGION/GAZETTEER"}));
}

// The shipped French pack: its section builds, and ordinary prose gives the findings it is meant to.
TEST(GazetteerDetect, TheShippedPackFindsFrenchPlacesAndNames) {
  const std::filesystem::path path = VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json";
  // Only an absent pack skips the test; one that is present but fails to load or build is a
  // failure.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no pack at " << path;
  auto pack = pack::Pack::load(path);
  ASSERT_TRUE(pack) << pack.error().message();
  auto g = Gazetteer::create(pack->gazetteer);
  ASSERT_TRUE(g) << g.error().message();
  const std::string text =
      "Madame Martin, née à Saint-Étienne, vit à Boulogne-sur-Mer (Pas-de-Calais) depuis 2019. "
      "Elle souffre d'asthme. Sa fille Camille est scolarisée à Montpelier, en Occitanie.";
  const auto found = detect_checked(*g, text);
  const Lines lines = summary(found);
  // Looks for each expected line instead of comparing the whole list, because the pack may yield
  // further findings in this text. "Montpelier" is spelt with one "l" so that it needs the
  // approximate lookup.
  for (const char* expected :
       {"Saint-Étienne/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED",
        "Boulogne-sur-Mer/LOC_CITY/LOC_CITY/GAZETTEER_NORMALIZED",
        "Montpelier/LOC_CITY/LOC_CITY/GAZETTEER_FUZZY", "asthme/PATHOLOGY/PATHOLOGY/AHOCORASICK",
        "Occitanie/LOC/LOC_REGION/GAZETTEER"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
  // The lookup takes names as written, with accents, hyphens or blanks. The capitalised "Madame"
  // checks that a capital alone does not make a city.
  EXPECT_TRUE(g->is_city("Saint-Étienne"));
  EXPECT_TRUE(g->is_city("Le Mans"));
  EXPECT_FALSE(g->is_city("Madame"));
}

}  // namespace
}  // namespace merovan_core::gazetteer
