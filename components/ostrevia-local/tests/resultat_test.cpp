/*
 * Checks the three steps behind a result: locating placeholders with `segments`, converting
 * findings with `entites`, and writing the record with `json`. The first two take UTF-8 text and
 * must give UTF-16 offsets, so their cases mix characters of one, two, three and four bytes. The
 * JSON tests compare against literal strings first, then against the JSON library's dump for
 * awkward bytes and for long lists. `entite` builds the findings for the offset and attribute
 * tests.
 */
#include "ostrevia_local/resultat.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "merovan_core/entity.hpp"

namespace ostrevia_local::resultat {
namespace {

using Table = std::vector<std::pair<std::string, std::string>>;

// Each case gives a text, a table of original and placeholder pairs, and the half-open ranges
// expected. Only the placeholder side of a pair is searched for; the originals don't occur in
// these texts as matches to report.
TEST(Segments, EveryOccurrenceInTextOrderWithoutOverlap) {
  struct Cas {
    std::string nom;
    std::string texte;
    Table table;
    std::vector<Segment> attendus;
  };
  // In the dropped-occurrence case, "<A_1>" holds 0 to 5 and "1>_1>" would start at 3, so the
  // earlier one wins although both are five units long. In the UTF-16 case, é, a space, two emoji
  // units and a space put the placeholder at 5, where a byte count would say 8. In "ababab abab",
  // the match at 2 overlaps the one kept at 0, so the next is at 7.
  const std::vector<Cas> cas = {
      {"three occurrences",
       "<PER_1>, <PER_1> et <PER_1>",
       {{"Jean", "<PER_1>"}},
       {{0, 7, "<PER_1>"}, {9, 16, "<PER_1>"}, {20, 27, "<PER_1>"}}},
      {"back to back",
       "<PER_1><LOC_1>",
       {{"Jean", "<PER_1>"}, {"Lyon", "<LOC_1>"}},
       {{0, 7, "<PER_1>"}, {7, 14, "<LOC_1>"}}},
      {"text order, not table order",
       "à <LOC_1> avec <PER_1>",
       {{"Jean", "<PER_1>"}, {"Lyon", "<LOC_1>"}},
       {{2, 9, "<LOC_1>"}, {15, 22, "<PER_1>"}}},
      {"a placeholder shared by two pairs gives one segment per occurrence",
       "<PER_1> puis <PER_1>",
       {{"Jean", "<PER_1>"}, {"Jean  ", "<PER_1>"}},
       {{0, 7, "<PER_1>"}, {13, 20, "<PER_1>"}}},
      {"at one start the longer occurrence wins",
       "x <A_1><B_1> y",
       {{"a", "<A_1>"}, {"ab", "<A_1><B_1>"}},
       {{2, 12, "<A_1><B_1>"}}},
      {"an occurrence starting inside a kept one is dropped",
       "<A_1>_1>",
       {{"a", "<A_1>"}, {"b", "1>_1>"}},
       {{0, 5, "<A_1>"}}},
      {"offsets count UTF-16 code units: é is one, an emoji two",
       "é \xF0\x9F\x98\x80 <PER_1>",
       {{"Jean", "<PER_1>"}},
       {{5, 12, "<PER_1>"}}},
      {"a placeholder's occurrences overlapping one another count from the left, once",
       "ababab abab",
       {{"x", "abab"}},
       {{0, 4, "abab"}, {7, 11, "abab"}}},
      {"placeholder absent from the text", "rien", {{"Jean", "<PER_1>"}}, {}},
      {"empty table", "<PER_1>", {}, {}},
      {"an empty placeholder matches nothing", "abc", {{"x", ""}}, {}},
  };
  // The case name is printed on failure, since the loop reports the same source line for all of
  // them.
  for (const Cas& c : cas) EXPECT_EQ(segments(c.texte, c.table), c.attendus) << c.nom;
}

// Builds a finding whose input offsets and statuses live only in its attributes. `attrs` has to be
// a JSON object, because the parsed result is dereferenced at once.
merovan_core::Entity entite(std::string texte, nlohmann::ordered_json attrs) {
  merovan_core::Entity e;
  e.text = std::move(texte);
  e.label = "PER";
  e.attrs = *merovan_core::entity::Attrs::from_json(attrs);
  return e;
}

TEST(Entites, CodePointOffsetsBecomeUtf16Offsets) {
  // "😀 Jean à Lyon": the emoji is one code point and two UTF-16 units.
  const std::string texte = "\xF0\x9F\x98\x80 Jean \xC3\xA0 Lyon";
  // X holds nulls, Z a negative number and a floating-point one, and W no offsets at all; these
  // three must come out as zeros. Y starts and ends past the 13 code points of the text. W passes
  // an explicit empty object because a default JSON value would be null.
  const std::vector<merovan_core::Entity> liste = {
      entite("Jean", {{"input_start", 2}, {"input_end", 6}}),
      entite("Lyon", {{"input_start", 9}, {"input_end", 13}}),
      entite("X", {{"input_start", nullptr}, {"input_end", nullptr}}),
      entite("Y", {{"input_start", 14}, {"input_end", 99}}),
      entite("Z", {{"input_start", -1}, {"input_end", 3.0}}),
      entite("W", nlohmann::ordered_json::object()),
  };
  const std::vector<Entite> r = entites(texte, liste);
  ASSERT_EQ(r.size(), 6u);
  // Puts the UTF-16 pair first and the code point pair second, the order used in the expectations
  // below.
  const auto offsets = [](const Entite& e) {
    return std::vector<uint64_t>{e.debut, e.fin, e.debut_car, e.fin_car};
  };
  // The emoji before "Jean" adds one unit, so code points 2 to 6 become units 3 to 7.
  EXPECT_EQ(offsets(r[0]), (std::vector<uint64_t>{3, 7, 2, 6}));
  EXPECT_EQ(offsets(r[1]), (std::vector<uint64_t>{10, 14, 9, 13}));
  EXPECT_EQ(offsets(r[2]), (std::vector<uint64_t>{0, 0, 0, 0}));
  // The UTF-16 offsets stop at the end of the text, while the code point offsets keep the values
  // they were given.
  EXPECT_EQ(offsets(r[3]), (std::vector<uint64_t>{14, 14, 14, 99}));  // 14 units in all
  EXPECT_EQ(offsets(r[4]), (std::vector<uint64_t>{0, 0, 0, 0}));
  EXPECT_EQ(offsets(r[5]), (std::vector<uint64_t>{0, 0, 0, 0}));
}

// Past the first few characters: every code point of a text that mixes one-unit characters and
// two-unit ones, at and around the index's steps, against a count from the start; the findings
// moved from give the same records as the ones read.
TEST(Entites, Utf16OffsetsOfALongTextAtEveryCodePoint) {
  std::string texte;
  // Starts with 0 and gains one entry after each code point, so the last entry is the length of
  // the whole text in units.
  std::vector<uint64_t> unites_avant = {0};  // entry i: UTF-16 units before code point i
  const char* morceaux[] = {
      "a", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", " "};
  for (int i = 0; i < 700; ++i) {
    // The index moves on by one each turn and by one more every fifth turn, so the order of the
    // pieces shifts instead of repeating every six. The fifth piece holds two code points of two
    // units each.
    const std::string m = morceaux[(i * 7 + i / 5) % 6];
    texte += m;
    for (const char c : m) {
      const auto b = static_cast<unsigned char>(c);
      // Continuation bytes are skipped, so each code point counts once, at its lead byte. A lead
      // byte of 0xF0 or more opens a four-byte sequence, which takes two UTF-16 units.
      if ((b & 0xC0) != 0x80) unites_avant.push_back(unites_avant.back() + (b >= 0xF0 ? 2 : 1));
    }
  }
  // One less than the number of entries, because the table also holds the position after the last
  // code point.
  const uint64_t compte = unites_avant.size() - 1;
  std::vector<merovan_core::Entity> liste;
  // Starts run to two past the end of the text and ends to at most five past it, so clamping is
  // checked on both. The distance of 65 puts start and end of a finding well apart.
  for (uint64_t car = 0; car <= compte + 2; ++car)
    liste.push_back(entite("x", {{"input_start", car}, {"input_end", std::min(car + 65, compte + 5)}}));
  // The reading call has to come first: the second one is given the list as an rvalue and may
  // empty it.
  const std::vector<Entite> lues = entites(texte, liste);
  const std::vector<Entite> prises = entites(texte, std::move(liste));
  ASSERT_EQ(lues.size(), compte + 3);
  EXPECT_EQ(lues, prises);
  // A position past the last code point is expected at the text's full UTF-16 length.
  const auto attendu = [&](uint64_t car) { return car <= compte ? unites_avant[car] : unites_avant.back(); };
  for (const Entite& e : lues) {
    ASSERT_EQ(e.debut, attendu(e.debut_car)) << e.debut_car;
    ASSERT_EQ(e.fin, attendu(e.fin_car)) << e.fin_car;
    ASSERT_EQ(e.texte, "x");
    ASSERT_EQ(e.label, "PER");
  }
}

// A value of another type is treated like a missing one and gives no value; it is not converted to
// text.
TEST(Entites, StatusAttributesAreTakenOnlyWhenStrings) {
  // The first finding has a null reason, the second a numeric pseudo and no source. An attribute
  // without a field in the record, such as the score, is simply left out.
  const std::vector<merovan_core::Entity> liste = {
      entite("Jean", {{"source", "NER"},
                      {"pseudo", "<PER_1>"},
                      {"pseudo_status", "replaced"},
                      {"pseudo_reason", nullptr},
                      {"score", 0.9}}),
      entite("le", {{"pseudo", 3}, {"pseudo_status", "rejected"}, {"pseudo_reason", "stopword"}}),
  };
  const std::vector<Entite> r = entites("Jean le", liste);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].texte, "Jean");
  EXPECT_EQ(r[0].label, "PER");
  EXPECT_EQ(r[0].pseudo, "<PER_1>");
  EXPECT_EQ(r[0].statut, "replaced");
  EXPECT_EQ(r[0].raison, std::nullopt);
  EXPECT_EQ(r[0].source, "NER");
  EXPECT_EQ(r[1].pseudo, std::nullopt);
  EXPECT_EQ(r[1].statut, "rejected");
  EXPECT_EQ(r[1].raison, "stopword");
  EXPECT_EQ(r[1].source, std::nullopt);
}

// Pins the exact text of the output: key order, no spaces, escaped quotes, and à written as it is.
// Pairs are written as two-element arrays, which keeps their order and would allow repeated keys.
TEST(ResultatJson, CompactWithKeysInOrderAndNullForAbsentFields) {
  Resultat r;
  r.texte_original = "Jean \"J\" à Lyon";
  r.texte_protege = "<PER_1> \"J\" à Lyon";
  r.entites = {Entite{.texte = "Jean",
                      .label = "PER",
                      .pseudo = "<PER_1>",
                      .statut = "replaced",
                      .raison = std::nullopt,
                      .source = "NER",
                      .debut = 0,
                      .fin = 4,
                      .debut_car = 0,
                      .fin_car = 4}};
  r.segments = {{0, 7, "<PER_1>"}};
  r.correspondances = {{"Jean", "<PER_1>"}};
  r.compteurs = {{"PER", 1}, {"ORG", 0}};
  // Five different values, so two swapped fields would show in the output.
  r.masquage = {.remplacees = 1, .couvertes = 2, .preservees = 3, .rejetees = 4, .valeurs_residuelles = 5};
  r.relecture_requise = true;
  r.duree_ms = 42;
  EXPECT_EQ(r.json(),
            R"({"texte_original":"Jean \"J\" à Lyon","texte_protege":"<PER_1> \"J\" à Lyon",)"
            R"("entites":[{"texte":"Jean","label":"PER","pseudo":"<PER_1>","statut":"replaced",)"
            R"("raison":null,"source":"NER","debut":0,"fin":4,"debut_car":0,"fin_car":4}],)"
            R"("segments":[{"debut":0,"fin":7,"pseudo":"<PER_1>"}],"correspondances":[["Jean","<PER_1>"]],)"
            R"("compteurs":[["PER",1],["ORG",0]],"masquage":{"remplacees":1,"couvertes":2,"preservees":3,)"
            R"("rejetees":4,"valeurs_residuelles":5},"relecture_requise":true,"duree_ms":42})");
}

