/*
 * Checks the store that replaces a value with a numbered placeholder such as <PER_1>, or refuses
 * it with a reason. A value has its whitespace collapsed and is looked up first; an unknown one is
 * judged according to its label and sub-label, then numbered from the counter of the sub-label if
 * there is one, otherwise of the label. The pairs and counters of one run can be given to
 * with_mapping so that the next run continues the numbering. Many tables run through a single
 * store, so the numbers they expect depend on the order of their rows.
 */
#include "merovan_core/store.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace merovan_core::store {
namespace {

// One instance serves the whole test program. The stop words and verbs are in lower case because
// values are lower-cased before they are compared with them.
const pack::StoreResources& resources() {
  static const pack::StoreResources r{
      .stopwords = {"madame", "monsieur", "rue", "le département"},
      .narrative_verbs = {"habite", "explique", "déclare"},
  };
  return r;
}

// The placeholder given, or the refusal text.
std::string outcome(Store& store, std::string_view value, std::string_view label,
                    std::optional<std::string_view> sub_label = std::nullopt) {
  auto r = store.pseudonymize_with_reason(value, label, sub_label);
  if (!r) return "error: " + r.error().message();
  // The reason must be examined before the text: on a refusal, text holds the collapsed value and
  // not a placeholder.
  if (r->reason) return std::string(refusal_text(*r->reason));
  return r->text;
}

// Joins n capitalised first names with single spaces, starting again from "Jean" after the
// fourteenth. The result has exactly n words, which lets the tests aim at a word limit.
std::string words(int n) {
  static const char* names[] = {"Jean",  "Paul",  "Marie", "Louis", "Anne", "Pierre", "Claire",
                                "Henri", "Julie", "Marc",  "Rose",  "Yves", "Léa",    "Noé"};
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(names[i % 14]);
  return out;
}

// A sub-label is numbered under its own counter, which is appended after the seeded ones when
// first used. Issuing <ORG_CAF_1> therefore leaves ORG at 0.
TEST(Store, NewStoreSeedsThirteenCountersInOrder) {
  Store store(resources());
  std::vector<std::pair<std::string, uint32_t>> expected;
  for (const char* l : {"PER", "ORG", "LOC", "ETAB", "DATE", "PHONE", "NIR", "TIME", "AGE", "EMAIL",
                        "ID_DOSSIER", "ADDR_STREET", "ADDR_FULL"}) {
    expected.emplace_back(l, 0);
  }
  EXPECT_EQ(store.counters(), expected);
  EXPECT_TRUE(store.by_value().empty());

  EXPECT_EQ(outcome(store, "Caisse d'allocations familiales du Rhône", "ORG", "ORG_CAF"), "<ORG_CAF_1>");
  EXPECT_EQ(outcome(store, "Hélène", "PER"), "<PER_1>");
  EXPECT_EQ(outcome(store, "Noël", "PER"), "<PER_2>");
  // Index 0 is PER, the first seeded label, which has issued two numbers by now.
  expected[0].second = 2;
  expected.emplace_back("ORG_CAF", 1);
  EXPECT_EQ(store.counters(), expected);
}

TEST(Store, OneValueOnePlaceholderWhateverItsWhitespaceOrLabel) {
  Store store(resources());
  EXPECT_EQ(outcome(store, "Jean  Dupont", "PER"), "<PER_1>");
  // A no-break space counts as whitespace like the others, and blanks at the ends are removed.
  for (const char* variant : {"Jean Dupont", "Jean\nDupont", "Jean\u00A0Dupont", "  Jean \t Dupont "}) {
    EXPECT_EQ(outcome(store, variant, "PER"), "<PER_1>") << variant;
  }
  // The value is looked up before the label matters, so a person met again as a place keeps the
  // person's placeholder.
  EXPECT_EQ(outcome(store, "Jean Dupont", "LOC"), "<PER_1>");
  ASSERT_EQ(store.by_value().size(), 1u);
  // The pair holds the collapsed value, not the spelling that was first given with two spaces.
  EXPECT_EQ(store.by_value()[0], (std::pair<std::string, std::string>{"Jean Dupont", "<PER_1>"}));
  ASSERT_NE(store.value_of("<PER_1>"), nullptr);
  EXPECT_EQ(*store.value_of("<PER_1>"), "Jean Dupont");
  // Finding a known value uses up no number.
  EXPECT_EQ(store.counters()[0].second, 1u);
}

// The rows share one store, so inserting, removing or moving an accepted row changes the numbers
// expected below it.
TEST(Store, AcceptanceAndRefusalByLabel) {
  struct Case {
    std::string value;
    const char* label;
    std::optional<const char*> sub_label;
    const char* expected;
  };
  // Nine words lie between the two limits: refused at 6, accepted at 10. The ORG row that uses
  // them passes only thanks to the larger limit.
  const std::string nine_words = words(9);
  // A value that is not exempt needs three characters that are not digits: "ab1" has two and is
  // too short, "a b1" has three with its space. The verb test strips punctuation around a word but
  // does not split it, so "d'habite" is not "habite". "Madame Rue" passes because stop words are
  // compared with the whole value, not word by word.
  const Case cases[] = {
      // Word limits: 6 for most labels, 10 for LOC and ORG (exclusive).
      {words(5), "PER", std::nullopt, "<PER_1>"},
      {"Jean Paul vient avec sa mère", "PER", std::nullopt, "too_many_words"},  // six words, not a name
      {nine_words, "ORG", std::nullopt, "<ORG_1>"},
      {words(10), "ORG", std::nullopt, "too_many_words"},
      {words(10), "LOC", std::nullopt, "too_many_words"},
      // Exempt labels are never refused; the same digits as a person are too short.
      {"1 85 05 78 006 084 36", "NIR", std::nullopt, "<NIR_1>"},
      {"18505", "PER", std::nullopt, "too_short"},
      {"12", "AGE", std::nullopt, "<AGE_1>"},
      {"le 3", "DATE", std::nullopt, "<DATE_1>"},
      {"Madame", "X", "DATE", "<DATE_2>"},  // exempt through the sub-label, numbered under it
      // Two-letter capitalised names pass only as persons.
      {"Li", "PER", std::nullopt, "<PER_2>"},
      {"li", "PER", std::nullopt, "too_short"},
      {"Lu", "LOC", std::nullopt, "too_short"},
      {"Al", "ORG", "PER_NOM", "<PER_NOM_1>"},  // a sub-label beginning with PER marks a person
      {"A-", "PER", std::nullopt, "<PER_3>"},   // hyphens are ignored in the letter test
      {"Lé", "PER", std::nullopt, "<PER_4>"},   // characters, not bytes
      {"É", "PER", std::nullopt, "too_short"},
      {"a1", "PER", std::nullopt, "too_short"},
      {"ab1", "LOC", std::nullopt, "too_short"},
      {"a b1", "LOC", std::nullopt, "<LOC_1>"},  // the space counts as a non-digit
      // Stop words: lower-cased and stripped, compared whole.
      {"  MADAME ", "LOC", std::nullopt, "stopword"},
      {"Le  Département", "LOC", std::nullopt, "stopword"},
      {"Madame Rue", "PER", std::nullopt, "<PER_5>"},
      // Narrative verbs, with surrounding punctuation removed.
      {"Dupont habite.", "PER", std::nullopt, "narrative_verb"},
      {"Il EXPLIQUE", "PER", std::nullopt, "narrative_verb"},
      {"Rue d'habite", "LOC", std::nullopt, "<LOC_2>"},
      // Organisation-specific sub-labels skip the refusal test; the generic ones do not.
      {"CAF", "ORG", "ORG_CAF", "<ORG_CAF_1>"},
      {"Monsieur", "ORG", "ORG_CAF", "<ORG_CAF_2>"},
      {"madame", "ORG", "ORG_ASSOC_GENERIC", "stopword"},
      {"Association Les Amis", "ORG", "ORG_ASSOC_GENERIC", "<ORG_ASSOC_GENERIC_1>"},
  };
  Store store(resources());
  for (const Case& c : cases) {
    // The sub-label stays absent unless the row gives one; an empty string would be a label in its
    // own right, and an invalid one.
    std::optional<std::string_view> sub;
    if (c.sub_label) sub = *c.sub_label;
    EXPECT_EQ(outcome(store, c.value, c.label, sub), c.expected)
        << "\"" << c.value << "\" " << c.label << " " << c.sub_label.value_or("");
  }
}

// The person word limit refuses only what does not read as a name.
TEST(Store, ALongPersonValueIsAcceptedWhenItHasTheShapeOfAName) {
  // The first row has six words, which already reaches the exclusive limit of 6, and passes by its
  // shape. Small linking words such as "da", "dos" or "de" may stand inside a name in lower case,
  // but the same six words ending in "alaoui" are refused.
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"Fatima Ben Ahmed El Idrissi Alaoui", "<PER_1>"},
      {"Madame Fatima Zahra Ben Ahmed El Idrissi Alaoui", "<PER_2>"},
      {"Maria da Conceição dos Santos de Oliveira Ferreira da Silva", "<PER_3>"},
      {"Jean-Baptiste Marie Louis d'Ornano de La Tour", "<PER_4>"},
      {"Paul Martin qui est venu avec sa mère", "too_many_words"},  // a span run on into the sentence
      {"Fatima Ben Ahmed El Idrissi alaoui", "too_many_words"},     // the last word is not a name
      {"VERBAL DU CONSEIL DE LA VIE SOCIALE", "too_many_words"},    // a heading in capitals
      {"Anne Marie Claire Louise Jeanne Sophie Rose Lucie Hélène Berthe Adèle Irène Agnès Odile Paule Yvonne",
       "too_many_words"},  // sixteen words: too long even for a name
  };
  Store store(resources());
  for (const auto& c : cases) {
    // This is asked after the value has gone through the store, so accepted values are already
    // known by then and must still give no refusal.
    EXPECT_EQ(outcome(store, c.value, "PER"), c.expected) << c.value;
    // refusal_for judges the same way, and never issues anything.
    EXPECT_EQ(store.refusal_for(c.value, "PER", std::nullopt).has_value(),
              std::string_view(c.expected) == "too_many_words")
        << c.value;
  }
  // Four rows are accepted and four pairs are held: a refused value leaves no trace.
  EXPECT_EQ(store.by_value().size(), 4u);
  // Other labels keep their limit.
  EXPECT_EQ(outcome(store, "Une Deux Trois Quatre Cinq Six", "PATHOLOGY"), "too_many_words");
}

