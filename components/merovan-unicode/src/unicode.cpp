#include "merovan_unicode/unicode.hpp"

#include <algorithm>
#include <cstring>

#include "tables.hpp"

namespace merovan_unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool in_ranges(std::span<const Range> table, char32_t c) {
  // First range whose last code point is not below c.
  auto it =
      std::lower_bound(table.begin(), table.end(), c, [](const Range& r, char32_t v) { return r.last < v; });
  return it != table.end() && it->first <= c;
}

// True when every byte is below 0x80; eight bytes at a time.
bool is_ascii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t acc = 0;
  while (n >= 64) {
    uint64_t w[8];
    std::memcpy(w, p, sizeof w);
    acc |= w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7];
    if (acc & 0x8080808080808080ULL) return false;
    p += 64;
    n -= 64;
  }
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    acc |= w;
    p += 8;
    n -= 8;
  }
  if (acc & 0x8080808080808080ULL) return false;
  for (; n > 0; --n, ++p) {
    if (static_cast<unsigned char>(*p) & 0x80) return false;
  }
  return true;
}

// Writes the n ASCII bytes at `in` to `out` with the letters of [lo, hi] flipped by 0x20 (lower
// or upper case), eight bytes at a time: every byte being below 0x80, the per-byte additions below
// cannot carry into the next byte.
void ascii_case(const char* in, size_t n, char* out, char lo, char hi) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t from = kOnes * static_cast<uint8_t>(0x80 - lo);
  const uint64_t past = kOnes * static_cast<uint8_t>(0x80 - hi - 1);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    const uint64_t in_range = ((w + from) ^ (w + past)) & (kOnes * 0x80);
    w ^= in_range >> 2;
    std::memcpy(out + i, &w, 8);
  }
  for (; i < n; ++i) {
    const char b = in[i];
    out[i] = (b >= lo && b <= hi) ? static_cast<char>(b ^ 0x20) : b;
  }
}

// Converts a pure-ASCII text in one pass into a buffer of exactly its length.
std::string ascii_map(std::string_view text, char lo, char hi) {
  std::string out(text.size(), '\0');
  ascii_case(text.data(), text.size(), out.data(), lo, hi);
  return out;
}

// Length of the run of ASCII bytes starting at `pos`.
size_t ascii_run(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  return end - pos;
}

// Appends text[pos, pos + n), all ASCII, case-mapped as ascii_case does.
void append_ascii_case(std::string_view text, size_t pos, size_t n, std::string& out, char lo, char hi) {
  const size_t at = out.size();
  out.resize(at + n);
  ascii_case(text.data() + pos, n, out.data() + at, lo, hi);
}

bool is_cased(char32_t c) { return in_ranges(tables::kCased, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(tables::kCaseIgnorable, c); }

// Final_Sigma: the sigma spanning [begin, end) is preceded by a cased character and not followed
// by one, case-ignorable characters being skipped on both sides.
bool is_final_sigma(std::string_view text, size_t begin, size_t end) {
  bool before = false;
  for (size_t pos = begin; pos > 0;) {
    char32_t c = decode_before(text, pos);
    if (is_cased(c)) {
      before = true;
      break;
    }
    if (!is_case_ignorable(c)) break;
  }
  if (!before) return false;
  for (size_t pos = end; pos < text.size();) {
    char32_t c = decode_at(text, pos);
    if (is_cased(c)) return false;
    if (!is_case_ignorable(c)) break;
  }
  return true;
}

template <typename Row>
const Row* find_row(std::span<const Row> table, char32_t c) {
  auto it =
      std::lower_bound(table.begin(), table.end(), c, [](const Row& r, char32_t v) { return r.cp < v; });
  return it != table.end() && it->cp == c ? &*it : nullptr;
}

// Appends the lower case of the character text[begin, end) decoded as c: the original bytes are
// copied when it has no mapping (so ill-formed bytes pass through untouched).
void append_lower(std::string_view text, size_t begin, size_t end, char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c));
  } else if (const CaseRow* row = case_entry(c)) {
    out.append(row->lower);
  } else {
    out.append(text.substr(begin, end - begin));
  }
}

}  // namespace

bool is_space(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  return in_ranges(tables::kSpace, c);
}

bool is_white_space(char32_t c) { return is_space(c) && !(c >= 0x1C && c <= 0x1F); }

std::span<const Range> space_ranges() { return tables::kSpace; }

bool is_alpha(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return in_ranges(tables::kAlpha, c);
}

bool is_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in_ranges(tables::kDigit, c);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in_ranges(tables::kNumeric, c);
}

bool is_alnum(char32_t c) { return is_alpha(c) || is_numeric(c); }

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return in_ranges(tables::kUpper, c);
}

