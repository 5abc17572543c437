// Pieces of the backtracking engine's pattern syntax that both analyses of rules_prefix.hpp read the
// same way. Each reads `p` from `i` and moves `i` past what it read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace merovan_core::rules::prefix::syntax {

// The value of "{HHH}" or "HH" after "\x"; nothing when it is malformed or beyond Unicode.
std::optional<char32_t> hex(std::string_view p, size_t& i);

// The character a control escape letter stands for (n, t, r, f, e, a), or nothing for another letter.
std::optional<char32_t> control(char e);

// A decimal number (at most 1,000,000), or nothing.
std::optional<size_t> number(std::string_view p, size_t& i);

// The bounds of a quantifier ("?", "*", "+", "{n}", "{n,}", "{n,m}", then an optional lazy or
// possessive mark), `max` being SIZE_MAX when unbounded; nothing when no quantifier is at `i`, or
// when it is malformed, which `malformed` then tells.
struct Bounds {
  size_t min = 1;
  size_t max = 1;
};
std::optional<Bounds> quantifier(std::string_view p, size_t& i, bool& malformed);

// Where a reading of a pattern stands: the pattern, the offset reached, whether all read so far was
// understood, the group depth, and whether a "|" was met outside every group.
class Cursor {
 protected:
  explicit Cursor(std::string_view p) : p_(p) {}

  bool at_end() const { return i_ >= p_.size(); }
  bool starts(std::string_view s) const { return p_.substr(i_).starts_with(s); }
  // Ends the reading: nothing after this point is read.
  void fail() {
    ok_ = false;
    i_ = p_.size();
  }

  std::string_view p_;
  size_t i_ = 0;
  bool ok_ = true;
  size_t depth_ = 0;
  bool top_alternatives_ = false;
};

}  // namespace merovan_core::rules::prefix::syntax
