// Helpers shared by the tests of the text primitives.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "merovan_unicode/unicode.hpp"

namespace merovan_unicode::testing {

// UTF-8 encoding of a sequence of code points.
inline std::string u8(std::u32string_view cps) {
  std::string out;
  for (char32_t c : cps) append_utf8(c, out);
  return out;
}

// "U+00E9" for failure messages (char32_t cannot be streamed).
inline std::string hex(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace merovan_unicode::testing
