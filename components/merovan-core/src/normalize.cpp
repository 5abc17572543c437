#include "merovan_core/normalize.hpp"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "merovan_core/memory.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::normalize {

namespace {

constexpr utf8proc_option_t kNfc = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);

bool is_blank(char32_t c) { return c == U' ' || c == U'\t'; }

// The input as valid UTF-8: itself, or (outside the contract, but normalisation never fails) a copy in
// which every byte that is not UTF-8 stands for U+FFFD, as `decode_at` reads it.
std::string_view valid_utf8(std::string_view input, std::string& storage) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(input.data());
  for (size_t pos = 0; pos < input.size();) {
    utf8proc_int32_t cp;
    const auto len = utf8proc_iterate(bytes + pos, static_cast<utf8proc_ssize_t>(input.size() - pos), &cp);
    if (len <= 0 || cp < 0) {
      storage.clear();
      for (size_t p = 0; p < input.size();)
        merovan_unicode::append_utf8(merovan_unicode::decode_at(input, p), storage);
      return storage;
    }
    pos += static_cast<size_t>(len);
  }
  return input;
}

// Canonical composition (form C) with storage reused from call to call.
class Composer {
 public:
  // The code points of form C of `utf8` (valid UTF-8), valid until the next call; nothing if the
  // library fails, which it does only on input that is not UTF-8.
  std::optional<std::span<const utf8proc_int32_t>> compose(std::string_view utf8) {
    const auto* src = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    const auto len = static_cast<utf8proc_ssize_t>(utf8.size());
    reserve(utf8.size() + 1);
    auto n = utf8proc_decompose(src, len, buffer_.get(), static_cast<utf8proc_ssize_t>(capacity_), kNfc);
    if (n > static_cast<utf8proc_ssize_t>(capacity_)) {
      reserve(static_cast<size_t>(n));
      n = utf8proc_decompose(src, len, buffer_.get(), n, kNfc);
    }
    if (n >= 0) n = utf8proc_normalize_utf32(buffer_.get(), n, kNfc);
    if (n < 0) return std::nullopt;
    return std::span<const utf8proc_int32_t>(buffer_.get(), static_cast<size_t>(n));
  }

 private:
  void reserve(size_t n) {
    if (n <= capacity_) return;
    buffer_ = std::make_unique_for_overwrite<utf8proc_int32_t[]>(n);
    capacity_ = n;
  }

  std::unique_ptr<utf8proc_int32_t[]> buffer_;
  size_t capacity_ = 0;
};

const utf8proc_property_t* property(char32_t c) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
}

// Whether form C of the character alone is the character itself: true unless it has a canonical
// decomposition (a compatibility one does not count; Hangul syllables recompose to themselves).
bool composes_to_itself(char32_t c) {
  if (c < 0x80) return true;
  const auto* p = property(c);
  return p->decomp_seqindex == UINT16_MAX || p->decomp_type != 0;
}

// Whether `c` lies where no character of canonical combining class 0 is the second of a canonical
// composition: those are Indic, Myanmar, Balinese and Brahmic vowel signs and the Hangul vowels and
// finals, all at U+0900 or above and outside the blocks below.
bool in_blocks_without_joiners(char32_t c) {
  return c < 0x900 || (c >= 0x2000 && c < 0x2C00) || (c >= 0x3000 && c < 0x3040) ||
         (c >= 0x1F000 && c < 0x1FB00) || c == 0xFFFD;
}

// Whether a segment that begins with `c` composes apart from whatever precedes it: its canonical
// decomposition begins with a character of class 0 (which canonical ordering never moves) that no
// composition joins to an earlier character. From such a character on, the composition of the
// whole text goes on as that of the segment alone would.
bool begins_apart(char32_t c) {
  if (property(c)->combining_class != 0) return false;
  std::array<utf8proc_int32_t, 8> decomposed{};
  int boundclass = 0;
  const auto n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), decomposed.data(),
                                         static_cast<utf8proc_ssize_t>(decomposed.size()), kNfc, &boundclass);
  if (n < 1) return false;
  const auto lead = static_cast<char32_t>(decomposed[0]);
  return property(lead)->combining_class == 0 && in_blocks_without_joiners(lead);
}

