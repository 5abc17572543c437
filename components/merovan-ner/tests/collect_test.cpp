/*
 * Checks how collect_spans turns one window's groups into labelled byte ranges of the full text.
 * Group offsets count from the start of the window's text, so they are shifted first; white space
 * is trimmed, edges inside a word are widened to the whole word, and a span is kept only if its
 * final start lies in the range the window owns. Tests that are not about windows use one that
 * covers and owns the full text. Offsets are UTF-8 bytes, so "à" counts for two.
 */
#include "merovan_ner/collect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace merovan_ner::collect {
namespace {

using aggregate::Group;
using windows::Window;

// The third and fourth values bound the window's text and the last two the range it owns. Here
// both are the full text, so offsets need no shift and no span is dropped for its position.
Window whole(std::string_view text) { return {0, 1, 0, text.size(), 0, text.size()}; }

// The text of each span.
std::vector<std::string> texts(std::string_view text, const std::vector<Span>& spans) {
  std::vector<std::string> out;
  for (const auto& s : spans) out.emplace_back(text.substr(s.start, s.end - s.start));
  return out;
}

TEST(CollectSpans, TrimsWidensAndFilters) {
  struct Case {
    const char* name;
    std::string text;
    Group group;
    std::vector<std::string> spans;  // texts of the spans
  };
  const std::string jean = "Jean Dupont habite à Lyon.";
  // In `jean`, "Dupont" is bytes 5 to 11 and "Lyon" 22 to 26. An edge widens only when the
  // characters on both sides of it are alphanumeric: in "x«Jean»y" the x stays out because the
  // range itself begins with «, and "Jean-" does not take the M because it ends with a hyphen.
  const Case cases[] = {
      {"whole name", jean, {"PER", 0, 11, 0.9f}, {"Jean Dupont"}},
      {"first four letters of the surname", jean, {"PER", 5, 9, 0.9f}, {"Dupont"}},
      {"last five letters of the surname", jean, {"PER", 6, 11, 0.9f}, {"Dupont"}},
      {"a middle letter", jean, {"LOC", 23, 24, 0.9f}, {"Lyon"}},
      {"white space on each side", "a\u00a0 Lyon\t\u202fb", {"LOC", 1, 12, 0.9f}, {"Lyon"}},
      {"only white space", "a \u3000 b", {"PER", 1, 6, 0.9f}, {}},
      {"empty group", jean, {"PER", 4, 4, 0.9f}, {}},
      {"ORG kept", "le CCAS ici", {"ORG", 3, 7, 0.9f}, {"CCAS"}},
      {"other type", jean, {"MISC", 0, 4, 0.9f}, {}},
      {"lower-case type", jean, {"per", 0, 4, 0.9f}, {}},
      {"O", jean, {"O", 0, 4, 0.9f}, {}},
      {"opening quotation mark stops widening at the start", "x«Jean»y", {"PER", 1, 7, 0.9f}, {"«Jean"}},
      {"hyphen at the end is not widened", "Jean-Marc", {"PER", 0, 5, 0.9f}, {"Jean-"}},
      {"after the hyphen of a first name", "Jean-Marc Roy", {"PER", 5, 9, 0.9f}, {"Marc"}},
      {"accented letters are alphanumeric", "Mme Élodie Lefèvre", {"PER", 6, 9, 0.9f}, {"Élodie"}},
      {"digits are alphanumeric", "rue 12bis", {"LOC", 4, 6, 0.9f}, {"12bis"}},
      {"apostrophe stops widening", "l’Évreux", {"LOC", 6, 9, 0.9f}, {"Évreux"}},
      {"widening to the ends of the text", "Lyon", {"LOC", 1, 3, 0.9f}, {"Lyon"}},
  };
  for (const auto& c : cases) {
    const Group groups[] = {c.group};
    EXPECT_EQ(texts(c.text, collect_spans(c.text, whole(c.text), 0, groups)), c.spans) << c.name;
  }
}

TEST(CollectSpans, CarriesLabelWindowAndScoreInGroupOrder) {
  const std::string text = "Jean Dupont habite à Lyon.";
  // LOC comes first although it lies later in the text: the result keeps the order of the groups
  // and is not sorted by position.
  const Group groups[] = {{"LOC", 22, 26, 0.5f}, {"PER", 0, 11, 0.25f}};
  const auto spans = collect_spans(text, whole(text), 3, groups);
  EXPECT_EQ(spans, (std::vector<Span>{{"LOC", 22, 26, 3, 0.5f}, {"PER", 0, 11, 3, 0.25f}}));
}

TEST(CollectSpans, TwoTypesInsideOneWordGiveTwoSpans) {
  const std::string text = "SaintÉtienne";
  // The groups meet at byte 5, inside the word, so each widens to the full 0 to 13. Equal ranges
  // with different labels are not merged.
  const Group groups[] = {{"PER", 0, 5, 0.5f}, {"LOC", 5, 13, 0.5f}};
  const auto spans = collect_spans(text, whole(text), 0, groups);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].label, "PER");
  EXPECT_EQ(spans[1].label, "LOC");
  for (const auto& s : spans) {
    EXPECT_EQ(s.start, 0u);
    EXPECT_EQ(s.end, text.size());
  }
}

TEST(CollectSpans, OffsetsMoveByTheWindowStartAndWideningCrossesItsEdges) {
  // The window text starts inside "Dupont" (byte 7) and ends inside "Lyon" (byte 24).
  const std::string text = "Jean Dupont habite à Lyon.";
  const Window window{0, 1, 7, 24, 0, text.size()};
  // PER 0 to 4 becomes 7 to 11, "pont", and widens back to 5; LOC 15 to 17 becomes 22 to 24, "Ly",
  // and widens on to 26.
  const Group groups[] = {{"PER", 0, 4, 0.9f}, {"LOC", 15, 17, 0.9f}};
  EXPECT_EQ(texts(text, collect_spans(text, window, 1, groups)),
            (std::vector<std::string>{"Dupont", "Lyon"}));
}

TEST(CollectSpans, KeepsOnlySpansWhoseWidenedStartTheWindowOwns) {
  const std::string text = "Jean Dupont habite à Lyon.";
  // Owned range [6, 22): "Dupont" widens back to byte 5 and is left to the previous window;
  // "habite" starts at 12; "Lyon" starts at 22, the next window's.
  const Window window{0, 1, 0, text.size(), 6, 22};
  const Group groups[] = {{"PER", 6, 11, 0.9f}, {"LOC", 12, 18, 0.9f}, {"LOC", 22, 26, 0.9f}};
  EXPECT_EQ(texts(text, collect_spans(text, window, 0, groups)), (std::vector<std::string>{"habite"}));

  // The neighbour that owns [0, 6) gets the same groups and keeps just the one refused above, so
  // the two windows together report "Dupont" once.
  const Window previous{0, 1, 0, text.size(), 0, 6};
  EXPECT_EQ(texts(text, collect_spans(text, previous, 0, groups)), (std::vector<std::string>{"Dupont"}));
}

TEST(CollectSpans, DropsGroupsOutsideTheTextOrInsideACharacter) {
  const std::string text = "à Lyon";  // "à" is two bytes
  const Group groups[] = {
      {"LOC", 1, 4, 0.9f}, {"LOC", 3, 40, 0.9f}, {"LOC", 5, 2, 0.9f}, {"LOC", 3, 7, 0.9f}};
  EXPECT_EQ(texts(text, collect_spans(text, whole(text), 0, groups)), (std::vector<std::string>{"Lyon"}));
}

}  // namespace
}  // namespace merovan_ner::collect
