#include "merovan_core/normalize.hpp"

#include <utf8proc.h>

#include <cstdio>
#include <cstdlib>

#include "merovan_unicode/unicode.hpp"

namespace merovan_core::normalize {

namespace {

constexpr utf8proc_option_t kNfc = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);

bool is_blank(char32_t c) { return c == U' ' || c == U'\t'; }

// Code points of the input with the byte offset of each. Bytes that are not UTF-8 (the contract
// excludes them, but normalisation never fails) stand for U+FFFD, one byte each.
std::vector<CharOffset> decode(std::string_view input) {
  std::vector<CharOffset> out;
  out.reserve(input.size());
  for (size_t pos = 0; pos < input.size();) {
    const size_t at = pos;
    out.push_back({merovan_unicode::decode_at(input, pos), at});
  }
  return out;
}

// Form C of a run of characters, with reusable buffers.
class Composer {
 public:
  // Appends the composition of chars[first, last) to `out`, every result paired with `offset`.
  void compose(const std::vector<CharOffset>& chars, size_t first, size_t last, size_t offset,
               std::vector<CharOffset>& out) {
    utf8_.clear();
    for (size_t i = first; i < last; ++i) merovan_unicode::append_utf8(chars[i].ch, utf8_);
    const auto* src = reinterpret_cast<const utf8proc_uint8_t*>(utf8_.data());
    const auto len = static_cast<utf8proc_ssize_t>(utf8_.size());
    if (buffer_.size() < utf8_.size() + 1) buffer_.resize(utf8_.size() + 1);
    auto n =
        utf8proc_decompose(src, len, buffer_.data(), static_cast<utf8proc_ssize_t>(buffer_.size()), kNfc);
    if (n > static_cast<utf8proc_ssize_t>(buffer_.size())) {
      buffer_.resize(static_cast<size_t>(n));
      n = utf8proc_decompose(src, len, buffer_.data(), n, kNfc);
    }
    if (n >= 0) n = utf8proc_normalize_utf32(buffer_.data(), n, kNfc);
    if (n < 0) {
      // Only an allocation failure inside the library gets here: keep the characters as they are.
      for (size_t i = first; i < last; ++i) out.push_back({chars[i].ch, offset});
      return;
    }
    for (utf8proc_ssize_t i = 0; i < n; ++i) out.push_back({static_cast<char32_t>(buffer_[i]), offset});
  }

 private:
  std::string utf8_;
  std::vector<utf8proc_int32_t> buffer_;
};

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

uint8_t combining_class(char32_t c) {
  return static_cast<uint8_t>(utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class);
}

// Step 1: typographic quotes to ASCII.
void fold_quotes(std::vector<CharOffset>& chars) {
  for (auto& c : chars) {
    switch (c.ch) {
      case U'`':
      case U'\u2018':
      case U'\u2019':
        c.ch = U'\'';
        break;
      case U'\u00AB':
      case U'\u00BB':
      case U'\u201C':
      case U'\u201D':
        c.ch = U'"';
        break;
      default:
        break;
    }
  }
}

// Step 2: at most one '.', ':', ';' or '^' per line start, with the blanks after it. A line start is
// judged on the list as it came in, so a removal never makes a new line start.
std::vector<CharOffset> drop_line_start_marks(const std::vector<CharOffset>& in) {
  std::vector<CharOffset> out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const bool line_start = i == 0 || in[i - 1].ch == U'\n';
    const char32_t c = in[i].ch;
    if (line_start && (c == U'.' || c == U':' || c == U';' || c == U'^')) {
      ++i;
      while (i < in.size() && is_blank(in[i].ch)) ++i;
      if (i < in.size()) out.push_back(in[i++]);  // kept and not tested again
      continue;
    }
    out.push_back(in[i++]);
  }
  return out;
}

