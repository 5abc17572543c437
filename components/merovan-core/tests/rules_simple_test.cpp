// Dates, telephones, social-security and family-allowance numbers, times, ages, e-mail addresses
// and initials.
#include <gtest/gtest.h>

#include "merovan_core/rules.hpp"
#include "rules_call.hpp"
#include "rules_harness.hpp"

namespace merovan_core::rules {
namespace {

using merovan_core::testing::add_rule_category;
using merovan_core::testing::minimal_pack;
using merovan_core::testing::set_rule_code;
using nlohmann::ordered_json;
using testing::detect;
using testing::Seen;
using testing::seen;

constexpr std::string_view kPhone = R"((?:\+33 ?(?:\(0\) ?)?[1-9]|0[1-9])(?:[ .\-]?\d{2}){4})";

ordered_json phone_pack() {
  auto doc = minimal_pack();
  set_rule_code(doc, "phone_paren_zero", R"(\(0\))");
  set_rule_code(doc, "phone_separators", R"([\s.\-/()])");
  set_rule_code(doc, "phone_candidate", R"(0[1-9](?:[ .]?\d{2}){4})");
  return doc;
}

TEST(RulesSimpleSections, EachMatchOfTheCommonSectionsIsOneFinding) {
  auto doc = minimal_pack();
  add_rule_category(
      doc, "date_regex", "DATE",
      {R"(\d{1,2} (?:janvier|février|mars|avril|mai|juin|juillet|août|septembre|octobre|novembre|décembre) \d{4})",
       R"(\d{2}/\d{2}/\d{4})"});
  add_rule_category(doc, "nir_regex", "NIR",
                    {R"([12] ?\d{2} ?\d{2} ?(?:\d{2}|2[AB]) ?\d{3} ?\d{3}(?: ?\d{2})?)"});
  add_rule_category(doc, "caf_num_regex", "CAF_NUM", {R"((?i)allocataire\s*:?\s*\d{7})"});
  add_rule_category(doc, "time_regex", "TIME", {R"(\d{1,2}h\d{2})"});
  add_rule_category(doc, "email_regex", "EMAIL", {R"([\w.+-]+@[\w-]+(?:\.[\w-]+)+)"});
  add_rule_category(doc, "per_initiale_regex", "PER",
                    {R"((?:M\.|Mme|Madame|Monsieur) \p{Lu}[\p{L}-]*(?: \p{Lu}[\p{L}-]*)?)"});
  struct Case {
    const char* text;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"M. Jean Dupont, né le 3 mars 1975",
       {{"DATE", "DATE", "3 mars 1975"}, {"PER", "PER", "M. Jean Dupont"}}},
      {"Mme DURAND est venue le 12/01/2024 à 14h30",
       {{"DATE", "DATE", "12/01/2024"}, {"TIME", "TIME", "14h30"}, {"PER", "PER", "Mme DURAND"}}},
      {"NIR 1 85 05 78 006 084 36 ou 185057800608436",
       {{"NIR", "NIR", "1 85 05 78 006 084 36"}, {"NIR", "NIR", "185057800608436"}}},
      {"N° allocataire : 1234567", {{"CAF_NUM", "CAF_NUM", "allocataire : 1234567"}}},
      {"écrire à jean.dupont@exemple.fr.", {{"EMAIL", "EMAIL", "jean.dupont@exemple.fr"}}},
      {"rien ici", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(seen(detect(doc, c.text)), c.expected) << c.text;
}

TEST(RulesSocialSecurity, TheKeyIs97LessTheNumberModulo97) {
  const struct {
    const char* value;
    std::optional<bool> valid;
  } cases[] = {
      {"1 85 05 78 006 084 91", true},
      {"185057800608491", true},
      {"1.85.05.78.006.084.91", true},
      {"1 85 05 78 006 084 / 91", true},
      {"2 69 05 2A 004 012 28", true},  // Corsica: 2A counts as 19
      {"2 69 05 2B 004 012 55", true},  // 2B as 18
      {"1 85 05 78 006 084 36", false},
      {"2 69 05 2A 004 012 55", false},  // the key of 2B under 2A
      {"1 85 05 78 006 084", std::nullopt},  // no key
      {"1 85 05 78 006 084 9", std::nullopt},
      {"1 85 05 78 006 084 9X", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::nir_key_valid(c.value), c.valid) << c.value;
}

TEST(RulesSocialSecurity, AWrongKeyIsTakenOnlyWhenItsLineOrTheLineAboveAnnouncesIt) {
  auto doc = minimal_pack();
  add_rule_category(doc, "nir_regex", "NIR", {R"([12](?: ?\d{2}){2} ?(?:\d{2}|2[AB])(?: ?\d{3}){2}(?: ?\d{2})?)"});
  const struct {
    const char* text;
    bool found;
  } cases[] = {
      {"n° 1 85 05 78 006 084 91", true},                           // right key
      {"n° 1 85 05 78 006 084", true},                              // no key
      {"commande 1 85 05 78 006 084 36", false},                    // wrong key, nothing said
      {"N° de sécurité sociale : 1 85 05 78 006 084 36", true},     // wrong key, announced
      {"NIR 1 85 05 78 006 084 36", true},
      {"n° SS 1 85 05 78 006 084 36", true},
      {"Assuré(e) : 1 85 05 78 006 084 36", true},
      {"dossier suivi 1 85 05 78 006 084 36", false},  // "ss" inside a word is not the abbreviation
      {"N° INS\n1 85 05 78 006 084 36", true},                    // the heading on the line above
      {"sécurité sociale\nautre ligne\n1 85 05 78 006 084 36", false},  // two lines above: too far
  };
  for (const auto& c : cases) {
    auto found = seen(detect(doc, c.text));
    EXPECT_EQ(found.size(), c.found ? 1u : 0u) << c.text;
  }
}

TEST(RulesSimpleSections, BlankMatchesAreDroppedAndEqualSpansAreAllReported) {
  auto doc = minimal_pack();
  add_rule_category(doc, "time_regex", "TIME", {R"(\s*)", R"( ?\d{1,2}h\d{2} ?)"});
  add_rule_category(doc, "time_regex", "TIME_COURT", {R"(\d{1,2}h\d{2})"});
  const auto found = detect(doc, "à  9h15 puis\n10h00");
  EXPECT_EQ(seen(found), (std::vector<Seen>{{"TIME", "TIME", "9h15"},
                                            {"TIME", "TIME", "10h00"},
                                            {"TIME", "TIME_COURT", "9h15"},
                                            {"TIME", "TIME_COURT", "10h00"}}));
  EXPECT_EQ(found[0].start, found[2].start);
  EXPECT_EQ(found[0].end, found[2].end);
}

TEST(RulesTelephones, EveryFrenchFormIsOneFindingOverTheWholeNumber) {
  auto doc = phone_pack();
  add_rule_category(doc, "phone_regex", "PHONE", {kPhone});
  const char* forms[] = {"06 12 34 56 78", "06.12.34.56.78",    "06-12-34-56-78",       "0612345678",
                         "03 21 45 67 89", "+33 6 12 34 56 78", "+33 (0)6 12 34 56 78", "+33612345678"};
  for (const char* form : forms) {
    const std::string text = std::string("Tél : ") + form + ".";
    EXPECT_EQ(seen(detect(doc, text)), (std::vector<Seen>{{"PHONE", "PHONE", form}})) << text;
  }
}

TEST(RulesTelephones, AnInvalidMatchYieldsItsFirstValidCandidate) {
  auto doc = phone_pack();
  // A broad pattern: digits with separators, possibly several numbers.
  add_rule_category(doc, "phone_regex", "PHONE_LISTE", {R"(\s*\d[\d .]{8,}\d\s*)"});
  set_rule_code(doc, "phone_candidate", R"(\s?\d{2}(?:[ .]?\d{2}){4}\s?)");
  struct Case {
    const char* text;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      // Only the second candidate is a valid number.
      {"joignable au 12 34 56 78 90 06 12 34 56 78", {{"PHONE", "PHONE_LISTE", "06 12 34 56 78"}}},
      // The match begins with blanks and the candidate has blanks at its ends.
      {"Tél :   12 34 56 78 90   06.12.34.56.78  fin", {{"PHONE", "PHONE_LISTE", "06.12.34.56.78"}}},
      {"dossier 12 34 56 78 90 12", {}},
      {"0612345678", {{"PHONE", "PHONE_LISTE", "0612345678"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(seen(detect(doc, c.text)), c.expected) << c.text;
}

class Ages : public ::testing::Test {
 protected:
  void SetUp() override {
    set_rule_code(doc, "age_number", R"(\d+)");
    set_rule_code(doc, "age_address", R"((?:rue|avenue|place) (?:des |du |de )?\d{1,3} ans)");
    add_rule_category(doc, "age_regex", "AGE", {R"((?:âgée? de )?\d+ ans?)"});
  }
  std::vector<Seen> ages(std::string_view text) { return seen(detect(doc, text)); }
  static std::vector<Seen> one(const char* text) { return {{"AGE", "AGE", text}}; }

  ordered_json doc = minimal_pack();
};

TEST_F(Ages, ThePlausibleAgesFromOneToOneHundredTwenty) {
  EXPECT_EQ(ages("Mme Durand, âgée de 45 ans, est venue."), one("âgée de 45 ans"));
  EXPECT_EQ(ages("un enfant de 1 an"), one("1 an"));
  EXPECT_EQ(ages("elle a 120 ans"), one("120 ans"));
  for (const char* text : {"elle a 0 an", "elle a 121 ans", "elle a 150 ans", "elle a 000 an",
                           "elle a 99999999999999999999999 ans"}) {
    EXPECT_EQ(ages(text), std::vector<Seen>{}) << text;
  }
  EXPECT_EQ(ages("elle a 0045 ans"), one("0045 ans"));
}

TEST_F(Ages, DurationsAreNotAgesUnlessAPersonIsNamedNearby) {
  struct Case {
    const char* text;
    bool kept;
  };
  const Case cases[] = {
      {"suivie depuis 12 ans", false},
      {"Il y a 12 ans, la famille", false},
      {"Madame suivie depuis 12 ans", true},
      {"suivie depuis 12 ans, âgé", true},
      {"suivie depuis 12 ans par M. X", true},
      // A duration word on the previous line does not count, nor a person word.
      {"suivie depuis\n12 ans", true},
      {"Madame\nsuivie depuis 12 ans", false},
      // The duration word must lie within the 24 characters before the age.
      {"depuis..................12 ans", false},
      {"depuis...................12 ans", true},
      // Nor does one of the sentence before: a sentence ends at a full stop, "!", "?" or "…" followed
      // by blanks and a capital letter, not at a dot before a digit or a lower-case word.
      {"Suivie depuis janvier. Léa, 9 ans", true},
      {"Suivie depuis peu ! Léa, 9 ans", true},
      {"Il y a… Une fille de 9 ans", true},
      {"suivie depuis env. 9 ans", false},
      {"depuis janvier. puis 9 ans", false},
      {"depuis janvier.Léa 9 ans", false},
      {"Après l'audience. Il y a 9 ans", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ages(c.text).size(), c.kept ? 1u : 0u) << c.text;
}

// The window is the 25 characters around the match whether or not a line feed is near: on a long
// line, a person word 25 characters after the age counts and one 26 characters after does not.
TEST_F(Ages, TheWindowIsTheSameOnALongLine) {
  const std::string before(300, 'x');
  const std::string after(300, 'y');
  const struct {
    std::string middle;
    bool kept;
  } cases[] = {
      {" suivie depuis 12 ans " + std::string(18, '.') + "Madame ", true},   // ends 25 characters after
      {" suivie depuis 12 ans " + std::string(19, '.') + "Madame ", false},  // 26
      {" Madame, 45 ans ", true},
      {" rue des 45 ans ", false},
  };
  for (const auto& c : cases) {
    const std::string text = before + c.middle + after;
    EXPECT_EQ(ages(text).size(), c.kept ? 1u : 0u) << c.middle;
    EXPECT_EQ(ages(before + "\n" + before + c.middle + after + "\n" + after).size(), c.kept ? 1u : 0u)
        << c.middle;
  }
}

TEST_F(Ages, AnAgeReadAsPartOfAnAddressIsDropped) {
  EXPECT_EQ(ages("Mme Durand, 3 place des 40 ans"), std::vector<Seen>{});
  EXPECT_EQ(ages("Mme Durand, 3 place des\n40 ans"), one("40 ans"));
}

TEST_F(Ages, WithoutANumberThereIsNoAge) {
  add_rule_category(doc, "age_regex", "AGE_MOTS", {R"(quarante ans)"});
  EXPECT_EQ(ages("quarante ans"), std::vector<Seen>{});
  set_rule_code(doc, "age_number", R"(\d*)");  // matches, but empty
  EXPECT_EQ(ages("quarante ans"), std::vector<Seen>{});
}

}  // namespace
}  // namespace merovan_core::rules
