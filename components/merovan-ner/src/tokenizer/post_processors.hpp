// Post-processors: add the model's special tokens around an encoded sequence and adjust offsets.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "merovan_ner/tokenizer.hpp"
#include "tokenizer/json_reader.hpp"

namespace merovan_ner::tok {

struct SpecialToken {
  std::string token;
  uint32_t id;
};

struct PostProcessor;

struct BertProcessing {
  SpecialToken sep;
  SpecialToken cls;
};
struct RobertaProcessing {
  SpecialToken sep;
  SpecialToken cls;
  bool trim_offsets = true;
  bool add_prefix_space = true;
};
struct ByteLevelProcessing {
  bool trim_offsets = true;
  bool add_prefix_space = true;
};
struct TemplateProcessing {
  // The single-sequence template: nullopt for the sequence, else the special token's tokens.
  struct Item {
    bool is_sequence;
    std::vector<uint32_t> ids;
    std::vector<std::string> tokens;
  };
  std::vector<Item> single;
};
struct SequenceProcessing {
  std::vector<PostProcessor> processors;
};

struct PostProcessor {
  std::variant<BertProcessing, RobertaProcessing, ByteLevelProcessing, TemplateProcessing, SequenceProcessing>
      kind;
};

std::expected<PostProcessor, TokenizerError> read_post_processor(const Json& value, const std::string& path);

// `text` is the encoded text, whose characters offset trimming steps over.
void process(const PostProcessor& processor, Encoding& encoding, bool add_special_tokens,
             std::string_view text);

// Whether `process` without the special tokens leaves an encoding's offsets as they are (it then
// reads nothing else of it): false where offsets are trimmed.
bool keeps_offsets_without_special_tokens(const PostProcessor& processor);

// Special tokens added around one sequence.
std::size_t added_tokens(const PostProcessor& processor);

}  // namespace merovan_ner::tok
