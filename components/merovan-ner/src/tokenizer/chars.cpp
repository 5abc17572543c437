/*
 * Character-level helpers over utf8proc: decoding and encoding UTF-8, classifying characters,
 * lower-casing and Unicode normalisation. Lower-casing and normalisation return lists of Change,
 * in which 0 marks a character that replaces one source character, 1 an inserted one, and a
 * negative number one that also absorbs that many further source characters. Normalisation
 * decomposes and reorders first, then recomposes for the composed forms only.
 */
#include "tokenizer/chars.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <optional>

namespace merovan_ner::tok {

char32_t next_char(std::string_view s, std::size_t& pos) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                            static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  // An empty rest also ends up here and would move pos past the end, so callers test for the end
  // first.
  if (n <= 0) {  // only reached on text that skipped validation; never loop forever
    ++pos;
    return 0xFFFD;
  }
  pos += static_cast<std::size_t>(n);
  return static_cast<char32_t>(cp);
}

std::size_t utf8_length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

void append_utf8(std::string& out, char32_t c) {
  std::array<utf8proc_uint8_t, 4> buf{};
  // A value above 0x10FFFF has no encoding: n is 0 and nothing is appended.
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf.data());
  out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
}

// Gives the byte offset at which the first ill-formed sequence starts, or npos when there is none,
// as for an empty string. ASCII bytes are passed over without a library call.
std::size_t first_invalid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                              static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
    if (n <= 0) return pos;
    pos += static_cast<std::size_t>(n);
  }
  return std::string_view::npos;
}

namespace {

utf8proc_category_t category(char32_t c) { return utf8proc_category(static_cast<utf8proc_int32_t>(c)); }

}  // namespace

bool is_whitespace(char32_t c) {
  if (c <= 0x7F) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range ends before U+200B, the zero width space, which does not count as white space
      // here.
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The three characters named here also lie in the 0x09 to 0x0D range of is_whitespace, so both
// functions accept the same set.
bool is_bert_whitespace(char32_t c) { return c == '\t' || c == '\n' || c == '\r' || is_whitespace(c); }

// Tab and line ends are controls (CC) and give true; a caller that wants to keep them must test
// for them first, as BertWords::encode does.
bool is_other(char32_t c) {
  switch (category(c)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
      return true;
    default:
      return false;
  }
}

bool is_mark_nonspacing(char32_t c) { return category(c) == UTF8PROC_CATEGORY_MN; }

bool is_combining_mark(char32_t c) {
  auto k = category(c);
  return k == UTF8PROC_CATEGORY_MN || k == UTF8PROC_CATEGORY_MC || k == UTF8PROC_CATEGORY_ME;
}

bool is_punctuation(char32_t c) {
  if (c < 0x80) {
    // In ASCII every printable character that is not a letter, digit or space counts, even symbols
    // such as '$' and '+'. Beyond ASCII only the P categories do, so the euro sign does not.
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
  }
  auto k = category(c);
  // Relies on utf8proc numbering the punctuation categories in one unbroken run from PC to PO.
  return k >= UTF8PROC_CATEGORY_PC && k <= UTF8PROC_CATEGORY_PO;
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  auto k = category(c);
  return k == UTF8PROC_CATEGORY_ND || k == UTF8PROC_CATEGORY_NL || k == UTF8PROC_CATEGORY_NO;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  auto k = category(c);
  // LU to ND spans letters, marks and decimal digits in utf8proc's numbering. NO is left out, so a
  // superscript two is numeric but not a word character.
  return (k >= UTF8PROC_CATEGORY_LU && k <= UTF8PROC_CATEGORY_ND) || k == UTF8PROC_CATEGORY_NL ||
         k == UTF8PROC_CATEGORY_PC || c == 0x200C || c == 0x200D;
}

// Covers ideograph blocks only; kana and Hangul syllables give false.
bool is_cjk_ideograph(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B920 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

void lowercase_changes(char32_t c, std::vector<Change>& out) {
  // U+0130 is the one character whose unconditional full lower-case mapping has two characters.
  if (c == 0x130) {
    out.push_back({U'i', 0});
    // The dot above has no source character of its own, so it counts as inserted.
    out.push_back({0x307, 1});
    return;
  }
  if (c < 0x80) {
    out.push_back({(c >= 'A' && c <= 'Z') ? c + 32 : c, 0});
    return;
  }
  out.push_back({static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))), 0});
}

