#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "text/text.hpp"

namespace merovan_pdf::text {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An upright character of width 5 and height 10 whose top is `top`.
Char up(std::string text, double x0, double top = 100) {
  return Char{std::move(text), x0, x0 + 5, top, top + 10, true};
}
// A character that is not upright: a column at `x0`, read downwards by `top`.
Char side(std::string text, double x0, double top, double bottom) {
  return Char{std::move(text), x0, x0 + 10, top, bottom, false};
}

TEST(TotalOrderKey, OrdersEveryDoubleAsTotalOrder) {
  const double neg_nan = -kNaN;
  const std::vector<double> ascending = {neg_nan, -kInf,  -1e300, -1,    -1e-310, -0.0,
                                         0.0,     1e-310, 1,      1e300, kInf,    kNaN};
  ASSERT_TRUE(std::signbit(neg_nan));
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(total_order_key(ascending[i]), total_order_key(ascending[i + 1])) << i;
  }
}

TEST(ClusterIds, ChainsValuesWithinTheTolerance) {
  struct Case {
    std::vector<double> values;
    std::vector<size_t> ids;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{100, 102.9}, {0, 0}},
      {{100, 103.1}, {0, 1}},
      {{106, 100, 104, 102}, {0, 0, 0, 0}},  // chained through 102 and 104
      {{100, 106}, {0, 1}},
      {{103, 100}, {0, 0}},  // exactly 3.0 apart: not greater, same number
      {{5, 5, 5}, {0, 0, 0}},
      {{-0.0, 0.0, 10}, {0, 0, 1}},
      {{20, 10, 0}, {2, 1, 0}},
      {{kInf, 1, -kInf}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(cluster_ids(c.values), ElementsAreArray(c.ids)) << ::testing::PrintToString(c.values);
  }
}

TEST(ClusterIds, NaNNeverOpensANumberNorDoesTheValueAfterIt) {
  // Sorted: -NaN, 0, 50, NaN. -NaN takes 0; 0 follows -NaN (comparison false) so stays 0; 50 opens 1;
  // NaN follows 50 and cannot open a number either.
  const std::vector<double> values = {50, kNaN, 0, -kNaN};
  EXPECT_THAT(cluster_ids(values), ElementsAre(1, 1, 0, 0));
}

TEST(ClusterIds, SurvivesLargeInputsFullOfNaN) {
  // A comparator that breaks strict weak ordering on NaN can make std::sort read out of bounds;
  // totalOrder cannot. Each value must still get the number of its own distinct value.
  std::mt19937 rng(7);
  std::vector<double> values;
  for (int i = 0; i < 5000; ++i) {
    const int pick = static_cast<int>(rng() % 4);
    values.push_back(pick == 0 ? kNaN : pick == 1 ? -kNaN : static_cast<double>(rng() % 1000) * 10.0);
  }
  const std::vector<size_t> ids = cluster_ids(values);
  ASSERT_EQ(ids.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < values.size(); j += 97) {
      if (!std::isnan(values[i]) && !std::isnan(values[j]) && values[i] == values[j]) {
        ASSERT_EQ(ids[i], ids[j]);
      }
    }
  }
}