// Placeholders already written in a text are skipped when numbers are issued, whatever their label;
// text that only looks like one is not.
TEST(Store, PlaceholdersOfTheTextAreNeverIssued) {
  Store store(resources());
  // Four of these count: PER_1, PER_2 in spite of the stray "<" before it, LOC_CITY_1 and
  // ORG_CAF_2. The others fail on a space, lower case, a leading zero or a missing ">", so PER
  // numbers 3 and 4 remain free.
  store.avoid_placeholders_in("<PER_1> <<PER_2> <PER_3 > <per_4> <PER_05> <LOC_CITY_1><ORG_CAF_2> <PER_4");
  EXPECT_EQ(outcome(store, "Jean Dupont", "PER"), "<PER_3>");
  EXPECT_EQ(outcome(store, "Paul Martin", "PER"), "<PER_4>");
  EXPECT_EQ(outcome(store, "Roubaix", "LOC", "LOC_CITY"), "<LOC_CITY_2>");
  // Reserved numbers are stepped over one by one and the counter does not jump above the highest:
  // 1 is free and is issued, then 2 is skipped and 3 follows.
  EXPECT_EQ(outcome(store, "CAF du Nord", "ORG", "ORG_CAF"), "<ORG_CAF_1>");
  EXPECT_EQ(outcome(store, "Caisse du Sud", "ORG", "ORG_CAF"), "<ORG_CAF_3>");
  // A placeholder that the store already holds (from a correspondence) keeps standing for its value.
  auto continued = Store::with_mapping(resources(), Mapping{{{"Lille", "<LOC_1>"}}, {}});
  ASSERT_TRUE(continued);
  continued->avoid_placeholders_in("à <LOC_1> et <LOC_2>");
  EXPECT_EQ(outcome(*continued, "Lille", "LOC"), "<LOC_1>");
  // 1 is held by Lille and 2 is reserved by the text, which leaves 3.
  EXPECT_EQ(outcome(*continued, "Douai", "LOC"), "<LOC_3>");
}

