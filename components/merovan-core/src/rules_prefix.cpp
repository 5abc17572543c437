#include "merovan_core/rules_prefix.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "merovan_unicode/unicode.hpp"
#include "rules_syntax.hpp"

namespace merovan_core::rules::prefix {

namespace {

// Bounds that keep the sets small: beyond them a set gives up length, never soundness.
constexpr size_t kMaxPieces = 256;
constexpr size_t kMaxBytes = 24;
constexpr size_t kMaxClassMembers = 32;
constexpr char32_t kMaxRangeSpan = 64;
// A shorter prefix occurs almost everywhere and would filter nothing.
constexpr size_t kMinBytes = 2;

constexpr char32_t kKelvinSign = 0x212A;
constexpr char32_t kLongS = 0x017F;

struct Piece {
  std::string text;
  bool open = false;  // the match goes on with something the set does not know
  friend auto operator<=>(const Piece&, const Piece&) = default;
};
using Set = std::vector<Piece>;

Set empty_string() { return {Piece{"", false}}; }
Set anything() { return {Piece{"", true}}; }

void normalise(Set& s) {
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
}

Set opened(Set s) {
  for (Piece& p : s) p.open = true;
  normalise(s);
  return s;
}

Set concat(const Set& a, const Set& b) {
  size_t count = 0;
  for (const Piece& p : a) count += p.open ? 1 : b.size();
  if (count > kMaxPieces) return opened(a);
  Set out;
  out.reserve(count);
  for (const Piece& p : a) {
    if (p.open) {
      out.push_back(p);
      continue;
    }
    for (const Piece& q : b) {
      Piece r{p.text + q.text, q.open};
      if (r.text.size() > kMaxBytes) {
        r.text.resize(kMaxBytes);
        r.open = true;
      }
      out.push_back(std::move(r));
    }
  }
  normalise(out);
  return out;
}

// Too many pieces: all are cut, longest first, until few enough remain (a cut piece is open).
Set shortened(Set s) {
  while (s.size() > kMaxPieces) {
    size_t longest = 0;
    for (const Piece& p : s) longest = std::max(longest, p.text.size());
    if (longest <= kMinBytes) return anything();
    for (Piece& p : s) {
      if (p.text.size() == longest) {
        p.text.resize(longest - 1);
        p.open = true;
      }
    }
    normalise(s);
  }
  return s;
}

Set unite(Set a, const Set& b) {
  a.insert(a.end(), b.begin(), b.end());
  normalise(a);
  return shortened(std::move(a));
}

std::string utf8(char32_t c) {
  std::string out;
  merovan_unicode::append_utf8(c, out);
  return out;
}

// The folded strings a literal character matches, or nothing when they are not known.
std::optional<std::vector<std::string>> variants(char32_t c, bool caseless) {
  if (c < 0x80) {
    const char lowered = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    std::vector<std::string> out{std::string(1, lowered)};
    if (caseless && lowered == 'k') out.push_back(utf8(kKelvinSign));
    if (caseless && lowered == 's') out.push_back(utf8(kLongS));
    return out;
  }
  if (!caseless) return std::vector<std::string>{utf8(c)};
  // Signs and punctuation without case: Latin-1's (µ aside, which folds with Greek mu) and the
  // general punctuation block (dashes, quotes, spaces).
  if ((c >= 0xA0 && c <= 0xBF && c != 0xB5) || (c >= 0x2000 && c <= 0x206F)) {
    return std::vector<std::string>{utf8(c)};
  }
  // Latin-1 letters à–þ and À–Þ pair 32 apart (÷ and × are not letters); å is left out, since
  // U+212B ANGSTROM SIGN folds with it.
  const auto latin_pair = [](char32_t lower) { return lower >= 0xE0 && lower <= 0xFE && lower != 0xF7 && lower != 0xE5; };
  if (latin_pair(c)) return std::vector<std::string>{utf8(c), utf8(c - 0x20)};
  if (latin_pair(c + 0x20)) return std::vector<std::string>{utf8(c + 0x20), utf8(c)};
  if (c == 0x152 || c == 0x153) return std::vector<std::string>{utf8(0x152), utf8(0x153)};  // Œ œ
  if (c == 0xFF || c == 0x178) return std::vector<std::string>{utf8(0xFF), utf8(0x178)};    // ÿ Ÿ
  return std::nullopt;
}

Set of_strings(const std::vector<std::string>& strings) {
  Set out;
  for (const std::string& s : strings) out.push_back(Piece{s, false});
  normalise(out);
  return out;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

class Parser : syntax::Cursor {
 public:
  explicit Parser(std::string_view p) : Cursor(p) {}

  std::optional<Set> whole() {
    Set s = alternation(false);
    if (!ok_ || i_ != p_.size()) return std::nullopt;
    return s;
  }

  // Whether `whole` found a "|" outside every group.
  bool top_alternatives() const { return top_alternatives_; }

 private:
  // The alternatives' pieces are gathered, then sorted and cut once (lists of thousands of words).
  Set alternation(bool caseless) {
    Set result = sequence(caseless);
    while (ok_ && !at_end() && p_[i_] == '|') {
      if (depth_ == 0) top_alternatives_ = true;
      ++i_;
      const Set next = sequence(caseless);
      result.insert(result.end(), next.begin(), next.end());
      if (result.size() > 16 * kMaxPieces) result = unite(std::move(result), {});
    }
    return unite(std::move(result), {});
  }

  Set sequence(bool caseless) {
    Set acc = empty_string();
    while (ok_ && !at_end() && p_[i_] != '|' && p_[i_] != ')') {
      Set a = atom(caseless);
      if (!ok_) break;
      a = quantified(std::move(a));
      if (!ok_) break;
      acc = concat(acc, a);
    }
    return acc;
  }

  // The rest of a group after its opening, up to and including its ")".
  Set group_body(bool caseless) {
    ++depth_;
    Set inner = alternation(caseless);
    --depth_;
    if (!ok_ || at_end() || p_[i_] != ')') {
      fail();
      return anything();
    }
    ++i_;
    return inner;
  }

  Set group(bool caseless) {
    ++i_;  // "("
    if (at_end()) {
      fail();
      return anything();
    }
    if (p_[i_] == '*') {  // backtracking verbs change which positions are tried
      fail();
      return anything();
    }
    if (p_[i_] != '?') return group_body(caseless);
    ++i_;
    if (starts(":") || starts(">")) {  // plain or atomic group
      ++i_;
      return group_body(caseless);
    }
    if (starts("i:")) {
      i_ += 2;
      return group_body(true);
    }
    if (starts("-i:")) {
      i_ += 3;
      return group_body(false);
    }
    if (starts("=") || starts("!") || starts("<=") || starts("<!")) {  // look-around: zero width
      i_ += p_[i_] == '<' ? 2 : 1;
      group_body(caseless);
      return empty_string();
    }
    if (starts("<") || starts("P<")) {  // named group
      const size_t close = p_.find('>', i_);
      if (close == std::string_view::npos) {
        fail();
        return anything();
      }
      i_ = close + 1;
      return group_body(caseless);
    }
    fail();  // inline options, conditions, recursion, comments, branch reset
    return anything();
  }

  // One character at i_ (UTF-8), advancing past it.
  char32_t character() { return merovan_unicode::decode_at(p_, i_); }

  void skip_property_argument() {
    if (at_end()) return;
    if (p_[i_] == '{') {
      const size_t close = p_.find('}', i_);
      i_ = close == std::string_view::npos ? p_.size() : close + 1;
    } else {
      ++i_;
    }
  }

  Set literal(char32_t c, bool caseless) {
    const auto v = variants(c, caseless);
    return v ? of_strings(*v) : anything();
  }

  Set escape(bool caseless) {
    ++i_;  // "\"
    if (at_end()) {
      fail();
      return anything();
    }
    const char e = p_[i_++];
    switch (e) {
      case 'b': case 'B': case 'A': case 'z': case 'Z': case 'K':
        return empty_string();
      case 'd': case 'D': case 'w': case 'W': case 's': case 'S': case 'h': case 'H':
      case 'v': case 'V': case 'R': case 'X':
        return anything();
      case 'p': case 'P':
        skip_property_argument();
        return anything();
      case 'x': {
        const auto c = syntax::hex(p_, i_);
        if (!c) {
          fail();
          return anything();
        }
        return literal(*c, caseless);
      }
      default:
        break;
    }
    if (const auto c = syntax::control(e)) return literal(*c, caseless);
    // \G, back-references, \Q…\E, \N, \C and the other letters and digits are not followed.
    if (is_ascii_alnum(e) || static_cast<unsigned char>(e) >= 0x80) {
      fail();
      return anything();
    }
    return literal(static_cast<char32_t>(e), caseless);
  }

  // One member of a class: a character, or nothing for a class escape (\d, \p{…}, …) whose members
  // are not listed; sets `listed_` to false in that case.
  std::optional<char32_t> class_member() {
    if (p_[i_] != '\\') return character();
    ++i_;
    if (at_end()) {
      fail();
      return std::nullopt;
    }
    const char e = p_[i_++];
    switch (e) {
      case 'd': case 'D': case 'w': case 'W': case 's': case 'S': case 'h': case 'H':
      case 'v': case 'V':
        listed_ = false;
        return std::nullopt;
      case 'p': case 'P':
        skip_property_argument();
        listed_ = false;
        return std::nullopt;
      case 'x': {
        const auto c = syntax::hex(p_, i_);
        if (!c) fail();
        return c;
      }
      default:
        break;
    }
    if (const auto c = syntax::control(e)) return c;
    if (is_ascii_alnum(e) || static_cast<unsigned char>(e) >= 0x80) {
      fail();
      return std::nullopt;
    }
    return static_cast<char32_t>(e);
  }

  Set char_class(bool caseless) {
    ++i_;  // "["
    bool negated = false;
    if (!at_end() && p_[i_] == '^') {
      negated = true;
      ++i_;
    }
    listed_ = true;
    std::vector<char32_t> members;
    bool first = true;
    while (ok_) {
      if (at_end()) {
        fail();
        break;
      }
      if (p_[i_] == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      if (starts("[:")) {  // POSIX class
        const size_t close = p_.find(":]", i_ + 2);
        if (close == std::string_view::npos) {
          fail();
          break;
        }
        i_ = close + 2;
        listed_ = false;
        continue;
      }
      const auto low = class_member();
      if (!ok_) break;
      if (!at_end() && p_[i_] == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
        ++i_;
        const auto high = class_member();
        if (!ok_ || !low || !high || *high < *low) {
          fail();
          break;
        }
        if (*high - *low > kMaxRangeSpan) {
          listed_ = false;
          continue;
        }
        for (char32_t c = *low; c <= *high; ++c) members.push_back(c);
        continue;
      }
      if (low) members.push_back(*low);
    }
    if (!ok_ || negated || !listed_ || members.size() > kMaxClassMembers) return anything();
    Set out;
    for (const char32_t c : members) {
      const auto v = variants(c, caseless);
      if (!v) return anything();
      for (const std::string& s : *v) out.push_back(Piece{s, false});
    }
    normalise(out);
    return out;
  }

  Set atom(bool caseless) {
    const char c = p_[i_];
    switch (c) {
      case '(':
        return group(caseless);
      case '[':
        return char_class(caseless);
      case '\\':
        return escape(caseless);
      case '.':
        ++i_;
        return anything();
      case '^':
      case '$':
        ++i_;
        return empty_string();
      case '*':
      case '+':
      case '?':
      case '{':
        fail();
        return anything();
      default:
        return literal(character(), caseless);
    }
  }

  Set quantified(Set a) {
    bool malformed = false;
    const auto bounds = syntax::quantifier(p_, i_, malformed);
    if (malformed) fail();
    if (!bounds) return a;
    Set base = bounds->max > 1 ? opened(std::move(a)) : std::move(a);  // more than one copy allowed
    return bounds->min == 0 ? unite(std::move(base), empty_string()) : base;
  }

  bool listed_ = true;
};

// The leading assertion that `start_class` knows, as the pack writes it.
constexpr std::string_view kLineBehind = "(?<=^|\\n)";

}  // namespace

memory::LargeString fold_ascii(std::string_view text) {
  memory::LargeString out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

StartClass start_class(std::string_view pattern) {
  Parser parser(pattern);
  if (!parser.whole() || parser.top_alternatives()) return StartClass::kNone;
  return pattern.starts_with(kLineBehind) ? StartClass::kLineStart : StartClass::kNone;
}

Positions class_starts(std::string_view text, StartClass start) {
  Positions out;
  if (start != StartClass::kLineStart) return out;
  out.push_back(0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') out.push_back(i + 1);
  }
  return out;
}

namespace {

// The members of the bracketed class at `pattern[i]` (the form `run_anchor` reads), `i` moved past it.
std::optional<std::array<bool, 128>> ascii_class(std::string_view pattern, size_t& i) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (i >= pattern.size() || pattern[i] != '[') return std::nullopt;
  std::array<bool, 128> members{};
  size_t j = i + 1;
  bool any = false;
  while (j < pattern.size() && pattern[j] != ']') {
    const char c = pattern[j];
    if (plain(c) && j + 2 < pattern.size() && pattern[j + 1] == '-' && plain(pattern[j + 2])) {
      const char high = pattern[j + 2];
      // Only ranges within one kind (a-z, A-Z, 0-9), so that each is what it looks like.
      const bool same_kind = (c >= 'a' && high <= 'z') || (c >= 'A' && c <= 'Z' && high <= 'Z') ||
                             (c >= '0' && c <= '9' && high <= '9');
      if (high < c || !same_kind) return std::nullopt;
      for (char m = c; m <= high; ++m) members[static_cast<unsigned char>(m)] = true;
      j += 3;
    } else if (plain(c) || c == '.' || c == '_' || c == '%' || c == '+') {
      members[static_cast<unsigned char>(c)] = true;
      ++j;
    } else if (c == '-' && j + 1 < pattern.size() && pattern[j + 1] == ']') {
      members['-'] = true;  // a dash just before the end is itself
      ++j;
    } else {
      return std::nullopt;
    }
    any = true;
  }
  if (j >= pattern.size() || !any) return std::nullopt;
  i = j + 1;
  return members;
}

}  // namespace

std::optional<RunAnchor> run_anchor(std::string_view pattern) {
  Parser parser(pattern);
  if (!parser.whole() || parser.top_alternatives()) return std::nullopt;
  size_t i = pattern.starts_with("\\b") ? 2 : 0;
  RunAnchor anchor;
  const auto first = ascii_class(pattern, i);
  if (!first) return std::nullopt;
  const auto run = ascii_class(pattern, i);
  if (!run || i + 1 >= pattern.size() || pattern[i] != '*') return std::nullopt;
  const char byte = pattern[i + 1];
  // A byte that stands for itself in a pattern and belongs to neither class.
  if (byte != '@' && byte != '#' && byte != ':' && byte != ',' && byte != '/') return std::nullopt;
  // Nor may a quantifier follow it: the byte must be consumed.
  if (i + 2 < pattern.size() && std::string_view("*?{").find(pattern[i + 2]) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto b = static_cast<unsigned char>(byte);
  if ((*first)[b] || (*run)[b]) return std::nullopt;
  anchor.first = *first;
  anchor.run = *run;
  anchor.byte = byte;
  return anchor;
}

Positions anchor_starts(std::string_view text, const RunAnchor& anchor) {
  Positions out;
  const auto in = [](const std::array<bool, 128>& set, char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 128 && set[b];
  };
  // Each occurrence's offsets lie after the previous occurrence (the byte is in neither class), so
  // the offsets found going back from each stay ascending once reversed in place.
  size_t floor = 0;
  for (size_t at = text.find(anchor.byte); at != std::string_view::npos; at = text.find(anchor.byte, at + 1)) {
    const size_t mark = out.size();
    for (size_t k = at; k > floor;) {
      --k;
      if (in(anchor.first, text[k])) out.push_back(k);
      if (!in(anchor.run, text[k])) break;
    }
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(mark), out.end());
    floor = at + 1;
  }
  return out;
}

std::vector<std::string> required_prefixes(std::string_view pattern) {
  const auto set = Parser(pattern).whole();
  if (!set) return {};
  std::vector<std::string> out;
  for (const Piece& piece : *set) {
    if (piece.text.size() < kMinBytes) return {};
    out.push_back(piece.text);
  }
  // Sorted, a string's prefixes among the others come just before it: keep only the shortest.
  std::sort(out.begin(), out.end());
  std::vector<std::string> kept;
  for (std::string& s : out) {
    if (!kept.empty() && s.starts_with(kept.back())) continue;
    kept.push_back(std::move(s));
  }
  return kept;
}

namespace syntax {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::optional<char32_t> hex(std::string_view p, size_t& i) {
  size_t stop = 0;
  if (i < p.size() && p[i] == '{') {
    const size_t close = p.find('}', i);
    if (close == std::string_view::npos || close == i + 1) return std::nullopt;
    stop = close;
    ++i;
  } else {
    stop = i;
    while (stop < p.size() && stop < i + 2 && is_hex(p[stop])) ++stop;
  }
  char32_t value = 0;
  for (; i < stop; ++i) {
    if (!is_hex(p[i]) || value > 0x10FFFF) return std::nullopt;
    const char h = p[i];
    const char32_t digit = h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10;
    value = value * 16 + digit;
  }
  if (i < p.size() && p[i] == '}') ++i;
  if (value > 0x10FFFF) return std::nullopt;
  return value;
}

std::optional<char32_t> control(char e) {
  switch (e) {
    case 'n':
      return U'\n';
    case 't':
      return U'\t';
    case 'r':
      return U'\r';
    case 'f':
      return U'\f';
    case 'e':
      return char32_t{0x1B};
    case 'a':
      return char32_t{0x07};
    default:
      return std::nullopt;
  }
}

std::optional<size_t> number(std::string_view p, size_t& i) {
  const size_t from = i;
  size_t value = 0;
  while (i < p.size() && p[i] >= '0' && p[i] <= '9') {
    value = value * 10 + static_cast<size_t>(p[i] - '0');
    if (value > 1'000'000) return std::nullopt;
    ++i;
  }
  if (i == from) return std::nullopt;
  return value;
}

std::optional<Bounds> quantifier(std::string_view p, size_t& i, bool& malformed) {
  if (i >= p.size()) return std::nullopt;
  Bounds bounds;
  switch (p[i]) {
    case '?':
      bounds = {0, 1};
      ++i;
      break;
    case '*':
      bounds = {0, SIZE_MAX};
      ++i;
      break;
    case '+':
      bounds = {1, SIZE_MAX};
      ++i;
      break;
    case '{': {
      ++i;
      const auto low = number(p, i);
      if (!low) {
        malformed = true;
        return std::nullopt;
      }
      bounds = {*low, *low};
      if (i < p.size() && p[i] == ',') {
        ++i;
        if (i < p.size() && p[i] == '}') {
          bounds.max = SIZE_MAX;
        } else {
          const auto high = number(p, i);
          if (!high || *high < *low) {
            malformed = true;
            return std::nullopt;
          }
          bounds.max = *high;
        }
      }
      if (i >= p.size() || p[i] != '}') {
        malformed = true;
        return std::nullopt;
      }
      ++i;
      break;
    }
    default:
      return std::nullopt;
  }
  if (i < p.size() && (p[i] == '?' || p[i] == '+')) ++i;  // lazy or possessive: same strings
  return bounds;
}

}  // namespace syntax

}  // namespace merovan_core::rules::prefix
