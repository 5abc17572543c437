// The classes of a pattern's first characters and its required literals past a lead (see
// rules_prefix.hpp): a second reading of the backtracking engine's syntax, which follows for each part
// what it requires of the text from where it starts rather than the strings it begins with.
#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/rules_prefix.hpp"
#include "merovan_unicode/unicode.hpp"
#include "rules_syntax.hpp"

namespace merovan_core::rules::prefix {

namespace {

// Repetitions of a part followed one by one; beyond them the rest is not followed.
constexpr size_t kMaxCopies = 8;
constexpr size_t kMaxClasses = 8;
constexpr size_t kMinLiteral = 3;

constexpr char32_t kKelvinSign = 0x212A;
constexpr char32_t kLongS = 0x017F;
constexpr char32_t kDottedCapitalI = 0x0130;
constexpr char32_t kDotlessSmallI = 0x0131;

ByteClass everything() {
  ByteClass c;
  c.ascii.fill(true);
  c.wide = true;
  return c;
}

ByteClass united(ByteClass a, const ByteClass& b) {
  for (size_t i = 0; i < 128; ++i) a.ascii[i] = a.ascii[i] || b.ascii[i];
  a.wide = a.wide || b.wide;
  return a;
}

ByteClass intersected(ByteClass a, const ByteClass& b) {
  for (size_t i = 0; i < 128; ++i) a.ascii[i] = a.ascii[i] && b.ascii[i];
  a.wide = a.wide && b.wide;
  return a;
}

void add_range(ByteClass& c, char32_t low, char32_t high) {
  for (char32_t m = low; m <= high && m < 128; ++m) c.ascii[m] = true;
  if (high >= 0x80) c.wide = true;
}

// Every other case of the members (the ASCII letters, and the letters beyond ASCII that fold with one).
void add_cases(ByteClass& c) {
  for (char m = 'a'; m <= 'z'; ++m) {
    const auto lower = static_cast<size_t>(m);
    const auto upper = static_cast<size_t>(m - 'a' + 'A');
    const bool either = c.ascii[lower] || c.ascii[upper];
    c.ascii[lower] = c.ascii[upper] = either;
    if (either && (m == 'k' || m == 's' || m == 'i')) c.wide = true;
  }
}

ByteClass of_character(char32_t ch, bool caseless) {
  ByteClass c;
  add_range(c, ch, ch);
  if (caseless) {
    if (ch == kKelvinSign) add_range(c, 'k', 'k');
    if (ch == kLongS) add_range(c, 's', 's');
    if (ch == kDottedCapitalI || ch == kDotlessSmallI) add_range(c, 'i', 'i');
    add_cases(c);
  }
  return c;
}

ByteClass digits() {
  ByteClass c;
  add_range(c, '0', '9');
  c.wide = true;
  return c;
}

ByteClass word_characters() {
  ByteClass c = digits();
  add_range(c, 'a', 'z');
  add_range(c, 'A', 'Z');
  add_range(c, '_', '_');
  return c;
}

ByteClass spaces() {
  ByteClass c;
  add_range(c, '\t', '\r');
  add_range(c, ' ', ' ');
  c.wide = true;
  return c;
}

ByteClass complement(ByteClass c) {
  for (bool& m : c.ascii) m = !m;
  c.wide = true;
  return c;
}

// What a part of a pattern requires of the text from where it starts, for every way it matches.
struct Shape {
  // The class of each character from the start on, as far as known; a look-ahead may make this longer
  // than what the part consumes.
  std::vector<ByteClass> classes;
  // Characters every match consumes at least; exactly these when `fixed`.
  size_t length = 0;
  bool fixed = true;
  // Every character a match may consume (look-arounds consume none).
  ByteClass consumed;
};

Shape empty_shape() { return Shape{}; }

Shape one_character(const ByteClass& c) { return Shape{{c}, 1, true, c}; }

// `a` then `b`.
Shape concat(Shape a, const Shape& b) {
  if (a.fixed) {
    for (size_t i = 0; i < b.classes.size() && a.length + i < kMaxClasses; ++i) {
      const size_t at = a.length + i;
      if (at > a.classes.size()) break;  // the classes stopped short of the end of `a`
      if (at < a.classes.size()) {
        a.classes[at] = intersected(a.classes[at], b.classes[i]);
      } else {
        a.classes.push_back(b.classes[i]);
      }
    }
  }
  a.length += b.length;
  a.fixed = a.fixed && b.fixed;
  a.consumed = united(a.consumed, b.consumed);
  return a;
}

// `a` or `b`.
Shape either(Shape a, const Shape& b) {
  a.classes.resize(std::min(a.classes.size(), b.classes.size()));
  for (size_t i = 0; i < a.classes.size(); ++i) a.classes[i] = united(a.classes[i], b.classes[i]);
  a.fixed = a.fixed && b.fixed && a.length == b.length;
  a.length = std::min(a.length, b.length);
  a.consumed = united(a.consumed, b.consumed);
  return a;
}

Shape repeated(const Shape& part, size_t min, size_t max) {
  Shape out = empty_shape();
  for (size_t i = 0; i < std::min(min, kMaxCopies); ++i) out = concat(std::move(out), part);
  out.length = part.length * min;
  out.fixed = out.fixed && min <= kMaxCopies && (max == min || part.length == 0);
  if (max > 0) out.consumed = united(out.consumed, part.consumed);
  return out;
}

// One part of a top-level sequence: its place in the pattern, and the body of a positive look-ahead.
struct Item {
  size_t offset = 0;
  Shape shape;
  std::optional<std::string_view> ahead;
};

class Shaper : syntax::Cursor {
 public:
  explicit Shaper(std::string_view p) : Cursor(p) {}

