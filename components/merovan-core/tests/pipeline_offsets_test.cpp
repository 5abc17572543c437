// Offset conversions between the stages, the alias-group step and the caller's offsets.
#include <gtest/gtest.h>

#include "merovan_core/normalize.hpp"
#include "merovan_core/pipeline.hpp"
#include "pipeline_steps.hpp"

namespace merovan_core::pipeline {
namespace {

Entity span(size_t start, size_t end, std::string text = "") {
  Entity e;
  e.text = std::move(text);
  e.label = "PER";
  e.start = start;
  e.end = end;
  return e;
}

// The index answers what the table answers, for every offset of texts that cross its 64-byte
// blocks with characters of every width, stray bytes, and offsets past the end; with its sampled
// offsets too, in four bytes and in eight.
TEST(CharIndex, GivesTheTableConversionsAtEveryOffset) {
  std::string long_mixed;
  for (int i = 0; i < 40; ++i)
    long_mixed += i % 3 == 0   ? "é€"
                  : i % 3 == 1 ? "ab𝄞"
                               : "\xff\x80"
                                 "z";
  const std::vector<std::string> texts = {
      "",        "a", "é", std::string(64, 'x'), std::string(63, 'x') + "é", std::string(128, 'y') + "€",
      long_mixed};
  for (const std::string& text : texts) {
    const auto table = char_to_byte(text);
    for (const auto& [sampled, wide_from] :
         {std::pair{false, size_t{UINT32_MAX}}, std::pair{true, size_t{UINT32_MAX}},
          std::pair{true, size_t{0}}}) {
      const CharIndex index(text, sampled, wide_from);
      ASSERT_EQ(index.size(), table.size() - 1) << text;
      for (size_t offset = 0; offset < text.size() + 3; ++offset) {
        std::vector<Entity> one = {span(offset, offset)};
        EXPECT_EQ(to_chars(one, index)[0].start, to_chars(one, table)[0].start) << text << " byte " << offset;
        EXPECT_EQ(to_bytes(one, index)[0].start, to_bytes(one, table)[0].start)
            << text << " char " << offset << " sampled " << sampled << " from " << wide_from;
      }
    }
  }
}

TEST(CharToByte, OneEntryPerCharacterThenTheLength) {
  EXPECT_EQ(char_to_byte(""), (std::vector<size_t>{0}));
  EXPECT_EQ(char_to_byte("abc"), (std::vector<size_t>{0, 1, 2, 3}));
  // é (2 bytes), € (3 bytes), 𝄞 (4 bytes).
  EXPECT_EQ(char_to_byte("é€𝄞a"), (std::vector<size_t>{0, 2, 5, 9, 10}));
  // A stray byte counts as one character, as the normaliser reads it.
  EXPECT_EQ(char_to_byte("a\xff"
                         "b"),
            (std::vector<size_t>{0, 1, 2, 3}));
}

TEST(OffsetConversion, BytesToCharactersAndBack) {
  const std::string text = "Zoé à Lyon";  // Z o é(2) ' ' à(2) ' ' L y o n: 10 chars, 12 bytes
  const auto table = char_to_byte(text);
  struct Case {
    size_t byte;
    size_t chr;
  };
  const Case to_char_cases[] = {
      {0, 0},   {2, 2},   {3, 3},  // inside é: the next character
      {4, 3},   {12, 10},          // the byte length is the character count
      {99, 10},                    // past the end (no stage makes one): the character count
  };
  for (const auto& c : to_char_cases) {
    const auto out = to_chars({span(c.byte, c.byte)}, table);
    EXPECT_EQ(out[0].start, c.chr) << c.byte;
    EXPECT_EQ(out[0].end, c.chr) << c.byte;
  }
  const Case to_byte_cases[] = {{0, 0}, {4, 3}, {8, 6}, {12, 10}, {12, 11}, {12, 1000}};
  for (const auto& c : to_byte_cases) {
    const auto out = to_bytes({span(c.chr, c.chr)}, table);
    EXPECT_EQ(out[0].start, c.byte) << c.chr;
  }
  // Round trip of a real finding, the rest of the entity untouched.
  Entity lyon = span(8, 12, "Lyon");
  lyon.set("source", "GAZETTEER");
  const auto chars = to_chars({lyon}, table);
  EXPECT_EQ(chars[0].start, 6u);
  EXPECT_EQ(chars[0].end, 10u);
  EXPECT_EQ(chars[0].attr_str("source"), "GAZETTEER");
  const auto bytes = to_bytes(chars, table);
  EXPECT_EQ(bytes[0].start, 8u);
  EXPECT_EQ(bytes[0].end, 12u);
  // The empty text.
  const auto empty = char_to_byte("");
  EXPECT_EQ(to_bytes({span(3, 5)}, empty)[0].end, 0u);
  EXPECT_EQ(to_chars({span(0, 2)}, empty)[0].end, 0u);
}

TEST(Elapsed, NeverNegative) {
  const auto t = Clock::now();
  EXPECT_EQ(elapsed(t + std::chrono::seconds(1), t), Duration{0});
  EXPECT_EQ(elapsed(t, t + std::chrono::milliseconds(3)), std::chrono::milliseconds(3));
}

// Input offsets through the real normaliser.
struct InputCase {
  std::string input;
  size_t start, end;  // characters of the normalised text
  nlohmann::ordered_json in_start, in_end;
};

TEST(InputOffsets, ThroughTheNormalisationMap) {
  const InputCase cases[] = {
      // Two leading spaces are trimmed away.
      {"  Alice Durand", 0, 5, 2, 7},
      // A run of blanks reduced to one space.
      {"Mme   Lucie\tRoy", 4, 9, 6, 11},
      {"Mme   Lucie\tRoy", 10, 13, 12, 15},
      // The last character came from "e" + combining acute: the input ends after the base letter.
      {"Zoe\xCC\x81 Roy", 0, 3, 0, 3},
      // A character past the combining mark.
      {"Zoe\xCC\x81 Roy", 4, 7, 5, 8},
      // Typographic quotes folded to ASCII keep one character each.
      {"« l\u2019Arbre »", 2, 9, 2, 9},
      // Empty entity: null.
      {"Alice", 2, 2, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto normalized = normalize::normalize(c.input);
    ASSERT_TRUE(normalized.offsets) << c.input;
    std::vector<Entity> list{span(c.start, c.end)};
    set_input_offsets(list, normalized.offsets, c.input);
    EXPECT_EQ(list[0].attr("input_start")->to_json(), c.in_start) << c.input;
    EXPECT_EQ(list[0].attr("input_end")->to_json(), c.in_end) << c.input;
  }
}

// The map kept by its changes gives every entry of the map it was made from: texts that
// normalisation leaves alone, changes here and there, changes everywhere (the map kept whole).
TEST(InputMap, SameEntriesAsTheWholeMap) {
  std::string apostrophes;
  for (int i = 0; i < 300; ++i)
    apostrophes += i % 3 == 0 ? "l\u2019eau  d\u2019\u00E9t\u00E9 " : "Zoe\xCC\x81 ";
  std::string everywhere;
  for (int i = 0; i < 200; ++i) everywhere += "e\xCC\x81";
  const std::string texts[] = {
      "",          "a",        "Alice Durand habite à Lyon.",           "  \t Mme   Lucie\tRoy  ",
      apostrophes, everywhere, "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 fin"};
  for (const std::string& t : texts) {
    const auto normalized = normalize::normalize_compact(t);
    ASSERT_TRUE(normalized.offsets) << t;
    const std::vector<uint32_t>& whole = *normalized.offsets;
    const CharIndex chars(normalized.text);
    const InputMap map(whole, normalized.text, chars);
    ASSERT_EQ(map.size(), whole.size()) << t;
    for (size_t i = 0; i < map.size(); ++i) ASSERT_EQ(map[i], whole[i]) << t << " @" << i;
  }
}

TEST(InputOffsets, NullWithoutAMapOrOutsideIt) {
  std::vector<Entity> list{span(0, 3), span(1, 9)};
  list[0].set("source", "NER");
  set_input_offsets(list, std::nullopt, "abc");
  for (const auto& e : list) {
    EXPECT_TRUE(e.attr("input_start")->is_null());
    EXPECT_TRUE(e.attr("input_end")->is_null());
  }
  // Appended after the existing attributes, "input_start" first; a second call replaces in place.
  EXPECT_EQ(list[0].attrs.dump(), R"({"source":"NER","input_start":null,"input_end":null})");
  const std::vector<size_t> map = {0, 1, 2};
  set_input_offsets(list, map, "abc");
  EXPECT_EQ(list[0].attrs.dump(), R"({"source":"NER","input_start":0,"input_end":3})");
  EXPECT_TRUE(list[1].attr("input_start")->is_null());  // end 9 is past the 3-entry map
}

// An entity of the pseudonymised list, reduced to what the alias step moves around.
Entity marked(std::string text, std::string pseudo) {
  Entity e = span(0, text.size(), std::move(text));
  e.set("pseudo_status", "replaced");
  e.set("pseudo", std::move(pseudo));
  return e;
}

TEST(AliasGroups, EveryMemberTakesTheLastMarked) {
  // Positions 0 and 2 share entity 0; position 1 is alone; index 3 is a propagated copy.
  std::vector<Entity> list = {marked("Marc", "<PER_2>"), marked("Lille", "<LOC_1>"),
                              marked("Marc", "<PER_1>"), marked("Marc", "<PER_9>")};
  const std::vector<size_t> positions = {0, 1, 0};
  settle_alias_groups(list, std::vector<size_t>{2, 1, 0, 3}, positions);
  EXPECT_EQ(list[0].attr_str("pseudo"), "<PER_2>");  // marked after 2: the group's record
  EXPECT_EQ(list[2].attr_str("pseudo"), "<PER_2>");
  EXPECT_EQ(list[1].attr_str("pseudo"), "<LOC_1>");
  EXPECT_EQ(list[3].attr_str("pseudo"), "<PER_9>");  // a copy is a group of its own

  // The other order: 2 is marked last.
  list = {marked("Marc", "<PER_2>"), marked("Lille", "<LOC_1>"), marked("Marc", "<PER_1>")};
  settle_alias_groups(list, std::vector<size_t>{0, 1, 2}, positions);
  EXPECT_EQ(list[0].attr_str("pseudo"), "<PER_1>");
  EXPECT_EQ(list[2].attr_str("pseudo"), "<PER_1>");
}

TEST(AliasGroups, EntitiesTheTraceNeverNamesStay) {
  std::vector<Entity> list = {marked("Marc", "<PER_2>"), marked("Marc", "<PER_1>")};
  settle_alias_groups(list, std::vector<size_t>{}, std::vector<size_t>{0, 0});
  EXPECT_EQ(list[0].attr_str("pseudo"), "<PER_2>");
  EXPECT_EQ(list[1].attr_str("pseudo"), "<PER_1>");
}

}  // namespace
}  // namespace merovan_core::pipeline
