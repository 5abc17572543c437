/*
 * Loads whole packs, given as JSON objects or as raw text, and pins what the reader accepts and
 * the exact message it gives when it refuses. Pack tests go through a scratch file and Pack::load,
 * so they cover file errors, UTF-8, JSON shape and version together; the last tests call
 * merovan_json::read_document on single types. Expected messages carry line and column, so
 * changing a literal's spacing or the fixture's key order moves the numbers.
 */
#include "merovan_core/pack.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "gazetteer_fixtures.hpp"
#include "test_pack.hpp"

namespace merovan_core::pack {
namespace {

using merovan_core::testing::minimal_gazetteer_section;
using merovan_core::testing::minimal_pack;
using merovan_core::testing::ScratchDir;
using nlohmann::ordered_json;

// The scratch directory lives only for this call, so the returned Pack or error must not need the
// file afterwards.
std::expected<Pack, PackError> load_doc(const ordered_json& doc) {
  ScratchDir dir;
  return Pack::load(dir.write_pack(doc));
}

// Takes the text as it stands, for what an ordered_json object could not carry: duplicate keys,
// syntax errors, chosen spacing and trailing text.
std::expected<Pack, PackError> load_text(std::string_view text) {
  ScratchDir dir;
  return Pack::load(dir.write("pack.json", text));
}

// Gives a placeholder for a pack that loaded, so a comparison fails with readable text; calling
// error() on a result that holds a value would be undefined behaviour.
std::string message_of(const std::expected<Pack, PackError>& r) {
  return r ? std::string("(loaded)") : r.error().message();
}

TEST(Pack, LoadsTheMinimalPack) {
  auto pack = load_doc(minimal_pack());
  ASSERT_TRUE(pack) << pack.error().message();
  EXPECT_EQ(pack->format_version, 8u);
  EXPECT_EQ(pack->store.stopwords, (std::unordered_set<std::string>{"le", "la", "madame"}));
  EXPECT_EQ(pack->store.narrative_verbs, (std::unordered_set<std::string>{"explique", "indique"}));
  EXPECT_EQ(pack->address.code.size(), 22u);
  EXPECT_TRUE(pack->rules.sections.empty());
  EXPECT_EQ(pack->rules.code.size(), 15u);
  EXPECT_TRUE(pack->rules.id_structured_formats.empty());
}

TEST(Pack, StoreWordsAreKeptAsWrittenAndRepeatsCountOnce) {
  auto doc = minimal_pack();
  // Three entries leave two words: the second "Le" merges with the first, while " le " stays apart
  // because neither case nor spaces are normalised.
  doc["store"]["stopwords"] = {"Le", " le ", "Le"};
  auto pack = load_doc(doc);
  ASSERT_TRUE(pack) << pack.error().message();
  EXPECT_EQ(pack->store.stopwords, (std::unordered_set<std::string>{"Le", " le "}));
}

TEST(Pack, ResolverSectionReadsInEitherRecordForm) {
  // The store is an object here and the resolver an array of eleven positional values, so both
  // record forms meet in one file. The doubled NER_PER key has to be written as raw text.
  auto pack = load_text(R"({"format_version": 8,
 "store": {"stopwords": [], "narrative_verbs": []},
 "gazetteer": )" + minimal_gazetteer_section().dump() +
                        R"(,
 "resolver": [{"NER_PER": 2.5, "NER_PER": 2.25}, ["ETAB_AED"], [], [], [[["LOC"], "^x", "ETAB_X"]],
              ["France"], {"digit": {"python": "\\d", "ignorecase": false, "exact": "[0-9]"}}, [], [], [],
              ["Saint-Denis"]],
 "rules": [[], {}, []], "address": [[], [], [], [], [], {}]})");
  ASSERT_TRUE(pack) << pack.error().message();
  const auto& r = pack->resolver;
  // In a map the later of two equal keys wins, so 2.25 replaces 2.5. A repeated record field is an
  // error instead, as the duplicate store case in JsonErrors shows.
  EXPECT_EQ(r.priorities, (std::unordered_map<std::string, double>{{"NER_PER", 2.25}}));
  EXPECT_EQ(r.simple_measures, std::vector<std::string>{"ETAB_AED"});
  ASSERT_EQ(r.reclassify.size(), 1u);
  EXPECT_EQ(r.reclassify[0].source_label, std::vector<std::string>{"LOC"});
  EXPECT_EQ(r.reclassify[0].pattern, "^x");
  EXPECT_EQ(r.reclassify[0].target_category, "ETAB_X");
  EXPECT_EQ(r.exclusions, std::vector<std::string>{"France"});
  ASSERT_EQ(r.code.size(), 1u);
  EXPECT_EQ(r.code.at("digit").exact, "[0-9]");
  EXPECT_EQ(r.reclassify_cities, std::vector<std::string>{"Saint-Denis"});
}