// A value that merely names a kind of establishment is refused as generic; something must single
// it out. "foyer roseraie" and "foyer de la roseraie" differ only by the connector, and that is
// enough to accept the second even without a capital.
TEST(Store, EstablishmentValues) {
  struct Case {
    const char* value;
    const char* sub_label;
    const char* expected;
  };
  // A lone "Madame" is reported as etab_generic and not as a stop word, because establishments are
  // judged by a test of their own.
  const Case cases[] = {
      {"EHPAD", "ETAB_EHPAD", "etab_generic"},
      {"  ehpad ", "ETAB_EHPAD", "etab_generic"},
      {"Micro-crèche", "ETAB_CRECHE", "etab_generic"},
      {"Foyer de vie", "ETAB_FOYER_VIE", "etab_generic"},  // generic even with its connector
      {"EHPAD Les Tilleuls", "ETAB_EHPAD", "<ETAB_EHPAD_1>"},
      {"foyer roseraie", "ETAB_FOYER_VIE", "etab_generic"},
      {"foyer de la roseraie", "ETAB_FOYER_VIE", "<ETAB_FOYER_VIE_1>"},
      {"maison à lyon", "ETAB_MAS", "<ETAB_MAS_1>"},
      {"Résidence", "ETAB_EHPAD", "etab_generic"},
      {"ime", "ETAB_IME", "etab_generic"},
      {"Madame", "ETAB_IME", "etab_generic"},       // a single word is never a proper name here
      {"Le Monsieur", "ETAB_IME", "<ETAB_IME_1>"},  // establishments skip the stop-word test
  };
  Store store(resources());
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(store, c.value, "ETAB", std::string_view(c.sub_label)), c.expected) << c.value;
  }
}

