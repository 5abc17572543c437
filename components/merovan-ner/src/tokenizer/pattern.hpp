// Patterns that cut a text into pieces: a character class, a literal, or a regular expression
// (PCRE2, UTF mode with Unicode properties).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tokenizer/normalized_string.hpp"

namespace merovan_ner::tok {

class Regex {
 public:
  // The message of the compiler on failure (English, from PCRE2).
  static std::expected<std::shared_ptr<const Regex>, std::string> compile(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Successive non-overlapping matches, left to right. An empty match right where the previous
  // match ended is skipped. Fails (English text) when the matcher hits one of its limits.
  std::expected<std::vector<Span>, std::string> find_all(std::string_view text) const;

 private:
  explicit Regex(void* code) : code_(code) {}
  void* code_;  // pcre2_code_8
};

using CharClass = bool (*)(char32_t);

struct Pattern {
  std::variant<CharClass, char32_t, std::string, std::shared_ptr<const Regex>> what;
  bool invert = false;  // matches become non-matches and the other way round
};

// The text cut into consecutive pieces covering all of it (one non-matching empty piece for an
// empty text). Character classes and single characters match one character at a time.
std::expected<std::vector<Piece>, std::string> find_pieces(const Pattern& pattern, std::string_view text);

// The class of characters `\s` stands for in the format's patterns (White_Space), written for a
// PCRE2 character class.
inline constexpr std::string_view kWhiteSpaceClass =
    "\\t\\n\\x{0B}\\f\\r "
    "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

}  // namespace merovan_ner::tok