TEST(Pack, ExtraKeysAreIgnoredAtEveryLevel) {
  auto doc = minimal_pack();
  doc["_comment"] = "généré par l'outil de construction";
  // The ignored value is nested, so the reader has to skip a whole array with an object inside,
  // not just a scalar.
  doc["store"]["_note"] = {1, 2, {{"x", nullptr}}};
  auto pack = load_doc(doc);
  ASSERT_TRUE(pack) << pack.error().message();
}

TEST(Pack, ArrayFormsOfThePackAndOfTheStore) {
  const std::string gazetteer = minimal_gazetteer_section().dump();
  // Positions follow declaration order: format_version, store, gazetteer, rules, resolver,
  // address.
  auto pack =
      load_text(R"([8, [["le"], ["explique"]], )" + gazetteer +
                ", [[], {}, []], [{}, [], [], [], [], [], {}, [], [], [], []], [[], [], [], [], [], {}]]");
  ASSERT_TRUE(pack) << pack.error().message();
  EXPECT_EQ(pack->store.stopwords, (std::unordered_set<std::string>{"le"}));
  EXPECT_EQ(pack->store.narrative_verbs, (std::unordered_set<std::string>{"explique"}));

  // The address is left out. The shortage is noticed at the closing bracket, which is the last
  // character, so the column equals the text's length.
  const std::string short_pack =
      "[8, [[], []], " + gazetteer + ", [[], {}, []], [{}, [], [], [], [], [], {}, [], [], [], []]]";
  EXPECT_EQ(message_of(load_text(short_pack)),
            "pack invalide : invalid length 5, expected struct Pack with 6 elements at line 1 column " +
                std::to_string(short_pack.size()));
  // Six elements complete the pack, so a seventh counts as trailing characters rather than as a
  // wrong length. The text ends in "{}]", which puts the opening brace of the extra element at
  // size - 2.
  const std::string long_pack =
      "[8, [[], []], " + gazetteer +
      ", [[], {}, []], [{}, [], [], [], [], [], {}, [], [], [], []], [[], [], [], [], [], {}], {}]";
  EXPECT_EQ(message_of(load_text(long_pack)),
            "pack invalide : trailing characters at line 1 column " + std::to_string(long_pack.size() - 2));
  // Column 8 is the bracket closing the one-element store. Reading stops there, so the empty
  // objects that follow are not reported.
  EXPECT_EQ(
      message_of(load_text(R"([8, [[]], {}, {}, {}, {}])")),
      "pack invalide : invalid length 1, expected struct StoreResources with 2 elements at line 1 column 8");
}