// A default record still writes all its keys, with zeros and false for the scalar fields.
TEST(ResultatJson, EmptyListsAreEmptyArrays) {
  EXPECT_EQ(Resultat{}.json(),
            R"({"texte_original":"","texte_protege":"","entites":[],"segments":[],"correspondances":[],)"
            R"("compteurs":[],"masquage":{"remplacees":0,"couvertes":0,"preservees":0,"rejetees":0,)"
            R"("valeurs_residuelles":0},"relecture_requise":false,"duree_ms":0})");
}

// The record is written without the JSON library; what it writes must stay the library's dump of
// `to_json`, byte for byte, escapes and faulty UTF-8 included.
TEST(ResultatJson, SameBytesAsTheLibrarysDump) {
  // The NUL is appended as a single char, because a string literal passed to the constructor would
  // end there. The last five texts are invalid UTF-8 in different ways: cut at the end, a stray
  // byte, forbidden encodings, and a sequence broken by a space.
  const std::string textes[] = {
      "",
      "simple",
      std::string("NUL ") + '\0' + ", \x01 \x1f \x7f \b\t\n\f\r \"guillemets\" \\ barre",
      "é à ç € 😀 U+FFFD \xEF\xBF\xBD",
      "tronqué \xC3",
      "octet isolé \xFF au milieu",
      "surrogate \xED\xA0\x80 et trop long \xC0\xAF et trop haut \xF4\x90\x80\x80",
      "séquence coupée \xE2\x82 puis suite",
  };
  for (const std::string& t : textes) {
    Resultat r;
    r.texte_original = t;
    r.texte_protege = "<PER_1> " + t;
    // The same text goes through the plain and the optional string fields, next to fields without
    // a value. UINT64_MAX has 20 digits, the longest number a 64-bit field can need, and the
    // default second entity brings in a comma and empty fields.
    r.entites = {Entite{.texte = t,
                        .label = t,
                        .pseudo = t,
                        .statut = std::nullopt,
                        .raison = t,
                        .source = std::nullopt,
                        .debut = 1,
                        .fin = UINT64_MAX,
                        .debut_car = 0,
                        .fin_car = 7},
                 Entite{}};
    r.segments = {{0, 7, "<PER_1>"}, {9, 12, t}};
    r.correspondances = {{t, "<PER_1>"}, {"Jean", t}};
    r.compteurs = {{t, UINT32_MAX}};
    r.masquage = {.remplacees = 1, .couvertes = 0, .preservees = 3, .rejetees = 0, .valeurs_residuelles = 5};
    // Takes both values over the loop: false for the empty text, true for the rest.
    r.relecture_requise = !t.empty();
    r.duree_ms = 1234567890123;
    const std::string json = r.json();
    // The replace handler is needed for the reference dump itself: the library's default one
    // throws on invalid UTF-8.
    EXPECT_EQ(json, nlohmann::ordered_json(r).dump(-1, ' ', false,
                                                   nlohmann::ordered_json::error_handler_t::replace))
        << t;
    // Measured before it is written: the string was never grown on the way.
    EXPECT_EQ(json.capacity(), json.size()) << t;
  }
}

