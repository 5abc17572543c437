/*
 * Searches a text for a given occurrence of a value and wraps it as an entity in byte offsets,
 * which the character variant then converts.
 */
#include "entity_fixtures.hpp"

#include <gtest/gtest.h>

#include "merovan_unicode/unicode.hpp"

namespace merovan_core::testing {

Entity entity_at(std::string_view text, std::string_view value, std::string label, size_t nth) {
  size_t pos = text.find(value);
  // Resuming one byte after the last hit counts overlapping matches: "aa" in "aaa" is at 0 for
  // `nth` 0 and at 1 for `nth` 1.
  for (size_t i = 0; i < nth && pos != std::string_view::npos; ++i) pos = text.find(value, pos + 1);
  Entity e;
  e.text = std::string(value);
  e.label = std::move(label);
  e.set("source", "RULES");
  if (pos == std::string_view::npos) {
    ADD_FAILURE() << "\"" << value << "\" n'apparaît pas " << nth + 1 << " fois dans \"" << text << "\"";
    return e;
  }
  e.start = pos;
  e.end = pos + value.size();
  return e;
}

Entity entity_at_chars(std::string_view text, std::string_view value, std::string label, size_t nth) {
  Entity e = entity_at(text, value, std::move(label), nth);
  // Converts start first, because end is rebuilt from it: one "é" before the value is two bytes
  // but one character.
  e.start = merovan_unicode::char_count(text.substr(0, e.start));
  e.end = e.start + merovan_unicode::char_count(value);
  return e;
}

}  // namespace merovan_core::testing