// The map pass before the steps: the input cut into segments (a character and the characters of
// non-zero combining class right after it), each composed on its own, every result carrying the
// byte offset of its segment's first character. A byte that is not UTF-8 is a segment of its own and
// stands for U+FFFD (alone, U+FFFD is its own form C). `apart` tells whether every segment after the
// first begins apart (see `begins_apart`) and every segment of several characters was composed: the
// composition of the whole input is then the map pass's characters, segment after segment (an ASCII
// input always is).
template <class Slot>
memory::LargeVector<Slot> compose_segments(std::string_view input, Composer& composer, bool& apart) {
  using Offset = decltype(Slot::offset);
  memory::LargeVector<Slot> out;
  out.reserve(input.size());
  apart = true;
  // Form C of a lone character that is not its own (an accented letter, mostly), by its bytes: a
  // text spells the same few again and again.
  std::unordered_map<std::string_view, std::vector<char32_t>> lone;
  for (size_t pos = 0; pos < input.size();) {
    const auto start = static_cast<Offset>(pos);
    // An ASCII character followed by another (or by nothing) is a segment of its own, its own form C.
    if (static_cast<unsigned char>(input[pos]) < 0x80 &&
        (pos + 1 == input.size() || static_cast<unsigned char>(input[pos + 1]) < 0x80)) {
      out.push_back({static_cast<char32_t>(input[pos]), start});
      ++pos;
      continue;
    }
    const char32_t first = merovan_unicode::decode_at(input, pos);
    if (start > 0 && first >= 0x80 && apart && !begins_apart(first)) apart = false;
    size_t end = pos;
    while (end < input.size() && static_cast<unsigned char>(input[end]) >= 0x80) {  // ASCII: class 0
      size_t next = end;
      if (property(merovan_unicode::decode_at(input, next))->combining_class == 0) break;
      end = next;
    }
    if (end == pos && composes_to_itself(first)) {
      out.push_back({first, start});
    } else if (end == pos) {
      const std::string_view bytes = input.substr(start, end - start);
      auto [at, fresh] = lone.try_emplace(bytes);
      if (fresh) {
        if (auto composed = composer.compose(bytes)) {
          at->second.assign(composed->begin(), composed->end());
        } else {
          at->second.push_back(first);  // a byte that is not UTF-8: U+FFFD, as read
        }
      }
      for (const char32_t cp : at->second) out.push_back({cp, start});
    } else if (auto composed = composer.compose(input.substr(start, end - start))) {
      for (auto cp : *composed) out.push_back({static_cast<char32_t>(cp), start});
    } else {
      apart = false;
      for (size_t p = start; p < end;) out.push_back({merovan_unicode::decode_at(input, p), start});
    }
    pos = end;
  }
  return out;
}

// Step 1: typographic quotes to ASCII.
template <class Chars>
void fold_quotes(Chars& chars) {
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

// Steps 2 to 5 only ever drop characters or rewrite them in place, so each compacts the list in
// place: the write index never passes the read index.

// Step 2: at most one '.', ':', ';' or '^' per line start, with the blanks after it. A line start is
// judged on the list as it came in, so a removal never makes a new line start.
template <class Chars>
void drop_line_start_marks(Chars& chars) {
  size_t w = 0;
  char32_t previous = 0;  // the last character read, whether kept or not
  for (size_t i = 0; i < chars.size();) {
    const bool line_start = i == 0 || previous == U'\n';
    const auto c = chars[i++];
    previous = c.ch;
    if (line_start && (c.ch == U'.' || c.ch == U':' || c.ch == U';' || c.ch == U'^')) {
      while (i < chars.size() && is_blank(chars[i].ch)) previous = chars[i++].ch;
      if (i < chars.size()) {  // kept and not tested again
        previous = chars[i].ch;
        chars[w++] = chars[i++];
      }
      continue;
    }
    chars[w++] = c;
  }
  chars.resize(w);
}

// Step 3: each run of spaces and tabs becomes one space at the run's first offset.
template <class Chars>
void squeeze_blanks(Chars& chars) {
  size_t w = 0;
  for (size_t i = 0; i < chars.size();) {
    if (!is_blank(chars[i].ch)) {
      chars[w++] = chars[i++];
      continue;
    }
    chars[w++] = {U' ', chars[i].offset};
    while (i < chars.size() && is_blank(chars[i].ch)) ++i;
  }
  chars.resize(w);
}

// Step 4: every line trimmed of whitespace. The line feeds themselves are copied through, so the k-th
// joining line feed is the k-th line feed of the list, with its offset.
template <class Chars>
void trim_lines(Chars& chars) {
  const size_t n = chars.size();
  size_t feeds_in = 0;
  size_t feeds_out = 0;
  size_t w = 0;
  for (size_t line_begin = 0;;) {
    size_t line_end = line_begin;
    while (line_end < n && chars[line_end].ch != U'\n') ++line_end;
    size_t a = line_begin;
    size_t b = line_end;
    while (a < b && merovan_unicode::is_space(chars[a].ch)) ++a;
    while (b > a && merovan_unicode::is_space(chars[b - 1].ch)) --b;
    while (a < b) chars[w++] = chars[a++];
    if (line_end == n) break;
    ++feeds_in;
    chars[w++] = chars[line_end];
    ++feeds_out;
    line_begin = line_end + 1;
  }
  chars.resize(w);
  if (feeds_in != feeds_out) {
    std::fputs("autant de \\n qu'en entrée\n", stderr);
    std::abort();
  }
}

// Step 5: trailing blanks, then every leading whitespace character (line feeds included).
template <class Chars>
void trim_text(Chars& chars) {
  while (!chars.empty() && is_blank(chars.back().ch)) chars.pop_back();
  size_t lead = 0;
  while (lead < chars.size() && merovan_unicode::is_space(chars[lead].ch)) ++lead;
  chars.erase(chars.begin(), chars.begin() + static_cast<ptrdiff_t>(lead));
}

}  // namespace

