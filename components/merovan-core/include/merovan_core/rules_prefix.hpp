// Required prefixes of a pattern: the strings one of which every match attempt that succeeds must
// consume first, so that a pattern need only be tried where one of them occurs.
//
// The strings are in the folded form of `fold_ascii` (only A–Z lowered, every other byte kept), and
// are compared with the folded text: a position of the text where no prefix of the pattern occurs
// in the folded text is a position where the pattern cannot match, whatever the engine. The
// analysis reads the backtracking engine's syntax (UTF-8, Unicode classes and case folding) and
// gives up, returning no prefixes, on whatever it does not know for certain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/memory.hpp"

namespace merovan_core::rules::prefix {

// Byte offsets of a text, ascending; as many as a long text's characters at worst. They take four
// bytes, so every function below that gives positions is for texts shorter than 4 GiB (`kMaxText`);
// a longer text is scanned whole.
using Positions = memory::LargeVector<uint32_t>;
constexpr size_t kMaxText = UINT32_MAX;

// The text with the ASCII capitals A–Z lowered, byte for byte: offsets are the same in both.
memory::LargeString fold_ascii(std::string_view text);

// Strings (folded, each at least two bytes, none a prefix of another) such that the text consumed by
// any successful match attempt of `pattern`, from where the attempt starts to the end of the match,
// begins once folded with one of them. Empty when no such set is known: the pattern must then be
// tried everywhere.
//
// Why the set is sound: each part of the pattern is given a set of pieces (t, open); every string w
// the part can match has a piece with fold(w) == t (a closed piece) or with t a prefix of fold(w) (an
// open piece). A literal is closed, with one piece per case variant under the group's case rule; an
// assertion (\b, look-around, ^, $, \K) matches the empty string; a class, a property or a dot whose
// members are not listed, a back-reference and a repeated part beyond its first copy are open;
// alternatives unite, a sequence concatenates (an open piece ends it), and a piece cut to a bounded
// length becomes open. Folding is byte-wise, so fold(uv) == fold(u)fold(v). Under case folding a
// letter stands for every character that folds with it: k also for U+212A KELVIN SIGN, s for U+017F
// LONG S; the accented letters of Latin-1 and Œ/Ÿ have exactly their two cases; any other letter
// not ASCII ends the known prefix.
std::vector<std::string> required_prefixes(std::string_view pattern);

// Positions where every successful match attempt of a pattern starts, known from an assertion
// that opens the pattern outside any alternative (so that it is checked where each attempt starts):
// kLineStart for "(?<=^|\n)", the start of the text and every position just after a line feed.
enum class StartClass { kNone, kLineStart };

StartClass start_class(std::string_view pattern);

// The ascending byte offsets of `text` in the class (none for kNone): for kLineStart, 0 and every
// offset just after a line feed (the text's length too when it ends with one).
Positions class_starts(std::string_view text, StartClass start);

// A pattern that opens, outside any alternative, with an optional \b, one bracketed class of ASCII
// characters, the same or another such class repeated with `*`, then one ASCII punctuation byte in
// neither class ("\b[A-Za-z0-9][A-Za-z0-9._%+-]*@"): every successful attempt starts at a member of
// `first` followed by members of `run` up to an occurrence of `byte`.
struct RunAnchor {
  std::array<bool, 128> first{};
  std::array<bool, 128> run{};
  char byte = 0;
};

// The anchor of such a pattern, or nothing (the pattern must then be found some other way). Classes
// are read only when made of ASCII letters, digits, ranges of them and the punctuation ._%+-.
std::optional<RunAnchor> run_anchor(std::string_view pattern);

// The ascending byte offsets of `text` where an attempt of a pattern with `anchor` may succeed: each
// offset holding a member of `first` from which only members of `run` lead to `byte`.
Positions anchor_starts(std::string_view text, const RunAnchor& anchor);

// A set of characters as the byte tests of `lead_starts` and `literal_starts` see them: the ASCII
// members one by one, and every character beyond ASCII at once (`wide`).
struct ByteClass {
  std::array<bool, 128> ascii{};
  bool wide = false;
};

// The classes of the first characters of every successful match attempt of `pattern`, as far as they
// are known (at least two, else none): the character at the attempt's start is in the first class, the
// next one in the second, and so on, up to the first character beyond ASCII, after which nothing is
// known since the offsets no longer count characters. Positive look-aheads narrow the classes, other
// assertions leave them; the analysis follows the syntax `required_prefixes` reads and gives up, with
// no classes, on whatever it does not know for certain.
std::vector<ByteClass> lead_classes(std::string_view pattern);

// For each list of classes, the ascending byte offsets of `text` where an attempt of a pattern with
// those classes may succeed: each start of a character from which the characters are in the classes
// one by one (up to the first one beyond ASCII in a class that admits it). One pass over the text for
// up to 64 lists.
std::vector<Positions> lead_starts(std::string_view text,
                                   std::span<const std::vector<ByteClass>* const> lists);

// A required literal inside a pattern: every successful match attempt consumes, from where it starts,
// characters of `lead` only, then reaches a place where the text begins, once folded as by
// `fold_ascii`, with one of `literals` (each at least three bytes; none a prefix of another). The
// place is found outside any alternative, at the top of the pattern or of a positive look-ahead that
// opens it; a look-ahead found there counts for the text it requires.
struct LiteralAnchor {
  std::vector<std::string> literals;
  ByteClass lead;
};

// The anchor of `pattern` with the longest shortest literal, or nothing when none is known.
std::optional<LiteralAnchor> literal_anchor(std::string_view pattern);

// The ascending byte offsets of `text` where an attempt of a pattern with such an anchor may succeed,
// from `occurrences`, the ascending offsets of the folded text where one of the literals begins: each
// occurrence, and each start of a character before it from which only characters of `lead` lead to it.
Positions literal_starts(std::string_view text, const ByteClass& lead, const Positions& occurrences);

}  // namespace merovan_core::rules::prefix
