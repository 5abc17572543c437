#include "merovan_core/literal.hpp"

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

bool word_before(std::string_view text, size_t position) {
  if (position == 0 || position > text.size()) return false;
  size_t pos = position;
  return is_word_char(merovan_unicode::decode_before(text, pos));
}

size_t char_len_at(std::string_view text, size_t position) {
  if (position >= text.size()) return 0;
  size_t pos = position;
  merovan_unicode::decode_at(text, pos);
  return pos - position;
}

}  // namespace merovan_core::literal
