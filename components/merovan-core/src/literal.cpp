/*
 * Finds literal values in UTF-8 text and answers questions about the characters around a byte
 * offset. Positions are byte offsets throughout, and those passed in should fall on character
 * boundaries, since decoding starts right there. Out-of-range offsets give false or zero instead
 * of reading outside the text.
 */
#include "merovan_core/literal.hpp"

#include "merovan_core/aho_corasick.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::literal {
namespace {

bool is_word_char(char32_t c) { return c == U'_' || merovan_unicode::is_alnum(c); }

}  // namespace

bool word_at(std::string_view text, size_t position) {
  if (position >= text.size()) return false;
  size_t pos = position;
  return is_word_char(merovan_unicode::decode_at(text, pos));
}

// The end of the text is a valid position here, unlike in `word_at`, because the character read
// lies before it.
bool word_before(std::string_view text, size_t position) {
  if (position == 0 || position > text.size()) return false;
  size_t pos = position;
  return is_word_char(merovan_unicode::decode_before(text, pos));
}

// Gives 2 at an "é" and 0 at or past the end, so a loop advancing by this length must stop on 0.
size_t char_len_at(std::string_view text, size_t position) {
  if (position >= text.size()) return 0;
  size_t pos = position;
  merovan_unicode::decode_at(text, pos);
  return pos - position;
}

// Returns one list per value, in the order of `values`, left empty when the value does not occur.
// Overlaps count: "aa" in "aaa" is found at 0 and 1.
std::vector<std::vector<size_t>> occurrences(std::string_view text, const std::vector<std::string>& values) {
  std::vector<std::vector<size_t>> found(values.size());
  if (auto matcher = aho_corasick::Matcher::build(values)) {
    // Occurrences come by end; those of one value therefore come by start.
    matcher->for_each_overlapping(text,
                                  [&](const aho_corasick::Match& m) { found[m.pattern].push_back(m.start); });
    return found;
  }
  // Beyond what the automaton can number: one search of the text per value.
  for (size_t v = 0; v < values.size(); ++v) {
    // `find` matches an empty string at every offset, which would fill the list with the whole
    // text.
    if (values[v].empty()) continue;
    for (size_t at = text.find(values[v]); at != std::string_view::npos; at = text.find(values[v], at + 1))
      found[v].push_back(at);
  }
  return found;
}

}  // namespace merovan_core::literal
