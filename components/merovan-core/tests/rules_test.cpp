/*
 * Checks how a rule set is built from a JSON pack and what three of its supporting pieces return:
 * the entity builder, the character view of a UTF-8 text, and the telephone check. The tests that
 * need rules start from a minimal pack, alter the JSON document, then pass it to build_rules,
 * which gives either the rules or an error whose message is compared word for word. The view is
 * compared with hand-written offsets, with a second view using wider offsets, and with a table
 * made by plain decoding.
 */
#include "merovan_core/rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "merovan_unicode/unicode.hpp"
#include "rules_harness.hpp"

namespace merovan_core::rules {
namespace {

using merovan_core::testing::add_rule_category;
using merovan_core::testing::minimal_pack;
using merovan_core::testing::rule_variant;
using merovan_core::testing::set_rule_code;
using testing::build_rules;
using testing::detect;
using testing::Seen;
using testing::seen;

// Folds success and failure into one string, so that a test can compare either outcome with a
// single expectation. "(built)" stands for success.
std::string error_of(const nlohmann::ordered_json& doc) {
  auto r = build_rules(doc);
  return r ? std::string("(built)") : r.error().message();
}

TEST(RulesConstruction, TheMinimalPackBuildsADetectorThatFindsNothing) {
  auto rules = build_rules(minimal_pack());
  ASSERT_TRUE(rules) << rules.error().message();
  EXPECT_TRUE(rules->patterns().empty());
  // Looking up a required name must work even in the minimal pack. The sample holds a title, a
  // name and a telephone number, so a placeholder pattern that matched ordinary text would show
  // here.
  for (const auto name : Rules::kRequiredNames) {
    EXPECT_FALSE(regex_engine::is_match(rules->code(name).engine, "Mme Durand, 06 12 34 56 78")) << name;
  }
  testing::FakeFragments fragments;
  EXPECT_TRUE(rules->detect("Mme Durand, 06 12 34 56 78", fragments).empty());
  EXPECT_TRUE(rules->detect("", fragments).empty());
}

// The erasures add up on the same document, so each new message names a pattern that is looked up
// before the one reported previously.
TEST(RulesConstruction, MissingNamedPatternsAreReportedInLookupOrder) {
  auto doc = minimal_pack();
  doc["rules"]["code"].erase("age_address");
  EXPECT_EQ(error_of(doc), "motif age_address absent du pack");

  // age_address is still missing here, yet id_cleanup is reported: construction stops at the first
  // failed lookup.
  doc["rules"]["code"].erase("id_cleanup");
  EXPECT_EQ(error_of(doc), "motif id_cleanup absent du pack");

  // With no names left, the very first lookup fails, which makes loc_extension the head of the
  // order.
  doc["rules"]["code"] = nlohmann::ordered_json::object();
  EXPECT_EQ(error_of(doc), "motif loc_extension absent du pack");
}

TEST(RulesConstruction, APatternNeitherEngineCompilesEndsConstructionWithItsMessage) {
  // The group opened at the end is never closed, so this is a syntax error and not merely an
  // unsupported construct.
  const std::string bad = "(?<=a+)b(";
  struct Case {
    const char* name;
    void (*change)(nlohmann::ordered_json&, const std::string&);
  };
  const Case cases[] = {
      {"section pattern",
       [](nlohmann::ordered_json& d, const std::string& p) {
         // The valid pattern placed first shows that one bad variant among good ones is enough to
         // stop construction.
         add_rule_category(d, "autre", "X", {"ok", p});
       }},
      {"named pattern",
       [](nlohmann::ordered_json& d, const std::string& p) { set_rule_code(d, "age_number", p); }},
      {"structured format",
       [](nlohmann::ordered_json& d, const std::string& p) {
         d["rules"]["id_structured_formats"] = {rule_variant("^A$"), rule_variant(p)};
       }},
  };
  for (const auto& c : cases) {
    auto doc = minimal_pack();
    c.change(doc, bad);
    const std::string message = error_of(doc);
    // Only the start of the message is compared: the pattern itself, then the PCRE2 prefix. The
    // rest is the library's own wording.
    EXPECT_TRUE(message.starts_with(bad + " : PCRE2: error compiling pattern")) << c.name << ": " << message;
  }

  // Named patterns beyond the required ones are never compiled.
  auto doc = minimal_pack();
  set_rule_code(doc, "ancien_motif", bad);
  EXPECT_EQ(error_of(doc), "(built)");
}

// Indices run on across sections: "a" and "b" take 0 and 1, the empty category takes none, and "c"
// takes 2.
TEST(RulesConstruction, PatternsAreCompiledInPackOrderAndIndexedByCategory) {
  auto doc = minimal_pack();
  add_rule_category(doc, "date_regex", "DATE", {"a", "b"});
  add_rule_category(doc, "date_regex", "DATE_COURTE", {});
  add_rule_category(doc, "nir_regex", "NIR", {"c"});
  doc["rules"]["id_structured_formats"] = {rule_variant("^x$"), rule_variant("^y$")};
  auto rules = build_rules(doc);
  ASSERT_TRUE(rules) << rules.error().message();
  // Three and not five: the two structured formats live in a list of their own and do not shift
  // these indices.
  ASSERT_EQ(rules->patterns().size(), 3u);
  EXPECT_TRUE(regex_engine::is_match(rules->patterns()[2].engine, "c"));
  const auto* dates = rules->section("date_regex");
  ASSERT_NE(dates, nullptr);
  ASSERT_EQ(dates->size(), 2u);
  EXPECT_EQ((*dates)[0].name, "DATE");
  EXPECT_EQ((*dates)[0].pattern_indices, (std::vector<size_t>{0, 1}));
  EXPECT_TRUE((*dates)[1].pattern_indices.empty());
  EXPECT_EQ(rules->section("nir_regex")->at(0).pattern_indices, (std::vector<size_t>{2}));
  // An unknown section gives a null pointer, so a caller must test the result before using it.
  EXPECT_EQ(rules->section("addr_regex"), nullptr);
  ASSERT_EQ(rules->id_structured_formats().size(), 2u);
  EXPECT_TRUE(regex_engine::is_match(rules->id_structured_formats()[1].engine, "y"));
}

TEST(RulesConstruction, OnlyTheLaterOfTwoEqualSectionNamesIsSearched) {
  auto doc = minimal_pack();
  auto& sections = doc["rules"]["sections"];
  // The sections are pushed by hand so that the same name really stands twice in the array.
  sections.push_back({{"section", "date_regex"},
                      {"categories", {{{"category", "DATE_A"}, {"patterns", {rule_variant("mars")}}}}}});
  // This name is not one that detection searches, so its "mars" pattern compiles but yields no
  // finding, just like that of the replaced section.
  sections.push_back({{"section", "brouillon"},
                      {"categories", {{{"category", "DATE_X"}, {"patterns", {rule_variant("mars")}}}}}});
  sections.push_back({{"section", "date_regex"},
                      {"categories", {{{"category", "DATE_B"}, {"patterns", {rule_variant("1975")}}}}}});
  auto rules = build_rules(doc);
  ASSERT_TRUE(rules) << rules.error().message();
  EXPECT_EQ(rules->patterns().size(), 3u);  // the replaced section's pattern stays compiled
  EXPECT_EQ(seen(detect(doc, "né le 3 mars 1975")), (std::vector<Seen>{{"DATE", "DATE_B", "1975"}}));
}

TEST(RulesEntity, CarriesTheCategoryAndTheRuleAttributesInOrder) {
  const Entity e = entity(3, 8, "Dupont", "PER", "PER_INITIALE");
  EXPECT_EQ(e.text, "Dupont");
  EXPECT_EQ(e.label, "PER");
  EXPECT_EQ(e.sub_label, std::optional<std::string>("PER_INITIALE"));
  EXPECT_EQ(e.start, 3u);
  EXPECT_EQ(e.end, 8u);
  // Comparing the dump fixes the order of the keys as well as the form of the score, written 1.0
  // and not 1.
  EXPECT_EQ(e.attrs.dump(), R"({"source":"RULES","score":1.0})");
  EXPECT_TRUE(e.attrs.to_json().at("score").is_number_float());
}

// The byte offset where each code point of `text` starts, then its length, by a plain decode.
std::vector<size_t> offsets_of(std::string_view text) {
  std::vector<size_t> offsets;
  // The loop has no increment of its own: decode_at moves pos past the character it reads.
  for (size_t pos = 0; pos < text.size();) {
    offsets.push_back(pos);
    merovan_unicode::decode_at(text, pos);
  }
  // The closing entry makes the table one longer than the number of characters, so the end of the
  // text has an offset too.
  offsets.push_back(text.size());
  return offsets;
}

TEST(RulesDoc, WideOffsetsGiveTheSameView) {
  // Texts of 4 GiB or more take eight-byte samples; forced here on small texts, both views agree.
  for (const std::string& text :
       std::vector<std::string>{"", "a", "é1\xF0\x9F\x98\x80x", "ligne\nsuivante\n\u2028fin",
                                std::string(70, 'x') + "é" + std::string(40, '\n')}) {
    const Doc narrow(text);
    // The second argument is the length above which wide offsets are used; 0 forces them for a
    // text of one byte or more.
    const Doc wide(text, 0);
    ASSERT_FALSE(narrow.wide());
    // An empty text is not longer than 0, so it stays narrow and is excused here.
    ASSERT_TRUE(wide.wide() || text.empty());
    ASSERT_EQ(wide.size(), narrow.size()) << text;
    // The loop goes one past the end so that both views must also agree on out-of-range arguments.
    for (size_t byte = 0; byte <= text.size() + 1; ++byte)
      EXPECT_EQ(wide.charidx(byte), narrow.charidx(byte));
    for (size_t i = 0; i <= narrow.size() + 1; ++i) EXPECT_EQ(wide.byte_at(i), narrow.byte_at(i));
    for (size_t i = 0; i < narrow.size(); ++i) EXPECT_EQ(wide.is_line_feed(i), narrow.is_line_feed(i));
  }
}

TEST(RulesDoc, CharacterIndicesOfByteOffsets) {
  const Doc doc("é1\xF0\x9F\x98\x80x");  // é (2 bytes), 1, an emoji (4 bytes), x
  EXPECT_EQ(doc.size(), 4u);
  const std::vector<size_t> offsets{doc.offset(0), doc.offset(1), doc.offset(2), doc.offset(3),
                                    doc.offset(4)};
  EXPECT_EQ(offsets, (std::vector<size_t>{0, 2, 3, 7, 8}));
  EXPECT_EQ(doc.charidx(0), 0u);
  EXPECT_EQ(doc.charidx(2), 1u);
  EXPECT_EQ(doc.charidx(3), 2u);
  EXPECT_EQ(doc.charidx(8), 4u);
  // The text has 8 bytes. Byte 9 gives 5, one more than the index 4 of the end, whereas byte_at
  // brings a character index that is too large back to 8.
  EXPECT_EQ(doc.charidx(9), 5u);
  EXPECT_EQ(doc.byte_at(9), 8u);
  EXPECT_EQ(Doc("").offset(0), 0u);
  EXPECT_EQ(Doc("").size(), 0u);
  // A line feed is told by its own byte, whatever the characters around it are.
  const Doc lines("é\n\xE2\x80\xA8\n");  // é, LF, U+2028, LF
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_FALSE(lines.is_line_feed(0));
  EXPECT_TRUE(lines.is_line_feed(1));
  EXPECT_FALSE(lines.is_line_feed(2));
  EXPECT_TRUE(lines.is_line_feed(3));
}

// Over many blocks of bits and many samples (characters of one to four bytes, runs of wide ones
// that leave whole 64-byte words with few or no starts), every character's offset and every byte's
// character index are those of a plain table of offsets.
TEST(RulesDoc, EveryOffsetAndIndexAgreeWithATable) {
  std::string text;
  const std::string pieces[5] = {"é\U0001F600a", "bcdefgh", "€", std::string(20, 'z'), ""};
  for (int i = 0; i < 60; ++i) text += pieces[i % 4];
  for (int i = 0; i < 40; ++i) text += "\U0001F600";  // 160 bytes of four-byte characters
  text += "\xF0\x9F";                                 // a truncated sequence at the end
  for (const bool wide : {false, true}) {
    const Doc doc(text, wide ? 0 : UINT32_MAX);
    // The table comes from decode_at, so the view must split the truncated sequence into the same
    // characters as the decoder does.
    const std::vector<size_t> table = offsets_of(text);
    ASSERT_EQ(doc.size() + 1, table.size());
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(doc.offset(i), table[i]) << i;
    for (size_t byte = 0; byte <= text.size() + 2; ++byte) {
      // lower_bound finds the first start at or after the byte, so a byte inside a character gives
      // the index of the next one: byte 1, within the leading "é", gives 1. Beyond the end it
      // gives the size plus one.
      const auto expected = std::lower_bound(table.begin(), table.end(), byte);
      EXPECT_EQ(doc.charidx(byte), static_cast<size_t>(expected - table.begin())) << byte;
    }
  }
}

// What is left after removal must be 0 or +33 followed by nine characters. "(0)" has to go before
// the separators, whose class includes parentheses: "+33 (0)6 12 34 56 78" becomes "+33612345678",
// but removing separators first would leave "+330612345678", with ten characters after the prefix.
// The count is in characters, so "0abcdéfghi" passes although "é" takes two bytes.
TEST(RulesValidPhone, FrenchNumbersOnceSeparatorsAreRemoved) {
  auto doc = minimal_pack();
  set_rule_code(doc, "phone_paren_zero", R"(\(0\))");
  set_rule_code(doc, "phone_separators", R"([\s.\-/()])");
  auto rules = build_rules(doc);
  ASSERT_TRUE(rules) << rules.error().message();
  struct Case {
    const char* value;
    bool valid;
  };
  const Case cases[] = {
      {"06 12 34 56 78", true},
      {"06.12.34.56.78", true},
      {"06-12-34-56-78", true},
      {"0612345678", true},
      {"03/21/45/67/89", true},
      {"06\u00A012\u00A034\u00A056\u00A078", true},
      {"+33 6 12 34 56 78", true},
      {"+33 (0)6 12 34 56 78", true},
      {"+33612345678", true},
      {"612345678", false},    // nine digits without the leading 0
      {"06123456789", false},  // 0 and ten digits
      {"+3361234567", false},  // +33 and eight characters
      {"+33 (0) 06 12 34 56 78", false},
      {"0033 6 12 34 56 78", false},
      {"(0)", false},  // nothing left
      {"", false},
      {"0abcdéfghi", true},  // only characters are counted
      {"+33abcdéfghi", true},
  };
  for (const auto& c : cases) EXPECT_EQ(rules->valid_phone(c.value), c.valid) << c.value;
}

}  // namespace
}  // namespace merovan_core::rules
