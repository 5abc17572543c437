// The frame of a detection call, organisations, establishments and addresses.
#include <gtest/gtest.h>

#include "merovan_core/rules.hpp"
#include "rules_harness.hpp"

namespace merovan_core::rules {
namespace {

using merovan_core::testing::add_rule_category;
using merovan_core::testing::minimal_pack;
using merovan_core::testing::set_rule_code;
using nlohmann::ordered_json;
using testing::detect;
using testing::FakeFragments;
using testing::Seen;
using testing::seen;

// A location complement after an organisation: optional blank, a preposition, capitalised words.
constexpr std::string_view kLocExtension =
    R"(^\s?(?:de la |de l'|du |des |de |d')\p{Lu}[\p{L}'-]*(?: \p{Lu}[\p{L}'-]*)*)";

struct Span {
  size_t start;
  size_t end;
  friend bool operator==(const Span&, const Span&) = default;
};
std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << "[" << s.start << ", " << s.end << ")";
}

std::vector<Span> spans(const std::vector<Entity>& findings) {
  std::vector<Span> out;
  for (const auto& f : findings) out.push_back({f.start, f.end});
  return out;
}

TEST(RulesDetect, EmptyTextAndAbsentSections) {
  auto doc = minimal_pack();
  add_rule_category(doc, "date_regex", "DATE", {R"(\d{1,2} mars \d{4})"});
  EXPECT_TRUE(detect(doc, "").empty());
  // No org_regex section: no organisation and no error; the other stages still run.
  EXPECT_EQ(seen(detect(doc, "CCAS de Lens, le 3 mars 1975")),
            (std::vector<Seen>{{"DATE", "DATE", "3 mars 1975"}}));
}

TEST(RulesDetect, FindingsComeStageByStageThenCategoryPatternAndTextOrder) {
  auto doc = minimal_pack();
  // Sections deliberately listed out of stage order in the pack.
  add_rule_category(doc, "per_initiale_regex", "PER", {R"(M\. \p{Lu}\.)"});
  add_rule_category(doc, "date_regex", "DATE", {R"(\d{4})", R"(\d{1,2} mars)"});
  add_rule_category(doc, "date_regex", "DATE_JOUR", {R"(lundi)"});
  add_rule_category(doc, "org_regex", "ORG_CAF", {"CAF"});
  add_rule_category(doc, "email_regex", "EMAIL", {R"(\S+@\S+\.fr)"});
  const std::string text = "lundi 3 mars 1975 et 1980, M. D. a écrit à la CAF (j.dupont@caf.fr)";
  EXPECT_EQ(seen(detect(doc, text)), (std::vector<Seen>{
                                         {"ORG", "ORG_CAF", "CAF"},
                                         {"DATE", "DATE", "1975"},
                                         {"DATE", "DATE", "1980"},
                                         {"DATE", "DATE", "3 mars"},
                                         {"DATE", "DATE_JOUR", "lundi"},
                                         {"EMAIL", "EMAIL", "(j.dupont@caf.fr"},
                                         {"PER", "PER", "M. D."},
                                     }));
}

TEST(RulesDetect, OffsetsAreBytesOfTheText) {
  auto doc = minimal_pack();
  add_rule_category(doc, "per_initiale_regex", "PER", {R"(\p{Lu}\p{Ll}+)"});
  // "é" is two bytes: the name that starts at the third character starts at byte 3.
  const auto found = detect(doc, "éeDupont");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "Dupont");
  EXPECT_EQ(spans(found), (std::vector<Span>{{3, 9}}));
  // Leading blanks of a match are not part of the finding.
  EXPECT_EQ(spans(detect(doc, "né\u00A0 Dupont")), (std::vector<Span>{{6, 12}}));
}

