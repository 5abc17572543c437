// Pre-tokenizers: cut a text into the words the model tokenizes one by one.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tokenizer/json_reader.hpp"
#include "tokenizer/models.hpp"
#include "tokenizer/normalized_string.hpp"
#include "tokenizer/normalizers.hpp"
#include "tokenizer/pattern.hpp"

namespace merovan_ner::tok {

// A text on its way to tokens: consecutive pieces, each either still to be tokenized or already
// tokens (an added token found in the text).
struct Split {
  NormalizedString text;
  std::optional<std::vector<Token>> tokens;
};
using PreTokenized = std::vector<Split>;

struct PreTokenizer;

struct BertPreTokenizer {};
struct WhitespacePreTokenizer {};
struct WhitespaceSplitPreTokenizer {};
struct MetaspacePreTokenizer {
  enum class Prepend : uint8_t { Always, Never, First };
  char32_t replacement = U'\u2581';
  std::string replacement_text = "\u2581";
  Prepend prepend = Prepend::Always;
  bool split = true;
};
struct ByteLevelPreTokenizer {
  bool add_prefix_space = true;
  bool use_regex = true;
};
struct PunctuationPreTokenizer {
  SplitBehavior behavior = SplitBehavior::Isolated;
};
struct DigitsPreTokenizer {
  bool individual_digits = false;
};
struct SplitPreTokenizer {
  Pattern pattern;
  SplitBehavior behavior;
};
struct SequencePreTokenizer {
  std::vector<PreTokenizer> pre_tokenizers;
};

struct PreTokenizer {
  std::variant<BertPreTokenizer, WhitespacePreTokenizer, WhitespaceSplitPreTokenizer, MetaspacePreTokenizer,
               ByteLevelPreTokenizer, PunctuationPreTokenizer, DigitsPreTokenizer, SplitPreTokenizer,
               SequencePreTokenizer>
      kind;
};

std::expected<PreTokenizer, TokenizerError> read_pre_tokenizer(const Json& value, const std::string& path);

// Cuts every piece that has no tokens yet; empty pieces disappear.
std::expected<void, std::string> apply(const PreTokenizer& pre_tokenizer, PreTokenized& text);

// The character standing for each byte in byte-level vocabularies.
char32_t byte_char(unsigned char b);

}  // namespace merovan_ner::tok
