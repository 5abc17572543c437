/*
 * Reads small JSON documents into RulesResources and checks either the values built or the exact
 * error message with its line and column. The tests on the reader pass the rules section alone as
 * text, so positions count from its first character. The last test instead writes a whole pack to
 * a scratch directory and loads it, which shows the same errors behind the prefix that loading
 * adds. Since messages are compared literally, changing a wording, the order of checks or the
 * point where an error is raised breaks the tables.
 */
#include "merovan_core/rules_resources.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "merovan_core/pack.hpp"
#include "test_pack.hpp"

namespace merovan_core::pack {
namespace {

using merovan_core::testing::add_rule_category;
using merovan_core::testing::minimal_pack;
using merovan_core::testing::ScratchDir;
using nlohmann::ordered_json;

merovan_json::Result<RulesResources> read_rules(std::string_view text) {
  return merovan_json::read_document<RulesResources>(text);
}

// A successful read becomes "(read)", so a case that should fail but does not shows up as an
// ordinary mismatch and `error()` is never called on a good result.
std::string error_of(std::string_view text) {
  auto r = read_rules(text);
  return r ? std::string("(read)") : r.error().message();
}

// Inserted as a format argument, so its braces stay single; only braces written in the format
// string itself must be doubled.
constexpr std::string_view kVariant = R"({"python": "p", "ignorecase": false, "exact": "e"})";

TEST(RulesResources, ReadsSectionsCategoriesAndPatternsInFileOrder) {
  auto doc = minimal_pack();
  // The two org_regex calls end up in one section, so three added categories give the two sections
  // expected below.
  add_rule_category(doc, "org_regex", "ORG_CAF", {"CAF", "Caisse d'allocations familiales"});
  add_rule_category(doc, "org_regex", "ORG_CPAM", {"CPAM"});
  // A category without patterns is kept with an empty list rather than dropped.
  add_rule_category(doc, "date_regex", "DATE", {});
  doc["rules"]["id_structured_formats"] = {testing::rule_variant("^A\\d+$"),
                                           testing::rule_variant("^B\\d+$")};
  auto r = read_rules(doc["rules"].dump());
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->sections.size(), 2u);
  EXPECT_EQ(r->sections[0].section, "org_regex");
  ASSERT_EQ(r->sections[0].categories.size(), 2u);
  EXPECT_EQ(r->sections[0].categories[0].category, "ORG_CAF");
  ASSERT_EQ(r->sections[0].categories[0].patterns.size(), 2u);
  EXPECT_EQ(r->sections[0].categories[0].patterns[1].exact, "Caisse d'allocations familiales");
  EXPECT_EQ(r->sections[0].categories[1].category, "ORG_CPAM");
  EXPECT_TRUE(r->sections[1].categories[0].patterns.empty());
  // This test adds nothing to `code`, so the 15 entries come from minimal_pack.
  EXPECT_EQ(r->code.size(), 15u);
  ASSERT_EQ(r->id_structured_formats.size(), 2u);
  EXPECT_EQ(r->id_structured_formats[1].exact, "^B\\d+$");
}

TEST(RulesResources, ObjectAndArrayFormsKeysInAnyOrderUnknownKeysSkipped) {
  // The first section and its category are arrays, read by position; the second are objects with
  // their keys reversed. `_note` and `extra` are unknown keys at two depths, and `{0}` puts the
  // same variant in three places.
  const std::string text = fmt::format(
      R"({{"_note": "x", "id_structured_formats": [{0}], "code": {{"age_number": {0}}},
          "sections": [["nir_regex", [["NIR", [{0}]]]],
                       {{"categories": [{{"patterns": [], "category": "NIR_BIS", "extra": [1]}}], "section": "autre"}}]}})",
      kVariant);
  auto r = read_rules(text);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->sections.size(), 2u);
  EXPECT_EQ(r->sections[0].section, "nir_regex");
  EXPECT_EQ(r->sections[0].categories[0].category, "NIR");
  EXPECT_EQ(r->sections[0].categories[0].patterns[0].exact, "e");
  EXPECT_EQ(r->sections[1].section, "autre");
  EXPECT_EQ(r->sections[1].categories[0].category, "NIR_BIS");
  EXPECT_EQ(r->code.at("age_number").python, "p");
  EXPECT_EQ(r->id_structured_formats.size(), 1u);

  // The outer record can be an array too, its elements being sections, code and structured formats
  // in that order.
  auto array_form = read_rules(fmt::format(R"([[], {{}}, [{}]])", kVariant));
  ASSERT_TRUE(array_form) << array_form.error().message();
  EXPECT_EQ(array_form->id_structured_formats[0].exact, "e");
}

