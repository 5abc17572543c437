// Case, file and record numbers.
#include <gtest/gtest.h>

#include "merovan_core/rules.hpp"
#include "rules_call.hpp"
#include "rules_harness.hpp"

namespace merovan_core::rules {
namespace {

using merovan_core::testing::add_rule_category;
using merovan_core::testing::minimal_pack;
using merovan_core::testing::rule_variant;
using merovan_core::testing::set_rule_code;
using nlohmann::ordered_json;
using testing::detect;
using testing::Seen;
using testing::seen;

// Named patterns close to the French pack's. In the texts below an identifier candidate is written
// between square brackets, which the test pattern captures as group 1.
ordered_json case_id_pack() {
  auto doc = minimal_pack();
  set_rule_code(doc, "id_cleanup", R"([\s/._\-])");
  set_rule_code(doc, "id_dossier_anchor", R"((?i)dossier|réf)");
  set_rule_code(doc, "id_special_anchor", R"((?i)parquet|jugement)");
  set_rule_code(doc, "id_siret", R"((?i)siret)");
  set_rule_code(doc, "id_finess", R"((?i)finess)");
  set_rule_code(doc, "id_phone_like", R"(^(?:0[1-9]\d{8}|\+33[1-9]\d{8}|0033[1-9]\d{8})$)");
  set_rule_code(doc, "id_postal_code", R"(^\d{5}$)");
  set_rule_code(doc, "id_short_alnum", R"(^[A-Z]{0,3}\d{4,8}[A-Z]?$)");
  doc["rules"]["id_structured_formats"] = {rule_variant(R"(^[A-Z]{2}-\d{4}-\d{3,5}$)"),
                                           rule_variant(R"(^[A-Z]{2}\d{5}$)")};
  return doc;
}

ordered_json bracket_pack() {
  auto doc = case_id_pack();
  add_rule_category(doc, "id_dossier_regex", "ID_DOSSIER", {R"(\[([^\]]*)\])"});
  return doc;
}

TEST(RulesCaseIds, Decisions) {
  const auto doc = bracket_pack();
  struct Case {
    const char* text;
    const char* accepted;  // nullptr: refused
  };
  const Case cases[] = {
      // Structured formats decide first, even next to a street word.
      {"rue [AB-2024-00123]", "AB-2024-00123"},
      {"n° allocataire [AB12345]", nullptr},  // short alphanumeric near an allowance word
      {"référence [AB12345]", "AB12345"},
      // Registration numbers when introduced as such.
      {"FINESS [590 000 013]", "590 000 013"},
      {"FINESS rue [590000013]", "590000013"},
      {"[590000013]", "590000013"},  // nine digits, by the last step
      {"SIRET [12345678901234]", "12345678901234"},
      {"[12345678901234]", nullptr},
      // Telephone numbers.
      {"[06 12 34 56 78]", nullptr},
      {"[+33 1 23]", nullptr},
      {"[0033 12 34]", nullptr},
      {"[1234567890]", nullptr},  // ten digits: refused by the last step
      // Social-security shapes and postal codes.
      {"[1 85 05 78 006 084]", nullptr},
      {"[185057800608436]", nullptr},
      {"[2850578006084]", nullptr},
      {"[3850578006084]", nullptr},
      {"[59000]", nullptr},
      // Near a street or postal word, even inside another word.
      {"bâtiment [123456]", nullptr},
      {"la crue [123456]", nullptr},
      {"cedex [ABC1234]", nullptr},
      // Letters and digits.
      {"[AB12C]", nullptr},
      {"[AB12CD]", "AB12CD"},
      {"[2024/AB/17]", "2024/AB/17"},
      // Twelve digits only with an anchor.
      {"[123456789012]", nullptr},
      {"dossier [123456789012]", "123456789012"},
      {"jugement [1234 5678 9012]", "1234 5678 9012"},
      // Six to eleven digits, ten excepted.
      {"[12345]", nullptr},
      {"[123456]", "123456"},
      {"[12345678]", "12345678"},
      {"[12345678901]", "12345678901"},
      {"[ABCDEF]", nullptr},
  };
  for (const auto& c : cases) {
    const auto found = seen(detect(doc, c.text));
    if (c.accepted == nullptr) {
      EXPECT_EQ(found, std::vector<Seen>{}) << c.text;
    } else {
      EXPECT_EQ(found, (std::vector<Seen>{{"ID_DOSSIER", "ID_DOSSIER", c.accepted}})) << c.text;
    }
  }
}

TEST(RulesCaseIds, ASearchThatFailsCountsAsNoMatch) {
  // Nested quantifiers over a run of a's exhaust PCRE2's match limit before any other alternative
  // is tried further on.
  const std::string run(40, 'a');

  // The registration-number anchor fails: nine digits are not accepted by it, and the street word
  // then refuses them.
  auto finess = bracket_pack();
  set_rule_code(finess, "id_finess", R"((a+)+(?=b)|finess)");
  EXPECT_EQ(seen(detect(finess, run + " finess [590000013] rue")), std::vector<Seen>{});
  EXPECT_EQ(seen(detect(finess, "finess [590000013] rue")),
            (std::vector<Seen>{{"ID_DOSSIER", "ID_DOSSIER", "590000013"}}));

  // The short-number test fails: the structured identifier is accepted despite the allowance word.
  auto short_alnum = bracket_pack();
  short_alnum["rules"]["id_structured_formats"] = nlohmann::ordered_json::array({rule_variant(R"(^a+\d+$)")});
  set_rule_code(short_alnum, "id_short_alnum", R"((a+)+(?=b)|\d)");
  EXPECT_EQ(seen(detect(short_alnum, "allocataire [" + run + "12345]")),
            (std::vector<Seen>{{"ID_DOSSIER", "ID_DOSSIER", run + "12345"}}));
  EXPECT_EQ(seen(detect(short_alnum, "allocataire [a12345]")), std::vector<Seen>{});
}

TEST(RulesCaseIds, TheContextIsFortyCharactersAroundTheMatchStart) {
  const auto doc = bracket_pack();
  // "rue" 41 characters before the match is out of reach; 40 is within.
  EXPECT_EQ(detect(doc, "rue" + std::string(38, '.') + "[123456]").size(), 1u);
  EXPECT_EQ(detect(doc, "rue" + std::string(37, '.') + "[123456]").size(), 0u);
  // After it, up to the match's start plus the identifier's 6 characters plus 40: 46 characters.
  EXPECT_EQ(detect(doc, "[123456]" + std::string(36, '.') + "rue").size(), 1u);
  EXPECT_EQ(detect(doc, "[123456]" + std::string(35, '.') + "rue").size(), 0u);
}

TEST(RulesCaseIds, GroupAndWholeMatchOffsets) {
  auto doc = case_id_pack();
  add_rule_category(doc, "id_dossier_regex", "ID_DOSSIER", {R"(\[([^\]]*)\])", R"(\s*n° ?\d{6,}\s*)"});
  add_rule_category(doc, "id_dossier_regex", "ID_OPTIONNEL", {R"(<(\d+)?>)"});
  struct Case {
    const char* text;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"dossier [  AB123456 ]", {{"ID_DOSSIER", "ID_DOSSIER", "AB123456"}}},
      {"dossier [\u00A0]", {}},
      {"dossier  n° 2024123 suivi", {{"ID_DOSSIER", "ID_DOSSIER", "n° 2024123"}}},
      // The optional group did not take part: the whole match is the value.
      {"<>", {}},
      {"<1234567>", {{"ID_DOSSIER", "ID_OPTIONNEL", "1234567"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(seen(detect(doc, c.text)), c.expected) << c.text;
}

TEST(RulesCaseIds, OfTwoOverlappingIdentifiersTheLongerStays) {
  auto doc = case_id_pack();
  add_rule_category(doc, "id_dossier_regex", "ID_CHIFFRES", {R"(\d{6,})"});
  add_rule_category(doc, "id_dossier_regex", "ID_CROCHETS", {R"(\[([^\]]*)\])"});
  // The longer one comes second: it replaces the shorter; the same span a second time is dropped.
  EXPECT_EQ(seen(detect(doc, "Réf [AB123456] et [1234567]")),
            (std::vector<Seen>{{"ID_DOSSIER", "ID_CHIFFRES", "1234567"},
                               {"ID_DOSSIER", "ID_CROCHETS", "AB123456"}}));

  // The longer one comes first: the shorter is dropped. Equal lengths: the earlier stays.
  auto reversed = case_id_pack();
  add_rule_category(reversed, "id_dossier_regex", "ID_LONG", {R"(AB\d{6})"});
  add_rule_category(reversed, "id_dossier_regex", "ID_COURT", {R"(\d{6})", R"(B\d{6})", R"(AB\d{5})"});
  EXPECT_EQ(seen(detect(reversed, "Réf AB123456")),
            (std::vector<Seen>{{"ID_DOSSIER", "ID_LONG", "AB123456"}}));
}

TEST(RulesCaseIds, AWalkStoppedByALongerIdentifierKeepsItsEarlierRemovals) {
  auto doc = case_id_pack();
  add_rule_category(doc, "id_dossier_regex", "ID_X", {R"(A1{5})"});  // [0, 6)
  add_rule_category(doc, "id_dossier_regex", "ID_Y", {R"(B2{7})"});  // [7, 15)
  add_rule_category(doc, "id_dossier_regex", "ID_N",
                    {R"(1{3} B2{3})"});  // [3, 11): longer than X, not than Y
  EXPECT_EQ(seen(detect(doc, "A11111 B2222222")), (std::vector<Seen>{{"ID_DOSSIER", "ID_Y", "B2222222"}}));
}

TEST(RulesCaseIds, ABankAccountNumberIsCheckedModulo97) {
  const struct {
    const char* value;
    bool valid;
  } cases[] = {
      {"FR76 3000 6000 0112 3456 7890 189", true},
      {"FR7630006000011234567890189", true},
      {"fr76 3000 6000 0112 3456 7890 189", true},   // letters in either case
      {"FR1420041010050500013M02606", true},         // a letter inside the account
      {"DE89 3704 0044 0532 0130 00", true},          // another country, another length
      {"GB82 WEST 1234 5698 7654 32", true},
      {"FR77 3000 6000 0112 3456 7890 189", false},  // one check digit off
      {"FR76 3000 6000 0112 3456 7890 198", false},  // two digits swapped
      {"FR76 3000 6000", false},                     // too short
      {"1176 3000 6000 0112 3456 7890 189", false},  // no country
      {"FRAB 3000 6000 0112 3456 7890 189", false},  // no check digits
      {"FR76 3000 6000 0112 3456 7890 18_", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::iban_valid(c.value), c.valid) << c.value;
}

TEST(RulesCaseIds, TheBankAccountCategoryTakesExactlyTheValidNumbers) {
  auto doc = bracket_pack();
  add_rule_category(doc, "id_dossier_regex", "IBAN", {R"(\{([^}]*)\})"});
  // A valid number is taken next to a street word that refuses every other identifier; an invalid
  // one is refused even where the ordinary decision would accept it.
  EXPECT_EQ(seen(detect(doc, "3 rue du Port {FR76 3000 6000 0112 3456 7890 189}")),
            (std::vector<Seen>{{"ID_DOSSIER", "IBAN", "FR76 3000 6000 0112 3456 7890 189"}}));
  EXPECT_EQ(seen(detect(doc, "{FR77 3000 6000 0112 3456 7890 189}")), std::vector<Seen>{});
  EXPECT_EQ(seen(detect(doc, "[FR77300060000112345678901]")),
            (std::vector<Seen>{{"ID_DOSSIER", "ID_DOSSIER", "FR77300060000112345678901"}}));
}

TEST(RulesCaseIds, OtherLabelsAreNeverReplaced) {
  auto doc = bracket_pack();
  add_rule_category(doc, "nir_regex", "NIR", {R"(\[\d+\])"});
  add_rule_category(doc, "date_regex", "DATE", {R"(\d{4})"});
  EXPECT_EQ(seen(detect(doc, "[12345678]")), (std::vector<Seen>{{"DATE", "DATE", "1234"},
                                                                {"DATE", "DATE", "5678"},
                                                                {"NIR", "NIR", "[12345678]"},
                                                                {"ID_DOSSIER", "ID_DOSSIER", "12345678"}}));
}

}  // namespace
}  // namespace merovan_core::rules