namespace {

uint8_t combining_class(char32_t c) {
  // No character below U+0300 is a combining mark, so the property lookup is skipped.
  if (c < 0x300) return 0;
  return static_cast<uint8_t>(utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class);
}

// Characters that can be the second member of a canonical composition although their combining
// class is 0 (Hangul vowels and trailing consonants, a few Indic vowel signs). Marks with a
// non-zero class are always tried.
const std::vector<char32_t>& starter_seconds() {
  // Built once, on the first call, by a scan of the code points from U+00C0, the first one with a
  // canonical decomposition.
  static const std::vector<char32_t> table = [] {
    std::vector<char32_t> v;
    std::array<utf8proc_int32_t, 32> buf{};
    for (utf8proc_int32_t cp = 0xC0; cp <= 0x10FFFF; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      int bound = 0;
      auto n = utf8proc_decompose_char(cp, buf.data(), buf.size(), UTF8PROC_DECOMPOSE, &bound);
      if (n < 2 || n > static_cast<utf8proc_ssize_t>(buf.size())) continue;
      for (utf8proc_ssize_t i = 1; i < n; ++i) {
        if (combining_class(static_cast<char32_t>(buf[i])) == 0) v.push_back(static_cast<char32_t>(buf[i]));
      }
    }
    // compose_pair uses a binary search, which needs this order.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }();
  return table;
}

// The primary composite of the pair, if any.
std::optional<char32_t> compose_pair(char32_t a, char32_t b, uint8_t b_class) {
  // Most starters never join the character before them, and this test turns them away without a
  // library call.
  if (b_class == 0) {
    const auto& seconds = starter_seconds();
    if (!std::binary_search(seconds.begin(), seconds.end(), b)) return std::nullopt;
  }
  std::array<utf8proc_int32_t, 2> buf{static_cast<utf8proc_int32_t>(a), static_cast<utf8proc_int32_t>(b)};
  // Composes in place; a result of length 1 means the two became one character.
  auto n = utf8proc_normalize_utf32(buf.data(), 2, static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE));
  if (n != 1) return std::nullopt;
  return static_cast<char32_t>(buf[0]);
}

// A decomposed character with its combining class and its change count, which must stay together
// through the reordering.
struct Pending {
  uint8_t cls;
  char32_t c;
  int change;
};

// Full decomposition of every character, then canonical ordering of each run of non-starters
// (stable by combining class); the first character of each decomposition replaces its source,
// the others are insertions.
std::vector<Pending> decompose(std::string_view s, bool compat) {
  std::vector<Pending> out;
  out.reserve(s.size());
  std::array<utf8proc_int32_t, 32> buf{};
  auto options = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | (compat ? UTF8PROC_COMPAT : 0));
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = next_char(s, pos);
    // Nothing below U+00A0 decomposes in either form or has a non-zero class.
    if (c < 0xA0) {
      out.push_back({0, c, 0});
      continue;
    }
    int bound = 0;
    auto n =
        utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buf.data(), buf.size(), options, &bound);
    // A character that cannot be decomposed, or whose decomposition would not fit in the buffer,
    // is kept as it is.
    if (n <= 0 || n > static_cast<utf8proc_ssize_t>(buf.size())) {
      out.push_back({combining_class(c), c, 0});
      continue;
    }
    for (utf8proc_ssize_t i = 0; i < n; ++i) {
      auto d = static_cast<char32_t>(buf[i]);
      out.push_back({combining_class(d), d, i == 0 ? 0 : 1});
    }
  }
  std::size_t i = 0;
  while (i < out.size()) {
    if (out[i].cls == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < out.size() && out[j].cls != 0) ++j;
    // Class 0 characters are never moved and bound each run. After 'a', an acute (230) followed by
    // a dot below (220) becomes dot below, then acute; marks of equal class keep their order
    // because it matters to the result.
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(i),
                     out.begin() + static_cast<std::ptrdiff_t>(j),
                     [](const Pending& a, const Pending& b) { return a.cls < b.cls; });
    i = j;
  }
  return out;
}

// Canonical composition over the decomposed characters. A composite carries the changes of its
// parts (k + change - 1), so the alignment of the composed text stays consistent.
std::vector<Change> recompose(const std::vector<Pending>& in) {
  std::vector<Change> out;
  out.reserve(in.size());
  // The last starter, still open to composition. `blocked` holds the marks after it that did not
  // join, and last_class the class of the latest of them.
  std::optional<Change> composee;
  std::optional<uint8_t> last_class;
  std::vector<Change> blocked;
  for (const auto& p : in) {
    Change ch{p.c, p.change};
    if (!composee) {
      if (p.cls != 0) {
        // A mark with no starter before it has nothing to join and goes straight out.
        out.push_back(ch);
      } else {
        composee = ch;
      }
      continue;
    }
    // A mark is cut off from the starter by an unjoined mark of the same or a higher class: in
    // 'a', overline (230), acute (230), the overline stays, so the acute may not join either. A
    // starter has class 0 and so can join only when no mark stands between, as Hangul vowels do.
    if (!last_class || *last_class < p.cls) {
      if (auto r = compose_pair(composee->c, p.c, p.cls)) {
        // A precomposed e acute was split into changes 0 and 1, and 0 + 1 - 1 gives 0, one
        // character for one. An 'e' and an acute that were separate in the source give 0 + 0 - 1 =
        // -1, one character for two.
        composee = Change{*r, composee->change + p.change - 1};
        continue;
      }
    }
    if (p.cls == 0) {
      // A new starter closes the previous one, which goes out before its blocked marks to keep the
      // text's order.
      out.push_back(*composee);
      out.insert(out.end(), blocked.begin(), blocked.end());
      blocked.clear();
      last_class.reset();
      composee = ch;
      continue;
    }
    blocked.push_back(ch);
    last_class = p.cls;
  }
  if (composee) out.push_back(*composee);
  out.insert(out.end(), blocked.begin(), blocked.end());
  return out;
}

}  // namespace

// The compatibility forms also split characters such as the fi ligature U+FB01, giving 'f' with
// change 0 and 'i' with change 1; NFC and NFD leave it whole.
std::vector<Change> normalize_changes(std::string_view s, NormalForm form) {
  bool compat = form == NormalForm::NFKC || form == NormalForm::NFKD;
  auto decomposed = decompose(s, compat);
  if (form == NormalForm::NFD || form == NormalForm::NFKD) {
    std::vector<Change> out;
    out.reserve(decomposed.size());
    for (const auto& p : decomposed) out.push_back({p.c, p.change});
    return out;
  }
  return recompose(decomposed);
}

}  // namespace merovan_ner::tok
