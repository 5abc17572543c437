// Normalizers: rewrite a NormalizedString in place, keeping its alignment with the input.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tokenizer/json_reader.hpp"
#include "tokenizer/normalized_string.hpp"
#include "tokenizer/pattern.hpp"

namespace merovan_ner::tok {

struct Normalizer;

struct BertNormalizer {
  bool clean_text = true;
  bool handle_chinese_chars = true;
  std::optional<bool> strip_accents;  // unset: follows `lowercase`
  bool lowercase = true;
};
struct UnicodeNormalizer {
  NormalForm form;
};
struct LowercaseNormalizer {};
struct StripAccentsNormalizer {};
struct ReplaceNormalizer {
  Pattern pattern;
  std::string content;
};
struct StripNormalizer {
  bool left = true;
  bool right = true;
};
struct PrependNormalizer {
  std::string prepend;
};
struct SequenceNormalizer {
  std::vector<Normalizer> normalizers;
};

struct Normalizer {
  std::variant<BertNormalizer, UnicodeNormalizer, LowercaseNormalizer, StripAccentsNormalizer,
               ReplaceNormalizer, StripNormalizer, PrependNormalizer, SequenceNormalizer>
      kind;
};

std::expected<Normalizer, TokenizerError> read_normalizer(const Json& value, const std::string& path);

// Reads {"String": "..."} or {"Regex": "..."} (the pattern member of Replace and Split).
std::expected<Pattern, TokenizerError> read_pattern(const Json& value, const std::string& path);

// Fails (English text from the regex matcher) only when a pattern hits the matcher's limits.
std::expected<void, std::string> apply(const Normalizer& normalizer, NormalizedString& s);

}  // namespace merovan_ner::tok