TEST(Store, AddressValuesUseTheAddressWordLimit) {
  // One more word brings the values built on this street to twelve, so their outcome depends on
  // whether that word contains a postcode.
  const std::string street = "12 rue de la Paix prolongée côté jardin bâtiment B escalier";  // 11 words
  struct Case {
    std::string value;
    const char* label;
    const char* expected;
  };
  // A postcode is a run of exactly five digits with no letter, digit or underscore touching it. It
  // does two things here: it lets a twelve-word address through, and it makes "11590" acceptable
  // although it has no character other than digits.
  const Case cases[] = {
      {street + " 75011", "ADDR_FULL", "<ADDR_FULL_1>"},              // 12 words with a postcode
      {street + " Paris", "ADDR_FULL", "too_many_words"},             // 12 words, no postcode
      {street + " 750110", "ADDR_FULL", "too_many_words"},            // six digits are no postcode
      {street + " 75O11", "ADDR_FULL", "too_many_words"},             // nor a run mixing letters
      {street + " F-75011", "ADDR_FULL", "<ADDR_FULL_2>"},            // '-' ends a run
      {street + " 75_011", "ADDR_FULL", "too_many_words"},            // '_' does not
      {"1 rue A B C D E F 13001", "ADDR_STREET", "<ADDR_STREET_1>"},  // 9 words: above the label's 6
      {"rue", "ADDR_STREET", "stopword"},
      {"Apt 3", "ADDR_APPT", "<ADDR_APPT_1>"},
      {"B2", "ADDR_APPT", "too_short"},
      // A postcode alone is part of an address; other short numbers are not.
      {"11590", "ADDR_FULL", "<ADDR_FULL_3>"},
      {"1159", "ADDR_FULL", "too_short"},
      {"115900", "ADDR_FULL", "too_short"},
      {"11591", "PER", "too_short"},
  };
  Store store(resources());
  for (const Case& c : cases) EXPECT_EQ(outcome(store, c.value, c.label), c.expected) << c.value;
  // An address sub-label under an establishment label is judged as an address.
  EXPECT_EQ(outcome(store, street + " Lyon", "ADDR_FULL", std::string_view("ETAB_EHPAD")), "too_many_words");
}