  // The whole pattern, with the parts of its top-level sequence when it has no top-level "|".
  std::optional<Shape> whole(std::vector<Item>* items) {
    items_ = items;
    Shape s = alternation(false);
    if (!ok_ || i_ != p_.size()) return std::nullopt;
    if (items_ && top_alternatives_) items_->clear();
    return s;
  }

 private:
  Shape alternation(bool caseless) {
    Shape result = sequence(caseless);
    while (ok_ && !at_end() && p_[i_] == '|') {
      if (depth_ == 0) top_alternatives_ = true;
      ++i_;
      result = either(std::move(result), sequence(caseless));
    }
    return result;
  }

  Shape sequence(bool caseless) {
    Shape acc = empty_shape();
    while (ok_ && !at_end() && p_[i_] != '|' && p_[i_] != ')') {
      const size_t offset = i_;
      Shape a = atom(caseless);
      if (!ok_) break;
      // Set by the group just parsed only when it is a look-ahead (a nested one sets it earlier).
      const auto ahead = p_.substr(offset).starts_with("(?=") ? ahead_ : std::nullopt;
      const size_t after_atom = i_;
      a = quantified(std::move(a));
      if (!ok_) break;
      if (depth_ == 0 && items_) {
        items_->push_back(Item{offset, a, i_ == after_atom ? ahead : std::nullopt});
      }
      acc = concat(std::move(acc), a);
    }
    return acc;
  }

  Shape group_body(bool caseless) {
    ++depth_;
    Shape inner = alternation(caseless);
    --depth_;
    if (!ok_ || at_end() || p_[i_] != ')') {
      fail();
      return empty_shape();
    }
    ++i_;
    return inner;
  }

