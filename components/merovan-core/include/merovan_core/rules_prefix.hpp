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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_core::rules::prefix {

// The text with the ASCII capitals A–Z lowered, byte for byte: offsets are the same in both.
std::string fold_ascii(std::string_view text);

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
std::vector<size_t> class_starts(std::string_view text, StartClass start);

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
std::vector<size_t> anchor_starts(std::string_view text, const RunAnchor& anchor);

}  // namespace merovan_core::rules::prefix