TEST(Pack, JsonErrors) {
  // The message is kept without the "pack invalide : " prefix, which the loop below adds.
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Applies one change to a fresh minimal pack and dumps it on a single line. ordered_json keeps
  // the key order, so the columns expected below stay fixed.
  auto with = [](auto change) {
    auto doc = minimal_pack();
    change(doc);
    return doc.dump();
  };
  const std::string without_store = with([](ordered_json& d) { d.erase("store"); });
  // Columns count from 1. A wrong value is reported at its last character: in the float case 8.0
  // fills columns 20 to 22. A missing field is reported at the closing brace, and only the first
  // one in declaration order is named. A duplicate key is reported at the key itself, before its
  // value is read. 4294967304 is 2^32 + 8, so cutting it to 32 bits would give 8, the supported
  // version; it has to be refused as out of range.
  const Case cases[] = {
      {"missing store", without_store,
       "missing field `store` at line 1 column " + std::to_string(without_store.size())},
      {"missing first fields in declaration order",
       R"({"address": [[], [], [], [], [], {}], "rules": [[], {}, []]})",
       "missing field `format_version` at line 1 column 60"},
      {"negative version", with([](ordered_json& d) { d["format_version"] = -1; }),
       "invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {"float version", R"({"format_version": 8.0})",
       "invalid type: floating point `8.0`, expected u32 at line 1 column 22"},
      {"version too large", R"({"format_version": 4294967304})",
       "invalid value: integer `4294967304`, expected u32 at line 1 column 29"},
      {"duplicate top-level key", R"({"store": {"stopwords": [], "narrative_verbs": []}, "store": 1})",
       "duplicate field `store` at line 1 column 59"},
      {"store not a record", R"({"format_version": 8, "store": "mots"})",
       "invalid type: string \"mots\", expected struct StoreResources at line 1 column 37"},
      {"stopword not a string", R"({"store": {"stopwords": ["le", 3]}})",
       "invalid type: integer `3`, expected a string at line 1 column 32"},
      {"stopwords not an array", R"({"store": {"stopwords": "le"}})",
       "invalid type: string \"le\", expected a sequence at line 1 column 28"},
      {"missing narrative verbs", R"({"store": {"stopwords": []}})",
       "missing field `narrative_verbs` at line 1 column 27"},
      {"section not a record", with([](ordered_json& d) { d["gazetteer"] = "villes"; }),
       "invalid type: string \"villes\", expected struct GazetteerResources at line 1 column 124"},
      {"top level not a record", "true",
       "invalid type: boolean `true`, expected struct Pack at line 1 column 4"},
      {"empty file", "", "EOF while parsing a value at line 1 column 0"},
      {"syntax error inside a section",
       R"({"format_version": 8, "rules": {"sections": [{"section": "x",}]}})",
       "trailing comma at line 1 column 62"},
  };
  for (const auto& c : cases) {
    auto r = load_text(c.text);
    ASSERT_FALSE(r) << c.name;
    // Checks the kind of error before its text, so a failure to read the scratch file cannot pass
    // for a JSON error.
    ASSERT_TRUE(std::holds_alternative<PackError::Json>(r.error().variant())) << c.name;
    EXPECT_EQ(r.error().message(), "pack invalide : " + c.message) << c.name << "\n" << c.text;
  }
}

TEST(Pack, SectionsAreReadInFileOrder) {
  // Both sections are wrong: the one the file gives first is reported.
  auto r = load_text(R"({"address": 1, "gazetteer": 2})");
  ASSERT_FALSE(r);
  // Column 13 is the digit 1. The address comes last in declaration order, so a reader that
  // followed that order would have named the gazetteer instead.
  EXPECT_EQ(
      r.error().message(),
      "pack invalide : invalid type: integer `1`, expected struct AddressResources at line 1 column 13");
}

TEST(Pack, ASecondValueAfterThePackIsTrailingCharacters) {
  const std::string pack = minimal_pack().dump(2);
  auto r = load_text(pack + "\n  \r\n {\"format_version\": 8}\n");
  ASSERT_FALSE(r);
  ASSERT_TRUE(std::holds_alternative<PackError::Json>(r.error().variant()));
  // The dump has no final newline, so its line count is its newlines plus one. The suffix then
  // adds two newlines, the carriage return counting for nothing, and one space before the brace:
  // two lines further, column 2.
  const auto lines = static_cast<size_t>(std::count(pack.begin(), pack.end(), '\n')) + 1;
  EXPECT_EQ(r.error().message(),
            "pack invalide : trailing characters at line " + std::to_string(lines + 2) + " column 2");
  // Whitespace alone may follow.
  EXPECT_TRUE(load_text(pack + " \t\r\n\n"));
}

TEST(Pack, OtherVersionsAreRefusedOnlyOnceTheFileReads) {
  auto doc = minimal_pack();
  doc["format_version"] = 7;
  auto r = load_doc(doc);
  ASSERT_FALSE(r);
  // This pointer leads into r, so it must not be used once r is reassigned below.
  const auto* version = std::get_if<PackError::UnsupportedVersion>(&r.error().variant());
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->found, 7u);
  EXPECT_EQ(r.error().message(), "version de pack 7 non prise en charge (attendu 8)");

  // A version-7 pack that also fails to read reports the reading error.
  doc.erase("address");
  r = load_doc(doc);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<PackError::Json>(r.error().variant())) << r.error().message();
}