TEST(Store, RefusalChangesNothingAndIsJudgedAgain) {
  Store store(resources());
  ASSERT_EQ(outcome(store, "Hélène", "PER"), "<PER_1>");
  // These are copies taken before the refusals, so the comparisons below really set the earlier
  // state against the later one.
  auto counters = store.counters();
  auto pairs = store.by_value();
  // The second round shows that a refusal is not remembered as an answer: the same value is judged
  // again, with the same result. NEW_LABEL must not gain a counter either.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(outcome(store, "madame", "PER"), "stopword");
    EXPECT_EQ(outcome(store, "x", "NEW_LABEL"), "too_short");
  }
  EXPECT_EQ(store.counters(), counters);
  EXPECT_EQ(store.by_value(), pairs);
  // The refused text is the collapsed value.
  auto r = store.pseudonymize_with_reason("  le\ndépartement ", "LOC", std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text, "le département");
  EXPECT_EQ(r->reason, Refusal::kStopword);
}

// The tests apply in a fixed order: stop word, too short, too many words, narrative verb. The
// first that fails gives the reason.
TEST(Store, RefusalReasonOrderAndLimits) {
  struct Case {
    const char* value;
    size_t limit;
    bool person;
    std::optional<Refusal> expected;
  };
  // The limit is exclusive: "a b c" is refused at 3 and accepted at 4. "Li" passes the length test
  // as a person and then fails because one word reaches the limit of 1. "a b habite" contains a
  // verb, but at 3 the word count is reported first. "?Déclare!" matches once it is lower-cased
  // and its punctuation is removed.
  const Case cases[] = {
      {"Madame", 6, false, Refusal::kStopword},
      {"Rue", 1, false, Refusal::kStopword},  // stop words come first
      {"ab", 1, false, Refusal::kTooShort},   // too short before too many words
      {"Li", 1, true, Refusal::kTooManyWords},
      {"a b c", 3, false, Refusal::kTooManyWords},
      {"a b c", 4, false, std::nullopt},
      {"a b habite", 3, false, Refusal::kTooManyWords},
      {"a b ?Déclare!", 4, false, Refusal::kNarrativeVerb},
      {"12345 ab", 6, false, std::nullopt},  // space and letters count, digits do not
      {"1234 a", 6, false, Refusal::kTooShort},
      {"", 6, true, Refusal::kTooShort},
  };
  Store store(resources());
  for (const Case& c : cases) {
    EXPECT_EQ(store.refusal_reason(c.value, c.limit, c.person), c.expected)
        << c.value << " limit " << c.limit << " person " << c.person;
  }
}

