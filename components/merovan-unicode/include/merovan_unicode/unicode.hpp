// Text primitives shared by every stage of the engine and by the document readers.
//
// One meaning of whitespace, letter, digit, case and case-insensitive equality, taken from the
// Unicode Character Database 16.0.0 and fixed at build time in static tables. Nothing depends on the
// locale; no language-specific casing is applied. Texts are well-formed UTF-8; characters are
// Unicode scalar values. Every operation is total and thread-safe (pure functions over constants).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_unicode {

// Inclusive range of code points, as stored in the class tables.
struct Range {
  char32_t first;
  char32_t last;
};

// One row of the case table: a code point whose full upper- or lower-case mapping differs from
// itself; the column that does not differ holds the code point itself (UTF-8).
struct CaseRow {
  char32_t cp;
  std::string_view upper;
  std::string_view lower;
};

// Class tests (binary searches over the static tables).
bool is_space(char32_t c);    // Bidi_Class WS, B or S, or General_Category Zs
// The property White_Space: the is_space set without the information separators U+001C-U+001F.
bool is_white_space(char32_t c);
// The is_space set as sorted, disjoint, inclusive ranges (to spell it in a pattern class).
std::span<const Range> space_ranges();
bool is_alpha(char32_t c);    // General_Category Lu, Ll, Lt, Lm or Lo
bool is_digit(char32_t c);    // Numeric_Type Decimal or Digit
bool is_numeric(char32_t c);  // Numeric_Type Decimal, Digit or Numeric
bool is_alnum(char32_t c);    // is_alpha or is_numeric
bool is_upper(char32_t c);    // derived property Uppercase

// For a code point inside a decimal run: (c - first of the run) mod 10; otherwise nothing.
std::optional<uint32_t> decimal_value(char32_t c);

// Not empty and every character is_alpha.
bool str_is_alpha(std::string_view text);
// Whether any character is_alpha / is_digit (stops at the first hit).
bool any_alpha(std::string_view text);
bool any_digit(std::string_view text);

// The case-table row of c, if any.
const CaseRow* case_entry(char32_t c);

// Appends the lower-case form of one character (ASCII rule, else the case table; no context:
// a lone U+03A3 always gives U+03C3).
void push_lower_char(char32_t c, std::string& out);

std::string lower(std::string_view text);     // full lower-casing with the final-sigma rule
std::string upper(std::string_view text);     // full upper-casing, no context
std::string casefold(std::string_view text);  // full case folding
char32_t re_fold(char32_t c);                 // representative of the case-insensitive class

// Sub-range of `text` without leading and trailing whitespace; copies nothing.
std::string_view strip(std::string_view text);
// The non-empty words between whitespace, as sub-ranges of `text`.
std::vector<std::string_view> split_whitespace(std::string_view text);
// The words joined by single U+0020 spaces.
std::string collapse_whitespace(std::string_view text);

// UTF-8 helpers for well-formed text.
// Decodes the character starting at byte `pos` and advances `pos` past it.
char32_t decode_at(std::string_view text, size_t& pos);
// Decodes the character ending just before byte `pos` (pos > 0) and moves `pos` to its first byte.
char32_t decode_before(std::string_view text, size_t& pos);
// Appends the UTF-8 encoding of c.
void append_utf8(char32_t c, std::string& out);
// Number of code points in the text.
size_t char_count(std::string_view text);

}  // namespace merovan_unicode
