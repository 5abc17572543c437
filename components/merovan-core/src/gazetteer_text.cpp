/*
 * Derives comparison forms of names, so that spellings differing in case, accents or separators
 * meet. Each form folds case first, then decomposes, which splits an accented letter into a base
 * letter and marks that a simple filter can drop. The forms differ in what they keep:
 * `gate_length` only counts, `lookup_key` keeps letters outside ASCII and word breaks, and
 * `city_test_key` keeps neither. Keys are comparable only with keys from the same function.
 */
#include "gazetteer_text.hpp"

#include <utf8proc.h>

#include <array>
#include <vector>

#include "merovan_core/gazetteer.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::gazetteer {
namespace mu = merovan_unicode;

std::u32string decompose(std::string_view text) {
  const auto* src = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto len = static_cast<utf8proc_ssize_t>(text.size());
  std::vector<utf8proc_int32_t> buf(text.size() + 4);
  auto n =
      utf8proc_decompose(src, len, buf.data(), static_cast<utf8proc_ssize_t>(buf.size()), UTF8PROC_DECOMPOSE);
  // The library returns the length it needs even when the buffer is too small, so a second call
  // with that size succeeds. Decomposition can outgrow the byte count: five U+0390 take 10 bytes,
  // giving a buffer of 14, but decompose to 15 code points.
  if (n > static_cast<utf8proc_ssize_t>(buf.size())) {
    buf.resize(static_cast<size_t>(n));
    n = utf8proc_decompose(src, len, buf.data(), static_cast<utf8proc_ssize_t>(buf.size()),
                           UTF8PROC_DECOMPOSE);
  }
  std::u32string out;
  if (n < 0) {
    // Only on text that is not UTF-8, which callers never pass: keep the characters as they are.
    for (size_t pos = 0; pos < text.size();) out.push_back(mu::decode_at(text, pos));
    return out;
  }
  out.reserve(static_cast<size_t>(n));
  for (utf8proc_ssize_t i = 0; i < n; ++i) out.push_back(static_cast<char32_t>(buf[static_cast<size_t>(i)]));
  return out;
}

size_t gate_length(std::string_view text) {
  const std::string lowered = mu::lower(text);
  size_t length = 0;
  bool in_separator = false;
  for (char32_t c : decompose(mu::strip(lowered))) {
    // Skipped characters leave `in_separator` as it is, so separators on both sides of one still
    // count once: "a-œ-b" has length 3.
    if (c >= 0x80) continue;
    if (c == U'-' || mu::is_space(c)) {
      if (!in_separator) ++length;
      in_separator = true;
    } else {
      ++length;
      in_separator = false;
    }
  }
  return length;
}

// "L'Haÿ-les-Roses" becomes "l hay les roses". Only nonspacing marks are dropped, so a letter
// without a decomposition, such as "œ", stays in the key.
std::u32string lookup_key(std::string_view text) {
  const std::string lowered = mu::lower(text);
  std::string marked;
  for (char32_t c : decompose(mu::strip(lowered))) {
    if (utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_MN) continue;
    mu::append_utf8(c == U'\'' || c == U'-' ? U' ' : c, marked);
  }
  const std::string collapsed = mu::collapse_whitespace(marked);
  std::u32string out;
  for (size_t pos = 0; pos < collapsed.size();) out.push_back(mu::decode_at(collapsed, pos));
  return out;
}

// "La Roche-sur-Yon" gives "rocheyon": punctuation splits words, the listed words go, and the rest
// are joined without spaces. A name made only of listed words gives an empty key.
std::string city_test_key(std::string_view name) {
  // Compared with whole words after accents are gone, so entries must be lower-case ASCII: "pres"
  // also catches "près", and "Lens" is untouched by "le".
  static constexpr std::array<std::string_view, 19> kDropped = {
      "d",   "l",   "le",  "la",  "de",  "du",   "au",   "en",    "st",    "et",
      "les", "des", "aux", "sur", "ste", "sous", "pres", "saint", "sainte"};
  std::string ascii;
  for (char32_t c : decompose(mu::casefold(name))) {
    if (c >= 0x80) continue;
    const bool keep = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
                      (mu::is_space(c) && c != U'\'' && c != U'-' && c != U'/' && c != U'_');
    ascii.push_back(keep ? static_cast<char>(c) : ' ');
  }
  std::string out;
  for (std::string_view word : mu::split_whitespace(ascii)) {
    bool dropped = false;
    for (std::string_view d : kDropped) dropped = dropped || word == d;
    if (!dropped) out.append(word);
  }
  return out;
}

}  // namespace merovan_core::gazetteer