// A label starts with a capital from A to Z and goes on with capitals, digits or underscores. The
// number follows the last underscore, with no sign or leading zero, and runs from 1 to 4294967295,
// the largest 32-bit value.
TEST(Placeholder, Grammar) {
  struct Case {
    const char* text;
    std::optional<std::pair<const char*, uint32_t>> expected;
  };
  // In "<A9__3>" the last underscore is the separator, so the one before it stays in the label
  // "A9_". One above the largest number is refused and does not wrap to 0.
  const Case cases[] = {
      {"<PER_1>", std::pair{"PER", 1u}},
      {"<ORG_CAF_12>", std::pair{"ORG_CAF", 12u}},
      {"<A9__3>", std::pair{"A9_", 3u}},
      {"<X_4294967295>", std::pair{"X", 4294967295u}},
      {"PER_1>", std::nullopt},
      {"<PER_1", std::nullopt},
      {"<PER1>", std::nullopt},
      {"<_1>", std::nullopt},
      {"<1PER_1>", std::nullopt},
      {"<Per_1>", std::nullopt},
      {"<PER_>", std::nullopt},
      {"<PER_0>", std::nullopt},
      {"<PER_01>", std::nullopt},
      {"<PER_4294967296>", std::nullopt},
      {"<PER_99999999999999999999>", std::nullopt},
      {"<PER_1a>", std::nullopt},
      {"<PER_+1>", std::nullopt},
      {"<PÉR_1>", std::nullopt},
      {"<>", std::nullopt},
      {"<", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto p = parse_placeholder(c.text);
    // This has to stop the test on a mismatch, since the lines below read both optionals after
    // testing just one.
    ASSERT_EQ(p.has_value(), c.expected.has_value()) << c.text;
    if (p) {
      EXPECT_EQ(p->label, c.expected->first) << c.text;
      EXPECT_EQ(p->number, c.expected->second) << c.text;
    }
  }
  // A label may end in an underscore or a digit: splitting at the last underscore still finds the
  // number.
  for (const char* ok : {"PER", "ORG_CAF", "A", "ETAB_", "X_1"})
    EXPECT_TRUE(valid_placeholder_label(ok)) << ok;
  for (const char* bad : {"", "_PER", "1A", "per", "ORG CAF", "ORG-CAF", "ÉTAB", "Org_Caf"}) {
    EXPECT_FALSE(valid_placeholder_label(bad)) << bad;
  }
}

TEST(Quoted, EscapesLikeTheErrorTexts) {
  struct Case {
    // The text is a std::string because one row contains a NUL, at which a plain C string would
    // end.
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"Hélène", R"("Hélène")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"l1\nl2\r\tx", R"("l1\nl2\r\tx")"},
      {std::string("\0\x01\x7f", 3), R"("\u{0}\u{1}\u{7f}")"},
      {"a\u00A0b\u200Bc\u2028", R"("a\u{a0}b\u{200b}c\u{2028}")"},
      {"a b", R"("a b")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_text(c.text), c.expected);
}

// Numbering resumes one above the larger of two values: the last counter given for the label and
// the highest number among its pairs.
TEST(WithMapping, ContinuesNumberingAboveCountersAndPairs) {
  struct Case {
    Mapping mapping;
    const char* next_per;
  };
  // With a pair at 7 and a counter at 3 the next number is 8; with 2 and 9 it is 10. When PER is
  // given as 9 and then 1, the 9 is forgotten, and the pair at 2 leads to 3. The order of the
  // pairs does not matter: 5 followed by 3 still gives 6.
  const Case cases[] = {
      {{{{"Jean", "<PER_7>"}}, {{"PER", 3}}}, "<PER_8>"},
      {{{{"Jean", "<PER_2>"}}, {{"PER", 9}}}, "<PER_10>"},
      {{{}, {{"PER", 9}, {"PER", 4}}}, "<PER_5>"},  // a later counter replaces an earlier one
      {{{{"Jean", "<PER_2>"}}, {{"PER", 9}, {"PER", 1}}}, "<PER_3>"},
      {{{{"Jean", "<PER_5>"}, {"Paul", "<PER_3>"}}, {}}, "<PER_6>"},
  };
  for (const Case& c : cases) {
    auto store = Store::with_mapping(resources(), c.mapping);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    EXPECT_EQ(outcome(*store, "Hélène", "PER"), c.next_per);
  }
}

// New labels are placed after the seeded thirteen: first those of the given counters, in their
// order, then those known only from a pair.
TEST(WithMapping, KeepsPairsAndCounterOrder) {
  Mapping m{
      {{"Jean  Dupont", "<PER_1>"}, {"CAF de Lyon", "<ORG_CAF_12>"}, {"Dr X", "<MED_2>"}},
      {{"ZZZ", 4}, {"ORG", 2}, {"ORG_CAF", 3}},
  };
  auto store = Store::with_mapping(resources(), m);
  ASSERT_TRUE(store.has_value()) << store.error().message();
  EXPECT_EQ(store->by_value(),
            (std::vector<std::pair<std::string, std::string>>{
                {"Jean Dupont", "<PER_1>"}, {"CAF de Lyon", "<ORG_CAF_12>"}, {"Dr X", "<MED_2>"}}));
  std::vector<std::pair<std::string, uint32_t>> counters = store->counters();
  // Thirteen seeded counters plus ZZZ, ORG_CAF and MED. ORG is seeded already, so its given value
  // is set in place at index 1.
  ASSERT_EQ(counters.size(), 16u);
  EXPECT_EQ(counters[0], (std::pair<std::string, uint32_t>{"PER", 1}));
  EXPECT_EQ(counters[1], (std::pair<std::string, uint32_t>{"ORG", 2}));
  EXPECT_EQ(counters[13], (std::pair<std::string, uint32_t>{"ZZZ", 4}));
  // The counter said 3, but the pair <ORG_CAF_12> raises it to 12, which is why the next one
  // issued is 13.
  EXPECT_EQ(counters[14], (std::pair<std::string, uint32_t>{"ORG_CAF", 12}));
  EXPECT_EQ(counters[15], (std::pair<std::string, uint32_t>{"MED", 2}));
  EXPECT_EQ(outcome(*store, "Jean Dupont", "LOC"), "<PER_1>");
  EXPECT_EQ(outcome(*store, "CAF de Grenoble", "ORG", "ORG_CAF"), "<ORG_CAF_13>");
}

// Values are compared after their whitespace is collapsed, so "Jean Dupont" and "Jean\nDupont" are
// the same value repeated, and the message quotes the collapsed form.
TEST(WithMapping, StopsAtTheFirstBadPair) {
  struct Case {
    Mapping mapping;
    const char* message;
  };
  // Within a pair the order is malformed placeholder, repeated value, repeated placeholder. The
  // last row repeats a pair exactly and is reported for its value. Changing the order of the
  // checks would change which message appears.
  const Case cases[] = {
      {{{{"a", "PER_1>"}}, {}}, R"(placeholder mal formé : "PER_1>")"},
      {{{{"a", "<PER_01>"}}, {}}, R"(placeholder mal formé : "<PER_01>")"},
      {{{{"a", "<PER_4294967296>"}}, {}}, R"(placeholder mal formé : "<PER_4294967296>")"},
      {{{{"a", "<per_1>\n"}}, {}}, R"(placeholder mal formé : "<per_1>\n")"},
      {{{{"Jean Dupont", "<PER_1>"}, {"Jean\nDupont", "<PER_2>"}}, {}}, R"(valeur répétée : "Jean Dupont")"},
      {{{{"Jean", "<PER_1>"}, {"Paul", "<PER_1>"}}, {}}, "placeholder répété : <PER_1>"},
      // Checked pair by pair: a malformed placeholder after a repeated value is not reached.
      {{{{"a\"b", "<PER_1>"}, {"a\"b", "<PER_2>"}, {"c", "bad"}}, {}}, R"(valeur répétée : "a\"b")"},
      // Within one pair the placeholder is checked first.
      {{{{"Jean", "<PER_1>"}, {"Jean", "bad"}}, {}}, R"(placeholder mal formé : "bad")"},
      {{{{"Jean", "<PER_1>"}, {"Jean", "<PER_1>"}}, {}}, R"(valeur répétée : "Jean")"},
  };
  for (const Case& c : cases) {
    auto store = Store::with_mapping(resources(), c.mapping);
    ASSERT_FALSE(store.has_value()) << c.message;
    EXPECT_EQ(store.error().message(), c.message);
  }
}

// The largest number can be reached through a counter or through a pair, and both must give an
// error. Wrapping round would issue placeholders that already stand for other values.
TEST(Store, ExhaustedCounterIsAnErrorNotAWrap) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  struct Case {
    Mapping mapping;
  };
  const Case cases[] = {
      {{{}, {{"PER", kMax}}}},
      {{{{"Jean", "<PER_4294967295>"}}, {}}},
  };
  for (const Case& c : cases) {
    auto store = Store::with_mapping(resources(), c.mapping);
    ASSERT_TRUE(store.has_value());
    // Copies of the state, to show that the failed call added no pair and moved no counter.
    auto before_pairs = store->by_value();
    auto before_counters = store->counters();
    auto r = store->pseudonymize_with_reason("Hélène", "PER", std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), StoreError::Kind::kCounterExhausted);
    EXPECT_EQ(r.error().message(), "plus aucun numéro de placeholder libre pour le libellé PER");
    EXPECT_EQ(store->by_value(), before_pairs);
    EXPECT_EQ(store->counters(), before_counters);
    // Other labels and known values are unaffected.
    EXPECT_EQ(outcome(*store, "Lyon", "LOC"), "<LOC_1>");
    // The second case holds a pair for "Jean". A known value needs no new number, so it is still
    // answered although PER is exhausted.
    if (!c.mapping.forward.empty()) {
      EXPECT_EQ(outcome(*store, "Jean", "ORG"), "<PER_4294967295>");
    }
  }
  // Starting one below the maximum shows that the last number can itself be issued.
  auto store = Store::with_mapping(resources(), {{}, {{"PER", kMax - 1}}});
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(outcome(*store, "Hélène", "PER"), "<PER_4294967295>");
  // The placeholder issued last is still one the next run can read.
  auto next = Store::with_mapping(resources(), {store->by_value(), store->counters()});
  ASSERT_TRUE(next.has_value()) << next.error().message();
}

// The value would pass the refusal test, so the error comes from the label. An empty sub-label is
// an invalid label and is not treated as if none had been given.
TEST(Store, LabelTheGrammarWouldRefuseIsNeverIssued) {
  Store store(resources());
  for (const char* sub : {"Org Foo", "etab_x", "ORG-CAF", ""}) {
    auto r = store.pseudonymize_with_reason("Association Les Amis", "ORG", std::string_view(sub));
    ASSERT_FALSE(r.has_value()) << sub;
    EXPECT_EQ(r.error().kind(), StoreError::Kind::kInvalidLabel);
  }
  auto r = store.pseudonymize_with_reason("Jean Dupont", "per", std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), R"(libellé de placeholder invalide : "per")");
  // The label is checked before anything is stored: no pair is held and no counter was created for
  // the rejected labels.
  EXPECT_TRUE(store.by_value().empty());
  EXPECT_EQ(store.counters().size(), 13u);
}

