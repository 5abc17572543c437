/*
 * Checks the cleaning of a text before analysis, together with the map that leads from each
 * character of the result back to the byte where it began in the input. The table runs the whole
 * of normalize: composing accents, replacing typographic quotes, dropping one punctuation mark at
 * a line start, and reducing blanks. When characters compose in a way that the map cannot follow,
 * the text is still produced and the map is absent. The last test calls apply_steps directly on
 * characters already paired with offsets, which isolates the steps after composition.
 */
#include "merovan_core/normalize.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "merovan_unicode/unicode.hpp"

namespace merovan_core::normalize {
namespace {

using Offsets = std::optional<std::vector<size_t>>;

// An absent map (nullopt) and an empty one are different expectations: the first means that no map
// could be made, the second belongs to the empty text. Inputs are strings rather than pointers so
// that one of them can hold a NUL.
struct Case {
  const char* name;
  std::string input;
  std::string text;
  Offsets offsets;
};

TEST(Normalize, TextAndOffsetMap) {
  // Offsets count input bytes, with one entry per output character. In the decomposed "  résumé
  // été", the two leading spaces go, so 'r' maps to 2 and 'é' to 3; that 'é' took one byte plus a
  // two-byte accent, so 's' maps to 6. Some literals are cut after an escape because a following
  // letter from a to f would be read as part of the hexadecimal number.
  const Case cases[] = {
      {"empty text", "", "", std::vector<size_t>{}},
      {"decomposed e acute", "e\xCC\x81", "\xC3\xA9", std::vector<size_t>{0}},
      {"decomposed French word", "  re\xCC\x81sume\xCC\x81 e\xCC\x81te\xCC\x81",
       "r\xC3\xA9sum\xC3\xA9 \xC3\xA9t\xC3\xA9", std::vector<size_t>{2, 3, 6, 7, 8, 9, 12, 13, 16, 17}},
      {"two marks reordered and composed", "e\xCC\xA3\xCC\x82x", "\xE1\xBB\x87x", std::vector<size_t>{0, 5}},
      {"singleton decomposition (Angstrom sign)", "\xE2\x84\xAB!", "\xC3\x85!", std::vector<size_t>{0, 3}},
      {"Hangul jamo compose across segments", "\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80", std::nullopt},
      {"Hangul jamo among other steps", ". \xE1\x84\x80\xE1\x85\xA1 \t \xE2\x80\x9C" "b\xE2\x80\x9D\n",
       "\xEA\xB0\x80 \"b\"\n", std::nullopt},
      {"Hangul syllable and final compose across segments", "\xEA\xB0\x80\xE1\x86\xA8", "\xEA\xB0\x81",
       std::nullopt},
      {"Oriya vowel signs compose across segments", "\xE0\xAD\x87\xE0\xAC\xBE", "\xE0\xAD\x8B", std::nullopt},
      {"marks after a byte that is not UTF-8 are reordered", "\xFF\xCC\x82\xCC\xA3",
       "\xEF\xBF\xBD\xCC\xA3\xCC\x82", std::nullopt},
      {"guillemets with no-break spaces", "\xC2\xAB\xC2\xA0oui\xC2\xA0\xC2\xBB", "\"\xC2\xA0oui\xC2\xA0\"",
       std::vector<size_t>{0, 2, 4, 5, 6, 7, 9}},
      {"apostrophes and quotes",
       "l\xE2\x80\x99"
       "a `b` \xE2\x80\x9C"
       "c\xE2\x80\x9D",
       "l'a 'b' \"c\"", std::vector<size_t>{0, 1, 4, 5, 6, 7, 8, 9, 10, 13, 14}},
      {"full stop and space at the start", ". mot", "mot", std::vector<size_t>{2, 3, 4}},
      {"colon at the start of the second line", "a\n: b", "a\nb", std::vector<size_t>{0, 1, 4}},
      {"only the first of two marks", ". . mot", ". mot", std::vector<size_t>{2, 3, 4, 5, 6}},
      {"one mark per line", "^^x\n;;y", "^x\n;y", std::vector<size_t>{1, 2, 3, 5, 6}},
      {"marks inside a line stay", "a. b : c", "a. b : c", std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}},
      {"mark then line feed", ".\nb", "b", std::vector<size_t>{2}},
      {"text ending inside the mark's run", "a\n. \t", "a\n", std::vector<size_t>{0, 1}},
      {"three line feeds between two words", "a\n\n\nb", "a\n\n\nb", std::vector<size_t>{0, 1, 2, 3, 4}},
      {"blank lines become empty", "a\n  \t \nb", "a\n\nb", std::vector<size_t>{0, 1, 6, 7}},
      {"leading line feeds go, trailing ones stay", "\n\nmot\n\n", "mot\n\n",
       std::vector<size_t>{2, 3, 4, 5, 6}},
      {"space, tab and two spaces become one space", "a \t  b", "a b", std::vector<size_t>{0, 1, 5}},
      {"word after two spaces", "  mot", "mot", std::vector<size_t>{2, 3, 4}},
      {"carriage return before a line feed", "a \r\nb", "a\nb", std::vector<size_t>{0, 3, 4}},
      {"lone carriage return is not a line break", "a\rb", "a\rb", std::vector<size_t>{0, 1, 2}},
      {"other whitespace trimmed at line ends only",
       "\xE2\x80\x83"
       "a\xC2\xA0\xC2\xA0"
       "b\xE3\x80\x80",
       "a\xC2\xA0\xC2\xA0"
       "b",
       std::vector<size_t>{3, 4, 6, 8}},
      {"mark after leading whitespace is not at the line start", " . a", ". a", std::vector<size_t>{1, 2, 3}},
      {"NUL is an ordinary character", std::string("a\0b", 3), std::string("a\0b", 3),
       std::vector<size_t>{0, 1, 2}},
      {"bytes that are not UTF-8 stand for U+FFFD",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       std::vector<size_t>{0, 1, 2}},
  };
  for (const auto& c : cases) {
    const Normalized n = normalize(c.input);
    EXPECT_EQ(n.text, c.text) << c.name;
    EXPECT_EQ(n.offsets, c.offsets) << c.name;
    if (n.offsets) {
      // The map is as long as the number of characters, not of bytes: "é" takes two bytes in the
      // result and has one entry.
      EXPECT_EQ(n.offsets->size(), merovan_unicode::char_count(n.text)) << c.name;
    }
  }
}

TEST(Normalize, LineFeedsInsideTheTextAreNeverRemovedOrAdded) {
  // The input mixes lines holding a blank and a mark, a no-break space alone, and a mark alone.
  // The last two become empty lines, yet all seven line feeds must come through.
  const std::string input = " x \n\n . y\t\n\xC2\xA0\n;\n z \n\n";
  const Normalized n = normalize(input);
  // The full stop follows a space, so it is not at a line start; the semicolon is.
  EXPECT_EQ(n.text, "x\n\n. y\n\n\nz\n\n");
  // Every line feed maps to the input line feed it stands for.
  ASSERT_TRUE(n.offsets);
  // One loop advances the byte index and the character index together. This works because the
  // expected result, compared just above, is pure ASCII.
  for (size_t i = 0, ch = 0; i < n.text.size(); ++i, ++ch) {
    if (n.text[i] == '\n') {
      EXPECT_EQ(input[(*n.offsets)[ch]], '\n') << "character " << ch;
    }
  }
}

TEST(ApplySteps, CarriesOffsetsAndGivesEachLineFeedItsOwn) {
  // Offsets that are not positions of anything, to show that the steps only carry them.
  const std::vector<CharOffset> in = {{U' ', 10}, {U'\u2019', 11}, {U'a', 12},  {U' ', 13}, {U'\t', 14},
                                      {U'b', 15}, {U' ', 16},      {U'\n', 17}, {U':', 18}, {U'\t', 19},
                                      {U'c', 20}, {U'\n', 21},     {U'\n', 22}};
  // A run of blanks keeps the offset of its first character, so the space and tab at 13 and 14
  // leave 13. The blank at 16 goes because it ends its line, and the colon at 18 goes with its tab
  // because it opens one. The two line feeds at the end keep 21 and 22 rather than sharing an
  // offset.
  const std::vector<CharOffset> expected = {{U'\'', 11}, {U'a', 12}, {U' ', 13},  {U'b', 15},
                                            {U'\n', 17}, {U'c', 20}, {U'\n', 21}, {U'\n', 22}};
  EXPECT_EQ(apply_steps(in), expected);
}

}  // namespace
}  // namespace merovan_core::normalize
