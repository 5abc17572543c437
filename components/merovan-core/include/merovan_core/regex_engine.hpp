// One compiled pattern of the resource pack, matched by a linear-time engine when it can be and by a
// backtracking engine otherwise.
//
// `compile_engine` tries RE2 first and gives PCRE2 (UTF-8, Unicode properties, JIT) only the
// patterns RE2 refuses (look-around, back-references, word boundaries, POSIX classes, ...). The Perl
// classes \d \w \s and their negations mean the same under both: \d is a decimal digit (Nd), \w a
// letter, any number or the underscore (L, N, _), \s the Unicode white space (Z, tab, line feed to
// carriage return, U+0085, U+180E); "é" is a word character and U+00A0 a space whichever engine
// holds the pattern. `.` does not match a line feed; `^` and `$` anchor at the ends of the text only.
//
// Every offset is a byte offset into the UTF-8 text given to the operation and lies on a character
// boundary. Matching never fails: a backtracking match that hits one of PCRE2's limits is counted
// (see `match_error_count`) and treated as no match from that point on.
//
// An `Engine` is immutable after compilation and may be matched from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace merovan_core::regex_engine {

// Byte span [start, end) of a match or a group.
struct Span {
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// One match of `hits`: the whole match and, when asked for, capture group 1.
struct Hit {
  size_t start = 0;
  size_t end = 0;
  std::optional<Span> group;
  friend bool operator==(const Hit&, const Hit&) = default;
};

// The groups of one match: group 0 (the whole match) first, then every group in the order of its
// opening parenthesis; an absent entry is a group that did not take part in the match.
using Captures = std::vector<std::optional<Span>>;

// A pattern refused by both engines: "{pattern} : PCRE2: error compiling pattern at offset {}: {}".
struct CompileError {
  std::string text;
  const std::string& message() const { return text; }
};

class Engine {
 public:
  struct Impl;

  Engine(Engine&&) noexcept;
  Engine& operator=(Engine&&) noexcept;
  ~Engine();

  // True when the linear-time engine holds the pattern. Only diagnostics and tests look at it: no
  // result of matching depends on it.
  bool is_linear() const;

 private:
  friend std::expected<Engine, CompileError> compile_engine(std::string_view pattern);
  friend std::expected<Engine, CompileError> compile_backtracking(std::string_view pattern,
                                                                  uint32_t match_limit);
  friend std::vector<Hit> hits(const Engine&, std::string_view, bool);
  friend std::vector<Hit> hits_at(const Engine&, std::string_view, std::span<const uint32_t>, bool);
  friend std::optional<Captures> captures(const Engine&, std::string_view);
  friend std::string replace_all(const Engine&, std::string_view);
  friend std::optional<Span> find(const Engine&, std::string_view);
  explicit Engine(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

// Named patterns of a stage; inserting a name already present replaces (and releases) its engine.
using NamedEngines = std::unordered_map<std::string, Engine>;

// Compiles the pattern as it stands: RE2 first, PCRE2 when RE2 refuses it.
std::expected<Engine, CompileError> compile_engine(std::string_view pattern);

// The pattern given to the backtracking engine whatever it holds, with a bound on the backtracking
// work of one match (PCRE2's match limit); a match that reaches it counts as a match error. The
// compile error has the same form as `compile_engine`'s.
std::expected<Engine, CompileError> compile_backtracking(std::string_view pattern, uint32_t match_limit);

// Every non-overlapping match in text order. The scan resumes at the end of each match; after an
// empty match it resumes one character further on, and an empty match at the end of the previous
// match is not reported. With `want_group`, `Hit::group` holds group 1 when the pattern has one and
// it took part in the match; otherwise it is always absent (and cheaper to compute).
std::vector<Hit> hits(const Engine& engine, std::string_view text, bool want_group);

// The matches of `hits`, the pattern tried only at the byte offsets `starts` (ascending, each on a
// character boundary): a search at or after an offset tries each start from there alone, in order,
// and takes the first whose attempt succeeds. Equal to `hits` whenever every position where a match
// attempt can succeed is among `starts` (see rules_prefix.hpp), since an unanchored search takes the
// first position from its start where an attempt succeeds. One difference remains: a search that
// `hits` would end on a backtracking limit reached while trying other positions is not ended here.
std::vector<Hit> hits_at(const Engine& engine, std::string_view text, std::span<const uint32_t> starts,
                         bool want_group);

// All groups of the leftmost match, or nothing.
std::optional<Captures> captures(const Engine& engine, std::string_view text);

// The text with every match of `hits` removed.
std::string replace_all(const Engine& engine, std::string_view text);

// The leftmost match, or nothing.
std::optional<Span> find(const Engine& engine, std::string_view text);

// Whether `find` gives a span.
bool is_match(const Engine& engine, std::string_view text);

// Number of backtracking matches, since the process started, that ended on a PCRE2 error (match,
// depth or heap limit) even after the retry without JIT code that an exhausted JIT stack gets.
uint64_t match_error_count();

}  // namespace merovan_core::regex_engine