// What one run issues, the next run reads back and continues.
TEST(WithMapping, RoundTripOfARun) {
  Store first(resources());
  ASSERT_EQ(outcome(first, "Jean Dupont", "PER"), "<PER_1>");
  ASSERT_EQ(outcome(first, "CAF de Lyon", "ORG", "ORG_CAF"), "<ORG_CAF_1>");
  ASSERT_EQ(outcome(first, "Marie Curie", "PER"), "<PER_2>");
  auto second = Store::with_mapping(resources(), {first.by_value(), first.counters()});
  ASSERT_TRUE(second.has_value()) << second.error().message();
  // The value is found again in spite of its two spaces and takes no number, so the next person
  // gets 3.
  EXPECT_EQ(outcome(*second, "Marie  Curie", "PER"), "<PER_2>");
  EXPECT_EQ(outcome(*second, "Paul Martin", "PER"), "<PER_3>");
  EXPECT_EQ(outcome(*second, "CAF de Paris", "ORG", "ORG_CAF"), "<ORG_CAF_2>");
  // The expected counters are those of the first run with two changes: PER, the first, goes from 2
  // to 3, and ORG_CAF, appended last, from 1 to 2. This also shows that the order of the counters
  // survives the passage.
  EXPECT_EQ(second->counters(), [&] {
    auto c = first.counters();
    c[0].second = 3;
    c.back().second = 2;
    return c;
  }());
}

}  // namespace
}  // namespace merovan_core::store