  Shape group(bool caseless) {
    ++i_;                             // "("
    if (at_end() || p_[i_] == '*') {  // backtracking verbs
      fail();
      return empty_shape();
    }
    if (p_[i_] != '?') return group_body(caseless);
    ++i_;
    if (starts(":") || starts(">")) {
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
    if (starts("=")) {  // consumes nothing, but what it matches is there
      ++i_;
      const size_t body = i_;
      Shape inner = group_body(caseless);
      ahead_ = caseless ? std::nullopt : std::optional(p_.substr(body, i_ - 1 - body));
      return Shape{std::move(inner.classes), 0, true, ByteClass{}};
    }
    if (starts("!") || starts("<=") || starts("<!")) {
      i_ += p_[i_] == '<' ? 2 : 1;
      group_body(caseless);
      return empty_shape();
    }
    if (starts("<") || starts("P<")) {
      const size_t close = p_.find('>', i_);
      if (close == std::string_view::npos) {
        fail();
        return empty_shape();
      }
      i_ = close + 1;
      return group_body(caseless);
    }
    fail();
    return empty_shape();
  }

  // \p{…} or \pX after the "p": the letters and numbers it is known to hold.
  ByteClass property(bool caseless) {
    std::string_view name;
    if (!at_end() && p_[i_] == '{') {
      const size_t close = p_.find('}', i_);
      if (close == std::string_view::npos) {
        fail();
        return everything();
      }
      name = p_.substr(i_ + 1, close - i_ - 1);
      i_ = close + 1;
    } else if (!at_end()) {
      name = p_.substr(i_++, 1);
    }
    ByteClass c;
    c.wide = true;
    // Case-insensitive matching may widen a case property: both cases then.
    if (name == "Lu" && !caseless) {
      add_range(c, 'A', 'Z');
    } else if (name == "Ll" && !caseless) {
      add_range(c, 'a', 'z');
    } else if (name == "L" || name == "L&" || name == "Lu" || name == "Ll") {
      add_range(c, 'A', 'Z');
      add_range(c, 'a', 'z');
    } else if (name == "N" || name == "Nd") {
      add_range(c, '0', '9');
    } else {
      return everything();
    }
    return c;
  }

  // A class escape (\d, \w, \s, …, \p{…}) after its backslash and letter, or nothing for another one.
  std::optional<ByteClass> class_escape(char e, bool caseless) {
    switch (e) {
      case 'd':
        return digits();
      case 'w':
        return word_characters();
      case 's':
        return spaces();
      case 'h': {
        ByteClass c;
        add_range(c, '\t', '\t');
        add_range(c, ' ', ' ');
        c.wide = true;
        return c;
      }
      case 'v': {
        ByteClass c;
        add_range(c, '\n', '\r');
        c.wide = true;
        return c;
      }
      case 'D':
      case 'W':
      case 'S':
      case 'H':
      case 'V':
      case 'N':
        return everything();
      case 'p':
        return property(caseless);
      case 'P':
        property(caseless);
        return everything();
      default:
        return std::nullopt;
    }
  }

  Shape escape(bool caseless) {
    ++i_;  // "\"
    if (at_end()) {
      fail();
      return empty_shape();
    }
    const char e = p_[i_++];
    switch (e) {
      case 'b':
      case 'B':
      case 'A':
      case 'z':
      case 'Z':
      case 'K':
        return empty_shape();
      case 'x': {
        const auto c = syntax::hex(p_, i_);
        if (!c) {
          fail();
          return empty_shape();
        }
        return one_character(of_character(*c, caseless));
      }
      default:
        break;
    }
    if (e != 'N') {  // \N may also be a named character, not followed here
      if (const auto c = class_escape(e, caseless)) return one_character(*c);
    }
    if (const auto c = syntax::control(e)) return one_character(of_character(*c, caseless));
    // \R (one or two characters), \X, \G, back-references, \Q…\E, \N, \C and the other letters and
    // digits are not followed.
    if (std::isalnum(static_cast<unsigned char>(e)) || static_cast<unsigned char>(e) >= 0x80) {
      fail();
      return empty_shape();
    }
    return one_character(of_character(static_cast<char32_t>(e), caseless));
  }

  // One member of a bracketed class: a character, or its members for a class escape.
  std::optional<char32_t> class_member(ByteClass& out, bool caseless) {
    if (p_[i_] != '\\') return merovan_unicode::decode_at(p_, i_);
    ++i_;
    if (at_end()) {
      fail();
      return std::nullopt;
    }
    const char e = p_[i_++];
    if (e == 'x') {
      const auto c = syntax::hex(p_, i_);
      if (!c) fail();
      return c;
    }
    if (e != 'N') {
      if (const auto c = class_escape(e, caseless)) {
        out = united(out, *c);
        return std::nullopt;
      }
    }
    if (const auto c = syntax::control(e)) return c;
    if (std::isalnum(static_cast<unsigned char>(e)) || static_cast<unsigned char>(e) >= 0x80) {
      fail();
      return std::nullopt;
    }
    return static_cast<char32_t>(e);
  }

  Shape char_class(bool caseless) {
    ++i_;  // "["
    bool negated = false;
    if (!at_end() && p_[i_] == '^') {
      negated = true;
      ++i_;
    }
    ByteClass members;
    bool first = true;
    while (ok_) {
      if (at_end() || starts("[:")) {  // POSIX classes are not followed
        fail();
        break;
      }
      if (p_[i_] == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      const auto low = class_member(members, caseless);
      if (!ok_) break;
      if (!at_end() && p_[i_] == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
        ++i_;
        ByteClass ignored;
        const auto high = class_member(ignored, caseless);
        if (!ok_ || !low || !high || *high < *low) {
          fail();
          break;
        }
        add_range(members, *low, *high);
        if (caseless && *low <= kKelvinSign && *high >= kDottedCapitalI) {
          add_range(members, 'a', 'z');  // may hold a letter beyond ASCII that folds with one
          add_range(members, 'A', 'Z');
        }
        continue;
      }
      if (low) members = united(members, of_character(*low, caseless));
    }
    if (!ok_) return empty_shape();
    if (caseless) add_cases(members);
    return one_character(negated ? complement(members) : members);
  }

  Shape atom(bool caseless) {
    switch (p_[i_]) {
      case '(':
        return group(caseless);
      case '[':
        return char_class(caseless);
      case '\\':
        return escape(caseless);
      case '.':
        ++i_;
        return one_character(everything());
      case '^':
      case '$':
        ++i_;
        return empty_shape();
      case '*':
      case '+':
      case '?':
      case '{':
        fail();
        return empty_shape();
      default:
        return one_character(of_character(merovan_unicode::decode_at(p_, i_), caseless));
    }
  }

  Shape quantified(Shape a) {
    bool malformed = false;
    const auto bounds = syntax::quantifier(p_, i_, malformed);
    if (malformed) fail();
    return bounds ? repeated(a, bounds->min, bounds->max) : a;
  }

  std::vector<Item>* items_ = nullptr;
  std::optional<std::string_view> ahead_;
};

bool in(const ByteClass& c, char byte) {
  const auto b = static_cast<unsigned char>(byte);
  return b < 128 ? c.ascii[b] : c.wide;
}

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Whether the characters from `s` are in the classes one by one, up to the first one beyond ASCII.
bool may_start(std::string_view text, size_t s, const std::vector<ByteClass>& classes) {
  for (size_t i = 0; i < classes.size(); ++i) {
    if (s + i >= text.size()) return false;
    const auto b = static_cast<unsigned char>(text[s + i]);
    // Past a character beyond ASCII the offsets no longer count characters.
    if (b >= 0x80) return classes[i].wide;
    if (!classes[i].ascii[b]) return false;
  }
  return true;
}

// The best anchor of one top-level sequence (`text`, parsed into `items`), or nothing.
std::optional<LiteralAnchor> anchor_of_sequence(std::string_view text, const std::vector<Item>& items) {
  std::optional<LiteralAnchor> best;
  size_t best_length = 0;
  ByteClass lead;
  for (size_t k = 0; k < items.size(); ++k) {
    if (k > 0) lead = united(lead, items[k - 1].shape.consumed);
    const std::string_view rest = items[k].ahead ? *items[k].ahead : text.substr(items[k].offset);
    std::vector<std::string> literals = required_prefixes(rest);
    if (literals.empty()) continue;
    size_t shortest = SIZE_MAX;
    for (const std::string& l : literals) shortest = std::min(shortest, l.size());
    if (shortest < kMinLiteral || shortest <= best_length) continue;
    best_length = shortest;
    best = LiteralAnchor{std::move(literals), lead};
  }
  return best;
}

}  // namespace

std::vector<ByteClass> lead_classes(std::string_view pattern) {
  const auto shape = Shaper(pattern).whole(nullptr);
  if (!shape || shape->classes.size() < 2) return {};
  return shape->classes;
}

std::vector<Positions> lead_starts(std::string_view text,
                                   std::span<const std::vector<ByteClass>* const> lists) {
  std::vector<Positions> out(lists.size());
  // Up to 64 lists a pass: one table gives, for each byte, the lists whose first class admits it.
  for (size_t from = 0; from < lists.size(); from += 64) {
    const size_t count = std::min<size_t>(64, lists.size() - from);
    std::array<uint64_t, 256> first{};
    for (size_t j = 0; j < count; ++j) {
      const std::vector<ByteClass>& classes = *lists[from + j];
      if (classes.empty()) continue;
      for (size_t b = 0; b < 256; ++b) {
        // Only where a character starts: never at a continuation byte.
        const bool member = b < 128 ? classes[0].ascii[b] : b >= 0xC0 && classes[0].wide;
        if (member) first[b] |= uint64_t{1} << j;
      }
    }
    for (size_t s = 0; s < text.size(); ++s) {
      for (uint64_t m = first[static_cast<unsigned char>(text[s])]; m != 0; m &= m - 1) {
        const auto j = static_cast<size_t>(std::countr_zero(m));
        if (may_start(text, s, *lists[from + j])) out[from + j].push_back(s);
      }
    }
  }
  return out;
}

std::optional<LiteralAnchor> literal_anchor(std::string_view pattern) {
  std::vector<Item> items;
  if (!Shaper(pattern).whole(&items) || items.empty()) return std::nullopt;
  std::optional<LiteralAnchor> best = anchor_of_sequence(pattern, items);
  // A positive look-ahead preceded by assertions alone holds at every attempt's start: its own
  // sequence leads to literals as well.
  for (const Item& item : items) {
    const bool assertion = item.shape.length == 0 && item.shape.fixed &&
                           item.shape.consumed.ascii == ByteClass{}.ascii && !item.shape.consumed.wide;
    if (!assertion) break;
    if (item.ahead) {
      std::vector<Item> inner;
      Shaper shaper(*item.ahead);
      if (shaper.whole(&inner) && !inner.empty()) {
        auto found = anchor_of_sequence(*item.ahead, inner);
        const auto shortest = [](const LiteralAnchor& a) {
          size_t s = SIZE_MAX;
          for (const std::string& l : a.literals) s = std::min(s, l.size());
          return s;
        };
        if (found && (!best || shortest(*found) > shortest(*best))) best = std::move(found);
      }
    }
  }
  return best;
}

Positions literal_starts(std::string_view text, const ByteClass& lead, const Positions& occurrences) {
  Positions out;
  // A start before an earlier occurrence that leads to a later one leads to the earlier one too: each
  // occurrence's walk back stops where the previous one's began, and the starts stay ascending.
  size_t floor = 0;
  for (const size_t at : occurrences) {
    const size_t mark = out.size();
    if (at < text.size() && !continuation(text[at])) out.push_back(at);
    for (size_t k = at; k > floor;) {
      --k;
      if (!in(lead, text[k])) break;
      if (!continuation(text[k])) out.push_back(k);
    }
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(mark), out.end());
    floor = at + 1;
  }
  return out;
}

}  // namespace merovan_core::rules::prefix