TEST(RulesOrganisations, ExtensionByALocationComplement) {
  auto doc = minimal_pack();
  set_rule_code(doc, "loc_extension", kLocExtension);
  add_rule_category(doc, "org_regex", "ORG_CCAS_CIAS", {"CCAS"});
  add_rule_category(doc, "etab_categories", "ETAB_EHPAD", {"EHPAD"});
  struct Case {
    const char* text;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"Le CCAS de Lens a appelé.", {{"ORG", "ORG_CCAS_CIAS", "CCAS de Lens"}}},
      {"L'EHPAD des Tilleuls Verts ouvre.", {{"ETAB", "ETAB_EHPAD", "EHPAD des Tilleuls Verts"}}},
      {"CCAS d'Arras", {{"ORG", "ORG_CCAS_CIAS", "CCAS d'Arras"}}},
      // A line feed between the name and its complement stays in the finding, so that its text is
      // what lies between its offsets.
      {"Le CCAS\nde Lens", {{"ORG", "ORG_CCAS_CIAS", "CCAS\nde Lens"}}},
      // No complement, or one that does not start right after the finding.
      {"Le CCAS a appelé de Lens.", {{"ORG", "ORG_CCAS_CIAS", "CCAS"}}},
      {"Le CCAS de lens", {{"ORG", "ORG_CCAS_CIAS", "CCAS"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(seen(detect(doc, c.text)), c.expected) << c.text;
}

TEST(RulesOrganisations, ExtensionStopsAtPunctuationAndAtFiftyCharacters) {
  auto doc = minimal_pack();
  // A complement that may reach further: anything, then "de" and a capitalised word.
  set_rule_code(doc, "loc_extension", R"([^\n]*? de \p{Lu}\p{L}*)");
  add_rule_category(doc, "org_regex", "ORG_CAF", {"CAF"});
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"la CAF du département de Lille", "CAF du département de Lille"},
      {"la CAF. Puis de Lille", "CAF"},
      {"la CAF ; puis de Lille", "CAF"},
      // The capital of the complement is the 52nd character after the finding.
      {"la CAF du secteur nord, ici, là, encore ici, et aussi de Lille", "CAF"},
      {"la CAF du secteur, ici, là, et aussi un peu de Lille",
       "CAF du secteur, ici, là, et aussi un peu de Lille"},
  };
  for (const auto& c : cases) {
    const auto found = detect(doc, c.text);
    ASSERT_EQ(found.size(), 1u) << c.text;
    EXPECT_EQ(found[0].text, c.expected) << c.text;
  }
}

TEST(RulesOrganisations, AComplementOfBlanksOnlyChangesNothing) {
  auto doc = minimal_pack();
  set_rule_code(doc, "loc_extension", R"(^\s+)");
  add_rule_category(doc, "org_regex", "ORG_CAF", {"CAF"});
  EXPECT_EQ(seen(detect(doc, "la CAF   de Lille")), (std::vector<Seen>{{"ORG", "ORG_CAF", "CAF"}}));
}

TEST(RulesOrganisations, TrailingContextWordsOfOrgCategories) {
  auto doc = minimal_pack();
  set_rule_code(doc, "loc_extension", kLocExtension);
  const std::string words = R"(Mission locale(?:[ \t\n]+[\p{L}.]+)*)";
  add_rule_category(doc, "org_regex", "ORG_MISSION_LOCALE", {words});
  add_rule_category(doc, "org_regex", "MISSION", {R"(Mission (?:[\p{L}]+ )*bureau)"});
  struct Case {
    const char* text;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"Mission locale avec bureau",
       {{"ORG", "ORG_MISSION_LOCALE", "Mission locale"}, {"ORG", "MISSION", "Mission locale avec bureau"}}},
      {"Mission locale de Lens avec bureau",
       {{"ORG", "ORG_MISSION_LOCALE", "Mission locale de Lens"},
        {"ORG", "MISSION", "Mission locale de Lens avec bureau"}}},
      // Case does not matter; punctuation makes another word.
      {"Mission locale Tél", {{"ORG", "ORG_MISSION_LOCALE", "Mission locale"}}},
      {"Mission locale TEL", {{"ORG", "ORG_MISSION_LOCALE", "Mission locale"}}},
      {"Mission locale tél.", {{"ORG", "ORG_MISSION_LOCALE", "Mission locale tél."}}},
      // A context word followed by an ordinary word stays.
      {"Mission locale pour jeunes", {{"ORG", "ORG_MISSION_LOCALE", "Mission locale pour jeunes"}}},
      // Words separated by more than one blank: the end moves to the last kept word.
      {"Mission locale  Artois\n\navec  bureau", {{"ORG", "ORG_MISSION_LOCALE", "Mission locale  Artois"}}},
      // Nothing to trim: the finding stays as found, blanks included.
      {"Mission locale  Artois", {{"ORG", "ORG_MISSION_LOCALE", "Mission locale  Artois"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(seen(detect(doc, c.text)), c.expected) << c.text;
}

TEST(RulesOrganisations, AFindingOfContextWordsOnlyIsKept) {
  auto doc = minimal_pack();
  add_rule_category(doc, "org_regex", "ORG_X", {R"(avec bureau)"});
  EXPECT_EQ(seen(detect(doc, "un rendez-vous avec bureau")),
            (std::vector<Seen>{{"ORG", "ORG_X", "avec bureau"}}));
}

TEST(RulesOrganisations, EstablishmentsKeepTheirContextWords) {
  auto doc = minimal_pack();
  add_rule_category(doc, "etab_categories", "ETAB_IME", {R"(IME \p{Lu}\p{L}+ avec)"});
  EXPECT_EQ(seen(detect(doc, "l'IME Bellevue avec")),
            (std::vector<Seen>{{"ETAB", "ETAB_IME", "IME Bellevue avec"}}));
}

class ServiceSocial : public ::testing::Test {
 protected:
  void SetUp() override {
    set_rule_code(doc, "service_social_split", R"((?i)^service social(?: (?:de la|de l'|du|des|de)\b| d')?)");
    add_rule_category(doc, "org_regex", "ORG_SERVICE_SOCIAL", {R"((?i)service social[\p{L}' ]*)"});
  }
  ordered_json doc = minimal_pack();
  FakeFragments fragments;
};

TEST_F(ServiceSocial, KeptOnlyWhenTheNameAfterTheSplitIsRecognised) {
  fragments.ner["Centre Hospitalier"] = {"ORG"};
  fragments.gazetteer["Roubaix"] = {"LOC_CITY", "LOC"};
  fragments.gazetteer["Pasteur"] = {"PER"};
  const auto found = detect(
      doc,
      "le service social du Centre Hospitalier, le Service social de Roubaix, le service social de Pasteur",
      &fragments);
  EXPECT_EQ(seen(found),
            (std::vector<Seen>{{"ORG", "ORG_SERVICE_SOCIAL", "service social du Centre Hospitalier"},
                               {"ORG", "ORG_SERVICE_SOCIAL", "Service social de Roubaix"}}));
  // Both detectors are asked every time, the model first.
  EXPECT_EQ(fragments.asked,
            (std::vector<std::string>{"ner:Centre Hospitalier", "gaz:Centre Hospitalier", "ner:Roubaix",
                                      "gaz:Roubaix", "ner:Pasteur", "gaz:Pasteur"}));
}

TEST_F(ServiceSocial, AcceptedLabels) {
  struct Case {
    std::vector<std::string> ner;
    std::vector<std::string> gazetteer;
    bool kept;
  };
  const Case cases[] = {
      {{"LOC"}, {}, true},
      {{"PER", "ORG"}, {}, true},
      {{}, {"ETAB"}, true},
      {{}, {"ORG"}, true},
      {{}, {"LOC"}, true},
      {{"ETAB"}, {}, false},
      {{"PER"}, {"PER", "LOC_CITY"}, false},
      {{}, {}, false},
  };
  for (const auto& c : cases) {
    FakeFragments f;
    f.ner["Lens"] = c.ner;
    f.gazetteer["Lens"] = c.gazetteer;
    EXPECT_EQ(detect(doc, "service social de Lens", &f).size(), c.kept ? 1u : 0u)
        << ::testing::PrintToString(c.ner) << " " << ::testing::PrintToString(c.gazetteer);
  }
}

TEST_F(ServiceSocial, DroppedWithoutSplitOrWithAOneCharacterRest) {
  fragments.ner["X"] = {"ORG"};
  EXPECT_TRUE(detect(doc, "service social de X", &fragments).empty());
  EXPECT_TRUE(fragments.asked.empty());

  // The split does not match: a pattern of the category can find text the split refuses.
  add_rule_category(doc, "org_regex", "ORG_SERVICE_SOCIAL", {R"(social de Lens)"});
  fragments.ner["Lens"] = {"ORG"};
  EXPECT_EQ(seen(detect(doc, "service social de Lens", &fragments)),
            (std::vector<Seen>{{"ORG", "ORG_SERVICE_SOCIAL", "service social de Lens"}}));
}

TEST(RulesAddresses, AddressesEndWithTheirLineAndNeedThreeCharacters) {
  auto doc = minimal_pack();
  add_rule_category(doc, "addr_regex", "ADDR_STREET", {R"(\s*\d+,? rue [\p{L} \n]+)", R"(\s+\d{1,3}\s+)"});
  add_rule_category(doc, "addr_regex", "ADDR_FULL", {R"(\s*\d+,? rue [\p{L} \n]+)"});
  add_rule_category(doc, "addr_regex", "ADDR_APPT", {});
  struct Case {
    const char* text;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"Domicile : 12 rue des Lilas\nLille",
       {{"ADDR", "ADDR_STREET", "12 rue des Lilas"}, {"ADDR", "ADDR_FULL", "12 rue des Lilas"}}},
      {"au\n 4 rue Nationale ",
       {{"ADDR", "ADDR_STREET", "4 rue Nationale"}, {"ADDR", "ADDR_FULL", "4 rue Nationale"}}},
      // Two characters on the first line, or in all: dropped.
      {"né le 12 ", {}},
      {"au 123 ", {{"ADDR", "ADDR_STREET", "123"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(seen(detect(doc, c.text)), c.expected) << c.text;

  auto cut = minimal_pack();
  add_rule_category(cut, "addr_regex", "ADDR_STREET", {R"(\d+ ?\n[\p{L} ]+)"});
  EXPECT_TRUE(detect(cut, "bâtiment 12\nrue des Lilas").empty());
  EXPECT_EQ(seen(detect(cut, "bâtiment 123\nrue des Lilas")),
            (std::vector<Seen>{{"ADDR", "ADDR_STREET", "123"}}));
}

}  // namespace
}  // namespace merovan_core::rules