TEST(Pack, FileErrors) {
  ScratchDir dir;
  auto missing = Pack::load(dir.path() / "absent.json");
  ASSERT_FALSE(missing);
  ASSERT_TRUE(std::holds_alternative<PackError::Io>(missing.error().variant()));
  EXPECT_EQ(missing.error().message(), "lecture du pack : No such file or directory");

  // The path exists and can be named, but reading it as a file fails, so the error is again an Io
  // one.
  auto directory = Pack::load(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "lecture du pack : Is a directory");

  // "é" in Latin-1 inside an otherwise valid pack.
  auto latin1 = minimal_pack().dump();
  // The byte is put in after the dump because nlohmann's dump throws on invalid UTF-8. The literal
  // is split because a hex escape takes every hex digit that follows, and "dec" would be read as
  // part of it. 0xE9 opens a three-byte sequence in UTF-8, and the "d" after it cannot continue
  // one.
  latin1.replace(latin1.find("madame"), 6,
                 "m\xE9"
                 "decin");
  auto r = Pack::load(dir.write("latin1.json", latin1));
  ASSERT_FALSE(r);
  ASSERT_TRUE(std::holds_alternative<PackError::Io>(r.error().variant()));
  EXPECT_EQ(r.error().message(), "lecture du pack : stream did not contain valid UTF-8");
}

// Reads one record without a file or a pack around it, so the messages below have no "pack
// invalide : " prefix.
merovan_json::Result<RuleVariant> variant_of(std::string_view text) {
  return merovan_json::read_document<RuleVariant>(text);
}

TEST(RuleVariant, EveryFieldIsRequiredEvenTheUnusedOnes) {
  auto v = variant_of(R"({"python": "(?i)rue", "ignorecase": true, "exact": "(?i)rue"})");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->python, "(?i)rue");
  EXPECT_TRUE(v->ignorecase);
  EXPECT_EQ(v->exact, "(?i)rue");

  // A missing field shows up at the closing brace, here column 35, the length of the text.
  EXPECT_EQ(variant_of(R"({"ignorecase": false, "exact": "x"})").error().message(),
            "missing field `python` at line 1 column 35");
  EXPECT_EQ(variant_of(R"({"python": "x", "exact": "x"})").error().message(),
            "missing field `ignorecase` at line 1 column 29");
  // A value of the wrong type is reported where it ends: "oui" with its quotes fills columns 31 to
  // 35.
  EXPECT_EQ(variant_of(R"({"python": "x", "ignorecase": "oui", "exact": "x"})").error().message(),
            "invalid type: string \"oui\", expected a boolean at line 1 column 35");
  EXPECT_EQ(variant_of(R"({"python": null, "ignorecase": false, "exact": "x"})").error().message(),
            "invalid type: null, expected a string at line 1 column 15");
  // The array form needs all three values too; the shortage is reported at the closing bracket,
  // column 12.
  EXPECT_EQ(variant_of(R"(["x", false])").error().message(),
            "invalid length 2, expected struct RuleVariant with 3 elements at line 1 column 12");
  EXPECT_EQ(variant_of(R"("x")").error().message(),
            "invalid type: string \"x\", expected struct RuleVariant at line 1 column 3");
  // The array order is python, ignorecase, exact.
  auto array_form = variant_of(R"(["p", false, "e"])");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->exact, "e");
}

TEST(NamedPatterns, TheLaterOfTwoEqualNamesWins) {
  auto code = merovan_json::read_document<NamedPatterns>(R"({
    "age_number": {"python": "a", "ignorecase": false, "exact": "first"},
    "digit": {"python": "d", "ignorecase": false, "exact": "\\d"},
    "age_number": {"python": "b", "ignorecase": true, "exact": "second"}
  })");
  ASSERT_TRUE(code) << code.error().message();
  // Three entries give two names, since the repeated age_number replaces the first instead of
  // being refused.
  ASSERT_EQ(code->size(), 2u);
  EXPECT_EQ(code->at("age_number").exact, "second");
  // The raw string holds the JSON escape for one backslash, so the value read is a backslash
  // followed by d, which is also what this C++ literal spells.
  EXPECT_EQ(code->at("digit").exact, "\\d");

  auto bad = merovan_json::read_document<NamedPatterns>(R"({"x": {"ignorecase": false, "exact": "e"}})");
  ASSERT_FALSE(bad);
  // The inner record starts at column 7 and is 35 characters long, so its closing brace is at 6 +
  // 35 = 41: positions count from the start of the document, not of the record.
  EXPECT_EQ(bad.error().message(), "missing field `python` at line 1 column 41");
}

}  // namespace
}  // namespace merovan_core::pack