// A long record is written in pieces (the texts, slices of the lists), on several threads when the
// process has the cores: the pieces meet with the same bytes as the library's dump, commas between
// slices included, whatever the list lengths around a slice's size.
TEST(ResultatJson, ALongRecordInPiecesIsTheSameDump) {
  // One below, at and one above 4096, then three times 4096 plus one, which leaves a single
  // element for the last slice.
  for (const size_t n : {size_t{4095}, size_t{4096}, size_t{4097}, size_t{12289}}) {
    Resultat r;
    // Each line contains a two-byte character, a newline and a quote, so escapes and multi-byte
    // characters occur all through the long text.
    for (size_t i = 0; r.texte_original.size() < 300'000; ++i)
      r.texte_original += fmt::format("ligne {} é\n\"", i);
    // Makes the two texts differ in length and starting point. The cut at byte 1000 falls just
    // before an é: ten lines of 12 bytes and 67 of 13 make 991, and "ligne 77 " makes nine more.
    r.texte_protege = r.texte_original.substr(1000);
    for (size_t i = 0; i < n; ++i) {
      // Labels alternate and each third pseudo is null, so neighbouring records differ in length
      // and a misplaced slice would change the bytes.
      r.entites.push_back(
          Entite{.texte = fmt::format("Nom {}", i),
                 .label = i % 2 ? "PER" : "LOC",
                 .pseudo = i % 3 ? std::optional<std::string>(fmt::format("<PER_{}>", i)) : std::nullopt,
                 .statut = "remplacee",
                 .raison = std::nullopt,
                 .source = "NER",
                 .debut = i,
                 .fin = i + 3,
                 .debut_car = i,
                 .fin_car = i + 3});
      // Only even indices add a segment, so this list has a length of its own: 2048 for 4095 and
      // 4096 entities, 2049 for 4097, and 6145 for 12289.
      if (i % 2 == 0) r.segments.push_back({i, i + 7, fmt::format("<PER_{}>", i)});
    }
    r.correspondances = {{"Jean", "<PER_1>"}};
    r.compteurs = {{"PER", 3}};
    const std::string json = r.json();
    EXPECT_EQ(json, nlohmann::ordered_json(r).dump(-1, ' ', false,
                                                   nlohmann::ordered_json::error_handler_t::replace))
        << n;
    // With pieces of uneven length, an exact capacity means that the total was known before the
    // string was allocated.
    EXPECT_EQ(json.capacity(), json.size()) << n;
  }
}

}  // namespace
}  // namespace ostrevia_local::resultat
