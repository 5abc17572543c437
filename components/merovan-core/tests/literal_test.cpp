#include "merovan_core/literal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace merovan_core::literal {
namespace {

// Every start of `value` in `text`, by direct comparison.
std::vector<size_t> starts(std::string_view text, const std::string& value) {
  std::vector<size_t> out;
  for (size_t at = text.find(value); at != std::string_view::npos; at = text.find(value, at + 1))
    out.push_back(at);
  return out;
}

TEST(LiteralOccurrences, EveryValueGetsAllItsStartsInOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> values;
  };
  const std::vector<Case> cases = {
      {"Jean Dupont et Jean Martin, Jean Dupont", {"Jean Dupont", "Jean", "Dupont", "Martin"}},
      {"aaaa", {"aa", "a", "aaa"}},                          // overlapping and nested
      {"Dupont Dupont", {"Dupont", "Dupont", "Jean"}},        // a value given twice, one absent
      {"Élise à Orléans, élise", {"Élise", "élise", "léa"}},  // bytes, not letters
      {"", {"x"}},
  };
  for (const Case& c : cases) {
    const auto found = occurrences(c.text, c.values);
    ASSERT_EQ(found.size(), c.values.size());
    for (size_t v = 0; v < c.values.size(); ++v)
      EXPECT_EQ(found[v], starts(c.text, c.values[v])) << c.text << " / " << c.values[v];
  }
}

}  // namespace
}  // namespace merovan_core::literal
