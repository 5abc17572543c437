/*
 * Checks how a gazetteer is built from its JSON section, how a city name is looked up exactly or
 * approximately, and how names are reduced to comparison keys. The construction tests change one
 * part of a minimal valid section and compare the whole error text. The index tests build a
 * CityIndex directly from a short list of names, where a city is known by its position in that
 * list, and query it with decoded code points. match_normalized gives the bare answer, while
 * lookup gives the same answer and fills a bounded cache whose size is observed. The last tests
 * cover the two key forms, one that drops small words and one that keeps them.
 */
#include "merovan_core/gazetteer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gazetteer_fixtures.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::gazetteer {
namespace {

using merovan_core::testing::GazetteerTables;
using merovan_core::testing::make_gazetteer;
using merovan_core::testing::minimal_gazetteer_section;
using merovan_core::testing::read_gazetteer_section;
using nlohmann::ordered_json;

// Folds success and failure into one string, so that a single comparison covers both. A section
// that builds when it should be refused then shows "(built)" in the failure output instead of
// reading an error that does not exist.
std::string create_error(const ordered_json& section) {
  auto g = Gazetteer::create(read_gazetteer_section(section));
  return g ? std::string("(built)") : g.error().message();
}

// nlohmann turns a brace list of pairs that each start with a string into an object, so this is
// one detector object. Its entry list is empty because the tests using it depend on the name and
// the case flag alone.
ordered_json detector(const char* name, bool case_sensitive) {
  return {{"gazetteer", name}, {"entries", ordered_json::array()}, {"case_sensitive", case_sensitive}};
}

// The position of a name in the list is the city number the tests expect back in CityMatch. The
// first field is the key that is compared, so names must be given already normalised: lower case,
// no accents, single spaces.
std::vector<pack::CityRecord> cities(std::initializer_list<const char*> names) {
  std::vector<pack::CityRecord> out;
  for (const char* n : names) out.push_back({n, std::string("Ville ") + n, "LOC_CITY"});
  return out;
}

std::u32string u32(std::string_view s) {
  std::u32string out;
  // The loop has no increment because decode_at moves pos past the character it reads. Adding one
  // here would skip bytes in the middle of a character.
  for (size_t pos = 0; pos < s.size();) out.push_back(merovan_unicode::decode_at(s, pos));
  return out;
}

TEST(Gazetteer, BuildsFromTheMinimalSection) {
  auto g = Gazetteer::create(read_gazetteer_section(minimal_gazetteer_section()));
  ASSERT_TRUE(g) << g.error().message();
  // The sentence holds two real city names, so the empty result shows that the minimal section
  // brings no city of its own; the index size of 0 confirms it.
  EXPECT_TRUE(g->detect("Paris et Lyon").empty());
  EXPECT_EQ(g->city_index().size(), 0u);
}

TEST(Gazetteer, ConstructionFailures) {
  struct Case {
    const char* name;
    std::function<void(ordered_json&)> change;
    std::string error;
  };
  // Errors are compared in full, including the PCRE2 offset. The unclosed pattern "^(\p{Lu}" has
  // eight characters, so the missing parenthesis is reported at offset 8, its end, whereas the
  // variable-length lookbehind is reported at offset 0, where it opens. The class list is accepted
  // in one form, "A-Z" then "À-Ÿ": swapping, adding or dropping a class gives the same message.
  const Case cases[] = {
      {"case-sensitive detector, the first one named",
       [](ordered_json& s) {
         // Two detectors are case-sensitive and stand behind one that is not. The message must
         // name "prenoms", which shows that the scan goes past the valid detector and stops at the
         // first bad one.
         s["ahocorasick"] = {detector("a", false), detector("prenoms", true), detector("noms", true)};
       },
       "prenoms : détecteur sensible à la casse non pris en charge"},
      {"classes in the other order",
       [](ordered_json& s) {
         s["cities_candidate_first"] = {"À-Ÿ", "A-Z"};
       },
       "classe initiale des candidats villes inattendue"},
      {"a third class",
       [](ordered_json& s) {
         s["cities_candidate_first"] = {"A-Z", "À-Ÿ", "0-9"};
       },
       "classe initiale des candidats villes inattendue"},
      {"one class only", [](ordered_json& s) { s["cities_candidate_first"] = {"A-Z"}; },
       "classe initiale des candidats villes inattendue"},
      {"end pattern that compiles nowhere", [](ordered_json& s) { s["cities_candidate_dfa"] = "^(\\p{Lu}"; },
       "^(\\p{Lu} : PCRE2: error compiling pattern at offset 8: missing closing parenthesis"},
      {"end pattern needing backtracking",
       [](ordered_json& s) { s["cities_candidate_dfa"] = "^\\p{Lu}(?!x)"; },
       "^\\p{Lu}(?!x) : le motif de fin des candidats villes demande le moteur à retour arrière (références "
       "arrière, assertions avant ou arrière), refusé ici"},
      {"candidate pattern that does not compile",
       [](ordered_json& s) { s["cities_candidate_pattern"] = "(?<=a+)b"; },
       "(?<=a+)b : PCRE2: error compiling pattern at offset 0: lookbehind assertion is not fixed length"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new minimal section, so that the change of one case cannot cause the
    // error expected from the next.
    auto s = minimal_gazetteer_section();
    c.change(s);
    EXPECT_EQ(create_error(s), c.error) << c.name;
  }
  // The case-sensitivity check comes first, whatever else is wrong.
  auto s = minimal_gazetteer_section();
  s["cities_candidate_first"] = ordered_json::array();
  s["ahocorasick"] = ordered_json::array({detector("vide", true)});
  EXPECT_EQ(create_error(s), "vide : détecteur sensible à la casse non pris en charge");
}

TEST(Gazetteer, AnyAnchoredPatternIsAccepted) {
  auto s = minimal_gazetteer_section();
  // The parentheses are left open on purpose. Construction succeeds all the same, which shows that
  // this pattern is not compiled at this stage, unlike the end pattern and the candidate pattern,
  // whose compile errors are reported.
  s["cities_candidate_anchored"] = "((( n'importe quoi";
  EXPECT_EQ(create_error(s), "(built)");
}

TEST(Gazetteer, KeepsTheDepartements) {
  // "loire" is given twice and the count is 2, so duplicates are merged.
  Gazetteer g = make_gazetteer({.departements = {"loire", "côte d'or", "loire"}});
  EXPECT_EQ(g.departements().size(), 2u);
  EXPECT_TRUE(g.is_departement("côte d'or"));
  EXPECT_FALSE(g.is_departement("Loire"));  // compared as written
}

TEST(Trigrams, KeysOfShortAndLongNames) {
  auto key = [](char32_t a, char32_t b, char32_t c) {
    // Three code points are packed at 21 bits each: the first in bits 42 to 62, the second in 21
    // to 41, the third in 0 to 20. The largest code point, U+10FFFF, fits in 21 bits, so the
    // fields cannot overlap and bit 63 stays free.
    return (uint64_t{a} << 42) | (uint64_t{b} << 21) | uint64_t{c};
  };
  // Bit 63 marks names of fewer than three characters, which yield one key: the last three
  // characters of the name framed by '^' and '$', with 0 in front when there are only two. The
  // flag keeps "ab" apart from a longer name such as "cab", whose last trigram is also a, b, '$'.
  constexpr uint64_t kShort = uint64_t{1} << 63;
  EXPECT_EQ(trigrams(u32("")), (std::vector<uint64_t>{kShort | key(0, '^', '$')}));
  EXPECT_EQ(trigrams(u32("é")), (std::vector<uint64_t>{kShort | key('^', U'é', '$')}));
  EXPECT_EQ(trigrams(u32("ab")), (std::vector<uint64_t>{kShort | key('a', 'b', '$')}));
  std::vector<uint64_t> abc = {key('^', 'a', 'b'), key('a', 'b', 'c'), key('b', 'c', '$')};
  // trigrams returns its keys in ascending order, so the expected list is sorted too. The order
  // then follows the character codes and need not be worked out by hand.
  std::sort(abc.begin(), abc.end());
  EXPECT_EQ(trigrams(u32("abc")), abc);
  // Framed as "^aaaa$" the name has four windows, but "aaa" occurs twice and is kept once. Sorting
  // matters here, because '$' has a lower code than 'a' and puts the last window before the middle
  // one.
  std::vector<uint64_t> aaaa = {key('^', 'a', 'a'), key('a', 'a', 'a'), key('a', 'a', '$')};
  std::sort(aaaa.begin(), aaaa.end());
  EXPECT_EQ(trigrams(u32("aaaa")), aaaa);
  // Code points above U+FFFF keep their own 21 bits.
  EXPECT_EQ(trigrams(u32("𝔸𝔸𝔸")).size(), 3u);
  // A clear top bit shows both that a three-character name is not flagged as short and that a
  // large code point has not spilled out of its field.
  EXPECT_EQ(trigrams(u32("𝔸𝔸𝔸"))[0] >> 63, 0u);
}

TEST(CityIndex, ExactAndApproximateLookups) {
  const CityIndex index(cities({"pau", "vanne", "marseille", "toulouse", "aix en provence", "montpellier"}));
  struct Case {
    const char* key;
    std::optional<uint32_t> city;
    double ratio;
  };
  // The ratio is the number of edits divided by the length of the longer string: "toulousse" has 9
  // characters against 8, so it scores 1/9, and "montpelliers" scores 1/12. One edit is accepted
  // at 1/9 and refused at 1/8, so the limit lies between these two. Short names such as "pau" can
  // therefore only be found exactly.
  const Case cases[] = {
      {"pau", 0, 0},  // exact, whatever the length
      {"vanne", 1, 0},
      {"vanno", std::nullopt, 0},  // 5 characters, one edit: 0.2
      {"marseile", 2, 1.0 / 9},    // one deletion from 9 characters
      {"marzeille", 2, 1.0 / 9},   // one substitution at 9 characters
      {"toulousse", 3, 1.0 / 9},
      {"toulouze", std::nullopt, 0},  // one edit at 8 characters: 0.125
      {"aix en provance", 4, 1.0 / 15},
      {"montpelier", 5, 1.0 / 11},
      {"montpelliers", 5, 1.0 / 12},
      {"lyon", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto m = index.match_normalized(u32(c.key));
    if (!c.city) {
      EXPECT_EQ(m, std::nullopt) << c.key;
      continue;
    }
    // ASSERT rather than EXPECT, because the next lines dereference the match.
    ASSERT_TRUE(m) << c.key;
    EXPECT_EQ(m->city, *c.city) << c.key;
    EXPECT_DOUBLE_EQ(m->ratio, c.ratio) << c.key;
  }
}

// Narrows the limit from both sides: 2/17, about 0.118, is accepted and 2/16, 0.125, is refused.
// Swapping two neighbouring letters costs two edits, so "jaen" for "jean" uses up all that a
// 17-character name allows, and dropping one more letter makes three edits and a refusal.
TEST(CityIndex, TwoEditsNeedSeventeenCharacters) {
  const CityIndex index(cities({"saint martin d heres", "saint jean de luz", "port saint louis"}));
  EXPECT_TRUE(index.match_normalized(u32("saint martin d hers")));  // 1 edit, 20 characters
  EXPECT_TRUE(index.match_normalized(u32("saint martan d hers")));  // 2 edits, 20 characters: 0.1
  EXPECT_TRUE(index.match_normalized(u32("saint jaen de luz")));    // 2 edits, 17 characters: 0.118
  EXPECT_FALSE(index.match_normalized(u32("prot saint louis")));    // 2 edits, 16 characters: 0.125
  EXPECT_FALSE(index.match_normalized(u32("sant jaen de luz")));    // 3 edits
}

TEST(CityIndex, EqualRatiosGoToTheLowerNameNotTheEarlierCity) {
  // The key differs from both names in its last letter alone, so both score 1/10. "abcdefghiy"
  // sorts before "abcdefghiz" although it comes second in the list, hence city 1.
  const CityIndex index(cities({"abcdefghiz", "abcdefghiy"}));
  const auto m = index.match_normalized(u32("abcdefghix"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->city, 1u);
  EXPECT_DOUBLE_EQ(m->ratio, 0.1);
}

TEST(CityIndex, OnlyTheFifteenMostSimilarNamesAreCompared) {
  // Names sharing every inner trigram of the key but four characters longer are more similar and
  // skipped for their length; fifteen of them push the close name out of the comparison.
  auto with_long_names = [](size_t count) {
    // The close name puts a 'z' in place of the 'f' of the key, a ratio of 0.1 that would be
    // accepted if it were compared. It shares 7 of the key's 10 trigrams, the three around the
    // changed letter being lost.
    std::vector<pack::CityRecord> list = {{"abcdezghij", "Close", "LOC_CITY"}};
    for (size_t i = 0; i < count; ++i) {
      // Each long name shares 9 of the key's 10 trigrams, missing the final "ij$", and so ranks
      // above the close name. The changing last letter keeps the names distinct.
      list.push_back({std::string("abcdefghijxxx") + static_cast<char>('a' + i), "Long", "LOC_CITY"});
    }
    return list;
  };
  const std::u32string key = u32("abcdefghij");
  // With fourteen long names the close one is the fifteenth and still compared; with fifteen it
  // becomes the sixteenth and is left out, although nothing else matches.
  const CityIndex fourteen(with_long_names(14));
  ASSERT_TRUE(fourteen.match_normalized(key));
  EXPECT_EQ(fourteen.match_normalized(key)->city, 0u);
  const CityIndex fifteen(with_long_names(15));
  EXPECT_FALSE(fifteen.match_normalized(key));
}

TEST(CityIndex, CountsSharedKeysOfVeryLongNamesExactly) {
  // More distinct trigram keys than a 16-bit counter holds.
  std::string name;
  // The range runs across the 2,048 surrogate values. The 67,952 other characters give more than
  // 65,535 distinct keys by themselves, so the test holds however the surrogates are encoded.
  for (char32_t c = 0x4E00; c < 0x4E00 + 70'000; ++c) merovan_unicode::append_utf8(c, name);
  const CityIndex index(std::vector<pack::CityRecord>{{name, "Longue", "LOC_CITY"}});
  EXPECT_EQ(index.match_normalized(u32(name)), (CityMatch{0, 0}));
}

TEST(CityIndex, TheCacheKeepsEveryOutcomeAndEmptiesWhenFull) {
  const CityIndex index(cities({"bordeaux"}));
  EXPECT_EQ(index.lookup(u32("bordeaux")), (CityMatch{0, 0}));
  EXPECT_EQ(index.lookup(u32("nulle part")), std::nullopt);
  // One hit and one miss make two entries: a failed search is remembered as well. Asking again for
  // a known key, as below, adds nothing.
  EXPECT_EQ(index.cache_size(), 2u);
  EXPECT_EQ(index.lookup(u32("bordeaux")), (CityMatch{0, 0}));
  EXPECT_EQ(index.cache_size(), 2u);
  // Starts from the two entries already stored and adds keys that all differ, so the cache ends
  // exactly full without having been emptied on the way.
  for (size_t i = index.cache_size(); i < kCityCacheCapacity; ++i)
    index.lookup(u32("clé " + std::to_string(i)));
  EXPECT_EQ(index.cache_size(), kCityCacheCapacity);
  // The 65,537th distinct key empties the cache and is stored alone.
  EXPECT_EQ(index.lookup(u32("bordeau")), std::nullopt);
  // "bordeau" is one edit from an 8-character name, 0.125, hence no match; it is stored all the
  // same. The following lookup shows that a key lost in the emptying is computed again with the
  // same result.
  EXPECT_EQ(index.cache_size(), 1u);
  EXPECT_EQ(index.lookup(u32("bordeaux")), (CityMatch{0, 0}));
  EXPECT_EQ(index.cache_size(), 2u);
}

TEST(CityIndex, ConcurrentLookupsAgree) {
  const CityIndex index(cities({"marseille", "toulouse", "montpellier"}));
  const std::vector<std::string> keys = {"marseile", "toulouse", "montpelier", "paris", "marzeille"};
  std::vector<std::optional<CityMatch>> expected;
  // The reference answers are computed on one thread before the others start. The keys mix exact,
  // approximate and absent names, so that threads race on storing both matches and misses.
  for (const auto& k : keys) expected.push_back(index.match_normalized(u32(k)));
  std::vector<std::jthread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        for (size_t i = 0; i < keys.size(); ++i) {
          if (index.lookup(u32(keys[i])) != expected[i]) ++mismatches;
        }
      }
    });
  }
  // Destroying a jthread joins it, so the count is read after the last increment. It also has to
  // happen here: the counter is declared after the vector and would otherwise be destroyed first,
  // while threads could still use it.
  threads.clear();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Gazetteer, IsCityReducesTheName) {
  Gazetteer g = make_gazetteer({.cities_normalized = {{"etienne", {"Saint-Étienne", "42000"}},
                                                      {"mans", {"Le Mans", "72000"}},
                                                      {"hayroses", {"L'Haÿ-les-Roses", "94240"}},
                                                      {"aixprovence", {"Aix-en-Provence", "13090"}}}});
  // Articles, link words and "saint" or "st" are dropped and the remaining words are joined, so
  // "Aix-en-Provence" gives "aixprovence" and "Mans (Le)" gives "mans" whatever the word order.
  // "Lemans" is a single word, so its first syllable is not taken for an article, and "Saint"
  // alone has nothing left that could match.
  const std::pair<const char*, bool> cases[] = {
      {"Saint-Étienne", true},
      {"SAINT ÉTIENNE", true},
      {"st etienne", true},
      {"Le Mans", true},
      {"le  mans", true},
      {"L'Haÿ-les-Roses", true},
      {"Aix-en-Provence", true},
      {"Aix en Provence", true},
      {"Aix/Provence", true},
      {"Mans (Le)", true},
      {"Étienne", true},
      {"Saint", false},
      {"", false},
      {"Lemans", false},
      {"Paris", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(g.is_city(name), expected) << name;
  EXPECT_EQ(city_test_key("Saint-Étienne"), "etienne");
  EXPECT_EQ(city_test_key("Le Mans"), "mans");
}

TEST(Gazetteer, IsCityWithAnEmptyTableIsAlwaysFalse) {
  // The name is present in the index table but not in the normalised table, which shows that
  // is_city relies on the second alone.
  Gazetteer g = make_gazetteer({.cities = cities({"paris"})});
  EXPECT_FALSE(g.is_city("Paris"));
  EXPECT_FALSE(g.is_city(""));
}

TEST(Gazetteer, LookupKeys) {
  // Case and accents go, and each run of spaces, no-break spaces, hyphens and apostrophes becomes
  // one space, trimmed at the ends. Unlike the key of is_city, small words stay. "œ" stays as
  // well, being a letter of its own and not a letter with an accent, and a text made of separators
  // gives an empty key.
  const std::pair<const char*, const char*> cases[] = {
      {"Saint-Étienne", "saint etienne"},
      {"  L'Haÿ-les-Roses ", "l hay les roses"},
      {"Aix-en-Provence", "aix en provence"},
      {"Boulogne  sur\u00A0Mer", "boulogne sur mer"},
      {"ÇA--Œ", "ca œ"},
      {"'-'", ""},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(lookup_key(text), u32(key)) << text;
}

}  // namespace
}  // namespace merovan_core::gazetteer