TEST(ExtractText, WordsAndLines) {
  struct Case {
    const char* name;
    std::vector<Char> chars;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no characters", {}, ""},
      {"only whitespace", {up(" ", 0), up("\u00A0", 10), up("\t", 20)}, ""},
      {"gap of 3.0 joins", {Char{"a", 10, 15, 100, 110, true}, Char{"b", 18, 23, 100, 110, true}}, "ab"},
      {"gap above 3.0 splits",
       {Char{"a", 10, 15, 100, 110, true}, Char{"b", 18.5, 23.5, 100, 110, true}},
       "a b"},
      {"whitespace ends a word and writes nothing", {up("a", 0), up(" ", 5), up(" ", 5), up("b", 10)}, "a b"},
      {"line tops 2.9 apart share a line", {up("a", 0, 100), up("b", 50, 102.9)}, "a b"},
      {"line tops 3.1 apart make two lines", {up("a", 0, 100), up("b", 50, 103.1)}, "a\nb"},
      {"chained tops share a line",
       {up("a", 0, 100), up("b", 20, 102), up("c", 40, 104), up("d", 60, 106)},
       "a b c d"},
      {"tops 6 apart alone make two lines", {up("a", 0, 100), up("d", 60, 106)}, "a\nd"},
      {"lines from the top, each from the left",
       {up("d", 5, 200), up("c", 0, 200), up("b", 5, 100), up("a", 0, 100)},
       "ab\ncd"},
      {"ligatures alone expand",
       {up("\uFB00", 0), up("\uFB01", 5), up("\uFB02", 10), up("\uFB03", 15), up("\uFB04", 20),
        up("\uFB05", 25), up("\uFB06", 30)},
       "fffiflffifflstst"},
      {"a ligature among other characters stays", {up("\uFB01x", 0)}, "\uFB01x"},
      {"several characters in one text", {up("fi", 0), up("n", 5)}, "fin"},
      // Both column words have top 0, so they share a text line.
      // Text read downwards is turned a quarter clockwise: its next line is to the left.
      {"column text: right column first, each read downwards",
       {side("c", 50, 0, 10), side("b", 0, 10, 20), side("a", 0, 0, 10), side("d", 50, 10, 20)},
       "cd ab"},
      {"column ties on top broken by bottom", {side("b", 0, 0, 20), side("a", 0, 0, 10)}, "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_text(c.chars), c.text) << c.name;
}

TEST(ExtractText, CharactersOfALineChainedThroughAThirdAreSplitWhenTheirTopsDiffer) {
  // The line holds tops 100, 102.5 and 105 (chained); a and c have close x0 but tops 5 apart.
  const std::vector<Char> chars = {up("a", 0, 100), up("c", 4, 105), up("b", 40, 102.5)};
  EXPECT_EQ(extract_text(chars), "a c b");
}

TEST(ExtractText, WordsWhoseTopsDifferGoOnSeparateTextLines) {
  // One character line (tops chained through the middle character, which is whitespace), but the two
  // words' tops are 4 apart with nothing between them: two text lines.
  const std::vector<Char> chars = {up("a", 0, 100), up(" ", 10, 102), up("b", 20, 104)};
  EXPECT_EQ(extract_text(chars), "a\nb");
}

TEST(ExtractText, RunsKeepTheirOrderAndShareTextLinesByTop) {
  // Upright, then not upright, then upright again: three runs. The side run's word has a top that
  // clusters with the upright words, so all share one text line.
  const std::vector<Char> chars = {up("a", 0, 100), side("x", 300, 101, 106), side("y", 300, 106, 111),
                                   up("b", 100, 100)};
  EXPECT_EQ(extract_text(chars), "a xy b");
}

TEST(ExtractText, NaNCoordinatesNeverSplitAWordNorBreakTheSort) {
  const std::vector<Char> chars = {
      Char{"a", 0, 5, 100, 110, true},
      Char{"b", kNaN, kNaN, 100, 110, true},
      Char{"c", 100, 105, kNaN, kNaN, true},
      Char{"d", 200, 205, 100, 110, true},
  };
  // A NaN top opens no line of its own: all four share one. By x0 (totalOrder) the NaN sorts last:
  // a, c, d, b; the NaN start of b never splits it from d. Word c has no numeric top (+inf) and so a
  // text line of its own; words are written in the order they were made.
  EXPECT_EQ(extract_text(chars), "a\nc\ndb");
}

// Text written against the default direction: upside down (a page turned by 180°) or upwards (a
// quarter anticlockwise). Letters, words and lines come in reading order.
TEST(ExtractText, ReversedTextIsReadInItsOwnDirection) {
  const auto flip = [](Char c) {
    c.reversed = true;
    return c;
  };
  // Upside down: "Jean Dupont" on the lower line, "Lyon" above it, each read right to left.
  const std::vector<Char> upside_down = {
      flip(up("J", 100, 200)), flip(up("e", 95, 200)), flip(up("a", 90, 200)), flip(up("n", 85, 200)),
      flip(up("D", 70, 200)),  flip(up("u", 65, 200)), flip(up("p", 60, 200)), flip(up("o", 55, 200)),
      flip(up("n", 50, 200)),  flip(up("t", 45, 200)), flip(up("L", 100, 180)), flip(up("y", 95, 180)),
      flip(up("o", 90, 180)),  flip(up("n", 85, 180))};
  EXPECT_EQ(extract_text(upside_down), "Jean Dupont\nLyon");
  // Upwards: each column read from the bottom, the left column first; a gap along the column splits
  // words.
  const std::vector<Char> upwards = {flip(side("n", 0, 70, 80)), flip(side("a", 0, 80, 90)),
                                     flip(side("e", 0, 90, 100)), flip(side("J", 0, 100, 110)),
                                     flip(side("m", 20, 80, 90)), flip(side("a", 20, 95, 105)),
                                     flip(side("M", 20, 105, 115))};
  EXPECT_EQ(extract_text(upwards), "Jean\nMa\nm");
  // A reversed run is a run of its own between runs of the default direction.
  const std::vector<Char> mixed = {up("a", 0, 100), flip(up("b", 15, 100)), flip(up("c", 20, 100)), up("d", 40, 100)};
  EXPECT_EQ(extract_text(mixed), "a cb d");
}

TEST(ExtractText, AWordOfOnlyNaNTopsGetsAnInfiniteTop) {
  std::vector<Word> words;
  const std::vector<Char> chars = {Char{"a", 0, 5, kNaN, kNaN, true}};
  extract_words(chars, true, words);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].top, kInf);
}

}  // namespace
}  // namespace merovan_pdf::text