namespace {

template <class Chars>
Chars steps(Chars chars) {
  fold_quotes(chars);
  drop_line_start_marks(chars);
  squeeze_blanks(chars);
  trim_lines(chars);
  trim_text(chars);
  return chars;
}

// A character of the working list with its offset in 32 bits (`normalize_compact`).
struct CompactSlot {
  char32_t ch;
  uint32_t offset;
};

template <class Offset, class Slot>
BasicNormalized<Offset> normalize_with(std::string_view input) {
  Composer composer;
  bool apart = true;
  memory::LargeVector<Slot> map_pass = compose_segments<Slot>(input, composer, apart);

  // Text pass: the whole input composed at once (ASCII is its own form C, and so is the map pass when
  // its segments compose apart: the text pass would spell the same characters). The steps decide on
  // characters alone, so when the text pass spells the same characters as the map pass, the map pass
  // gives the text as well; otherwise the text comes from the text pass and the map is kept only if
  // the results agree.
  bool same = true;
  memory::LargeVector<Slot> text_pass;
  if (!apart) {
    std::string sanitized;
    const auto composed = composer.compose(valid_utf8(input, sanitized));
    if (composed) {
      same = composed->size() == map_pass.size();
      for (size_t i = 0; same && i < composed->size(); ++i) {
        same = static_cast<char32_t>((*composed)[i]) == map_pass[i].ch;
      }
      if (!same) {
        text_pass.reserve(composed->size());
        for (auto cp : *composed) text_pass.push_back({static_cast<char32_t>(cp), 0});
      }
    }
  }

  BasicNormalized<Offset> result;
  result.text.reserve(input.size());
  map_pass = steps(std::move(map_pass));
  if (!same) {
    text_pass = steps(std::move(text_pass));
    for (const auto& c : text_pass) merovan_unicode::append_utf8(c.ch, result.text);
    bool agree = map_pass.size() == text_pass.size();
    for (size_t i = 0; agree && i < map_pass.size(); ++i) agree = map_pass[i].ch == text_pass[i].ch;
    if (!agree) return result;
  } else {
    for (const auto& c : map_pass) merovan_unicode::append_utf8(c.ch, result.text);
  }
  std::vector<Offset> offsets;
  offsets.reserve(map_pass.size());
  for (const auto& c : map_pass) offsets.push_back(c.offset);
  result.offsets = std::move(offsets);
  return result;
}

}  // namespace

std::vector<CharOffset> apply_steps(std::vector<CharOffset> chars) { return steps(std::move(chars)); }

Normalized normalize(std::string_view input) { return normalize_with<size_t, CharOffset>(input); }

CompactNormalized normalize_compact(std::string_view input) {
  return normalize_with<uint32_t, CompactSlot>(input);
}

}  // namespace merovan_core::normalize