std::optional<uint32_t> decimal_value(char32_t c) {
  const auto& runs = tables::kDecimalRuns;
  auto it =
      std::lower_bound(runs.begin(), runs.end(), c, [](const Range& r, char32_t v) { return r.last < v; });
  if (it == runs.end() || c < it->first) return std::nullopt;
  return static_cast<uint32_t>((c - it->first) % 10);
}

bool str_is_alpha(std::string_view text) {
  if (text.empty()) return false;
  for (size_t pos = 0; pos < text.size();) {
    if (!is_alpha(decode_at(text, pos))) return false;
  }
  return true;
}

bool any_alpha(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (is_alpha(decode_at(text, pos))) return true;
  }
  return false;
}

bool any_digit(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (is_digit(decode_at(text, pos))) return true;
  }
  return false;
}

const CaseRow* case_entry(char32_t c) { return find_row(tables::kCase, c); }

void push_lower_char(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c));
  } else if (const CaseRow* row = case_entry(c)) {
    out.append(row->lower);
  } else {
    append_utf8(c, out);
  }
}

std::string lower(std::string_view text) {
  if (is_ascii(text)) return ascii_map(text, 'A', 'Z');
  // Only a text holding U+03A3 (CE A3) needs the context of its neighbours.
  const bool sigma = text.find("\xCE\xA3") != std::string_view::npos;
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    if (size_t n = ascii_run(text, pos)) {
      append_ascii_case(text, pos, n, out, 'A', 'Z');
      pos += n;
      continue;
    }
    size_t begin = pos;
    char32_t c = decode_at(text, pos);
    if (sigma && c == 0x03A3) {
      out.append(is_final_sigma(text, begin, pos) ? "\xCF\x82" : "\xCF\x83");
    } else {
      append_lower(text, begin, pos, c, out);
    }
  }
  return out;
}

std::string upper(std::string_view text) {
  if (is_ascii(text)) return ascii_map(text, 'a', 'z');
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    if (size_t n = ascii_run(text, pos)) {
      append_ascii_case(text, pos, n, out, 'a', 'z');
      pos += n;
      continue;
    }
    size_t begin = pos;
    char32_t c = decode_at(text, pos);
    if (const CaseRow* row = case_entry(c)) {
      out.append(row->upper);
    } else {
      out.append(text.substr(begin, pos - begin));
    }
  }
  return out;
}

std::string casefold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t begin = pos;
    char32_t c = decode_at(text, pos);
    if (const tables::FoldRow* row = find_row(tables::kFold, c)) {
      out.append(row->fold);
    } else {
      // The lower case of the character alone: a lone U+03A3 is never final.
      append_lower(text, begin, pos, c, out);
    }
  }
  return out;
}

char32_t re_fold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  const auto& pairs = tables::kFoldPairs;
  auto it = std::lower_bound(pairs.begin(), pairs.end(), c,
                             [](const tables::FoldPair& p, char32_t v) { return p.from < v; });
  if (it == pairs.end() || it->from != c) return c;
  char32_t to = it->to;
  const bool scalar = to <= 0x10FFFF && !(to >= 0xD800 && to <= 0xDFFF);
  return scalar ? to : c;
}

std::string_view strip(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_space(decode_at(text, next))) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t prev = end;
    if (!is_space(decode_before(text, prev))) break;
    end = prev;
  }
  return text.substr(begin, end - begin);
}

namespace {

// Calls `f` with each non-empty word between whitespace, in order.
template <typename F>
void for_each_word(std::string_view text, F&& f) {
  size_t word = std::string_view::npos;
  for (size_t pos = 0; pos < text.size();) {
    size_t begin = pos;
    if (is_space(decode_at(text, pos))) {
      if (word != std::string_view::npos) f(text.substr(word, begin - word));
      word = std::string_view::npos;
    } else if (word == std::string_view::npos) {
      word = begin;
    }
  }
  if (word != std::string_view::npos) f(text.substr(word));
}

}  // namespace

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  for_each_word(text, [&](std::string_view w) { words.push_back(w); });
  return words;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  for_each_word(text, [&](std::string_view w) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  });
  return out;
}

char32_t decode_at(std::string_view text, size_t& pos) {
  // Well-formed input is the contract; anything else decodes to U+FFFD one byte at a time, so a
  // caller's loop always advances and never reads past the end.
  const size_t n = text.size();
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t len;
  char32_t c;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  if (n - pos < len) {
    ++pos;
    return kReplacement;
  }
  for (size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return c;
}

char32_t decode_before(std::string_view text, size_t& pos) {
  size_t start = pos - 1;
  // A character is at most four bytes: step back over at most three continuation bytes.
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  size_t probe = start;
  char32_t c = decode_at(text, probe);
  if (probe != pos) {  // not a well-formed sequence ending at pos: take the last byte alone
    start = pos - 1;
    c = kReplacement;
  }
  pos = start;
  return c;
}

void append_utf8(char32_t c, std::string& out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (char b : text) n += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
  return n;
}

}  // namespace merovan_unicode