// Step 3: each run of spaces and tabs becomes one space at the run's first offset.
std::vector<CharOffset> squeeze_blanks(const std::vector<CharOffset>& in) {
  std::vector<CharOffset> out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    if (!is_blank(in[i].ch)) {
      out.push_back(in[i++]);
      continue;
    }
    out.push_back({U' ', in[i].offset});
    while (i < in.size() && is_blank(in[i].ch)) ++i;
  }
  return out;
}

// Step 4: every line trimmed of whitespace; the k-th line feed keeps the k-th line feed's offset.
std::vector<CharOffset> trim_lines(const std::vector<CharOffset>& in) {
  std::vector<size_t> feeds;
  for (const auto& c : in) {
    if (c.ch == U'\n') feeds.push_back(c.offset);
  }
  std::vector<CharOffset> out;
  out.reserve(in.size());
  size_t joined = 0;
  size_t line_begin = 0;
  while (true) {
    size_t line_end = line_begin;
    while (line_end < in.size() && in[line_end].ch != U'\n') ++line_end;
    size_t a = line_begin;
    size_t b = line_end;
    while (a < b && merovan_unicode::is_space(in[a].ch)) ++a;
    while (b > a && merovan_unicode::is_space(in[b - 1].ch)) --b;
    out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(a), in.begin() + static_cast<ptrdiff_t>(b));
    if (line_end == in.size()) break;
    out.push_back({U'\n', feeds[joined++]});
    line_begin = line_end + 1;
  }
  if (joined != feeds.size()) {
    std::fputs("autant de \\n qu'en entrée\n", stderr);
    std::abort();
  }
  return out;
}

// Step 5: trailing blanks, then every leading whitespace character (line feeds included).
void trim_text(std::vector<CharOffset>& chars) {
  while (!chars.empty() && is_blank(chars.back().ch)) chars.pop_back();
  size_t lead = 0;
  while (lead < chars.size() && merovan_unicode::is_space(chars[lead].ch)) ++lead;
  chars.erase(chars.begin(), chars.begin() + static_cast<ptrdiff_t>(lead));
}

}  // namespace

std::vector<CharOffset> apply_steps(std::vector<CharOffset> chars) {
  fold_quotes(chars);
  chars = drop_line_start_marks(chars);
  chars = squeeze_blanks(chars);
  chars = trim_lines(chars);
  trim_text(chars);
  return chars;
}

Normalized normalize(std::string_view input) {
  const std::vector<CharOffset> decoded = decode(input);
  Composer composer;

  // Text pass: the whole input composed at once.
  std::vector<CharOffset> text_pass;
  if (is_ascii(input)) {
    text_pass = decoded;  // form C of ASCII is itself
  } else {
    text_pass.reserve(decoded.size());
    composer.compose(decoded, 0, decoded.size(), 0, text_pass);
  }
  for (auto& c : text_pass) c.offset = 0;
  text_pass = apply_steps(std::move(text_pass));

  // Map pass: each segment composed on its own, its results attributed to its first byte.
  std::vector<CharOffset> map_pass;
  map_pass.reserve(decoded.size());
  for (size_t i = 0; i < decoded.size();) {
    size_t j = i + 1;
    while (j < decoded.size() && combining_class(decoded[j].ch) != 0) ++j;
    if (j == i + 1 && decoded[i].ch < 0x80) {
      map_pass.push_back(decoded[i]);
    } else {
      composer.compose(decoded, i, j, decoded[i].offset, map_pass);
    }
    i = j;
  }
  map_pass = apply_steps(std::move(map_pass));

  Normalized result;
  result.text.reserve(input.size());
  for (const auto& c : text_pass) merovan_unicode::append_utf8(c.ch, result.text);

  bool same = map_pass.size() == text_pass.size();
  for (size_t i = 0; same && i < map_pass.size(); ++i) same = map_pass[i].ch == text_pass[i].ch;
  if (same) {
    std::vector<size_t> offsets;
    offsets.reserve(map_pass.size());
    for (const auto& c : map_pass) offsets.push_back(c.offset);
    result.offsets = std::move(offsets);
  }
  return result;
}

}  // namespace merovan_core::normalize