TEST(RulesResources, ReadingErrors) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Columns count bytes: "règles" with its quotes has 8 characters but ends at column 9, because
  // "è" takes two bytes. A missing field is reported at the closing brace, when no further key can
  // come (column 28 in the first case), and a duplicate at the end of the repeated key. Reading
  // stops at the first error, so most cases can omit later fields.
  const Case cases[] = {
      {"missing structured formats", R"({"sections": [], "code": {}})",
       "missing field `id_structured_formats` at line 1 column 28"},
      {"missing sections", R"({"code": {}, "id_structured_formats": []})",
       "missing field `sections` at line 1 column 41"},
      {"duplicate code", R"({"code": {}, "code": {}})", "duplicate field `code` at line 1 column 19"},
      {"short array", R"([[], {}])",
       "invalid length 2, expected struct RulesResources with 3 elements at line 1 column 8"},
      {"long array", R"([[], {}, [], 1])", "trailing characters at line 1 column 14"},
      {"not a record", R"("règles")",
       "invalid type: string \"règles\", expected struct RulesResources at line 1 column 9"},
      {"section not a record", R"({"sections": [true]})",
       "invalid type: boolean `true`, expected struct RuleSection at line 1 column 18"},
      {"section short array", R"({"sections": [["org_regex"]]})",
       "invalid length 1, expected struct RuleSection with 2 elements at line 1 column 27"},
      {"section without categories", R"({"sections": [{"section": "org_regex"}]})",
       "missing field `categories` at line 1 column 38"},
      {"duplicate section name", R"({"sections": [{"section": "a", "section": "b"}]})",
       "duplicate field `section` at line 1 column 40"},
      {"category not a record", R"({"sections": [{"section": "a", "categories": [3]}]})",
       "invalid type: integer `3`, expected struct RuleCategory at line 1 column 47"},
      {"category short array", R"({"sections": [["a", [["DATE"]]]]})",
       "invalid length 1, expected struct RuleCategory with 2 elements at line 1 column 29"},
      {"category without patterns", R"({"sections": [["a", [{"category": "DATE"}]]]})",
       "missing field `patterns` at line 1 column 41"},
      {"category name not a string", R"({"sections": [["a", [[7, []]]]]})",
       "invalid type: integer `7`, expected a string at line 1 column 23"},
      {"pattern without python",
       R"({"sections": [["a", [["DATE", [{"ignorecase": false, "exact": "x"}]]]]]})",
       "missing field `python` at line 1 column 66"},
      {"structured format not a record", R"({"sections": [], "code": {}, "id_structured_formats": ["^A$"]})",
       "invalid type: string \"^A$\", expected struct RuleVariant at line 1 column 60"},
      {"code not a map", R"({"sections": [], "code": []})",
       "invalid type: sequence, expected a map at line 1 column 26"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.name << "\n" << c.text;
}

TEST(RulesResources, CategoryNamesOfDetectedSectionsMustBePlaceholderLabels) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // empty: accepted
  };
  // The ending shared by the refusals; each case adds the category and section before it and the
  // position after it.
  const std::string refusal =
      " : ce nom ne peut pas servir de libellé de placeholder (une majuscule A-Z, puis "
      "des majuscules, des chiffres ou « _ »)";
  // The position is the end of the category's name, even when the section's name comes after the
  // categories: "Phone" is reported at column 50, although it can be judged only once phone_regex
  // is read. Refused documents may lack `code` and the formats because the name fails first;
  // accepted ones must be complete, or they would fail on a missing field.
  const Case cases[] = {
      {"lower case", R"({"sections": [["org_regex", [["org_caf", []]]]]})",
       "catégorie \"org_caf\" de la section org_regex" + refusal + " at line 1 column 39"},
      {"empty name", R"({"sections": [["date_regex", [["DATE", []], ["", []]]]]})",
       "catégorie \"\" de la section date_regex" + refusal + " at line 1 column 47"},
      {"leading digit", R"({"sections": [["id_dossier_regex", [["9DOSSIER", []]]]]})",
       "catégorie \"9DOSSIER\" de la section id_dossier_regex" + refusal + " at line 1 column 47"},
      {"space and accent", "{\"sections\": [[\"etab_categories\", [[\"ETAB CRÈCHE\", []]]]]}",
       "catégorie \"ETAB CRÈCHE\" de la section etab_categories" + refusal + " at line 1 column 50"},
      {"name given after the categories",
       R"({"sections": [{"categories": [{"category": "Phone", "patterns": []}], "section": "phone_regex"}]})",
       "catégorie \"Phone\" de la section phone_regex" + refusal + " at line 1 column 50"},
      {"valid names",
       R"({"sections": [["org_regex", [["ORG_CAF", []], ["ORG_2", []], ["O", []]]]], "code": {},
                          "id_structured_formats": []})",
       ""},
      {"section the detector never consults", R"({"sections": [["brouillon", [["à revoir", []]]]], "code": {},
                                                  "id_structured_formats": []})",
       ""},
  };
  for (const auto& c : cases) {
    auto r = read_rules(c.text);
    if (c.message.empty()) {
      // The streamed part is evaluated only when the expectation fails, so `error()` is not called
      // on a successful read.
      EXPECT_TRUE(r) << c.name << ": " << r.error().message();
    } else {
      EXPECT_EQ(r ? std::string("(read)") : r.error().message(), c.message) << c.name;
    }
  }
}

TEST(RulesResources, PackLoadReportsRulesErrorsWithTheirPosition) {
  auto doc = minimal_pack();
  doc["rules"].erase("id_structured_formats");
  ScratchDir dir;
  auto missing = Pack::load(dir.write_pack(doc));
  ASSERT_FALSE(missing);
  // Only the start is compared, up to "at line ", since the position depends on how the whole pack
  // is laid out in the file.
  EXPECT_TRUE(
      missing.error().message().starts_with("pack invalide : missing field `id_structured_formats` at line "))
      << missing.error().message();

  // Starts again from a complete pack; otherwise the field erased above would still be missing and
  // could be reported in place of the bad name.
  doc = minimal_pack();
  // "âge" breaks the label rule at its first character, and age_regex is a section where that rule
  // applies.
  add_rule_category(doc, "age_regex", "âge", {"\\d+ ans"});
  auto bad_name = Pack::load(dir.write_pack(doc));
  ASSERT_FALSE(bad_name);
  EXPECT_TRUE(
      bad_name.error().message().starts_with("pack invalide : catégorie \"âge\" de la section age_regex : "))
      << bad_name.error().message();
}

}  // namespace
}  // namespace merovan_core::pack
