// The subword models: each turns one pre-tokenised word (its normalised text) into tokens whose
// offsets are byte offsets in that word.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tokenizer/json_reader.hpp"
#include "tokenizer/normalized_string.hpp"

namespace merovan_ner::tok {

struct Token {
  uint32_t id;
  std::string value;
  Span span;
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Vocab = std::unordered_map<std::string, uint32_t, StringHash, std::equal_to<>>;

struct WordPiece {
  Vocab vocab;
  std::string unk_token = "[UNK]";
  std::string continuing_subword_prefix = "##";
  std::size_t max_input_chars_per_word = 100;
  std::size_t longest_token = 0;  // bytes; bounds the greedy search
};

struct PairHash {
  std::size_t operator()(uint64_t k) const { return std::hash<uint64_t>{}(k * 0x9E3779B97F4A7C15ull); }
};

struct Bpe {
  Vocab vocab;
  std::vector<std::string> vocab_r;  // id -> token, "" for holes
  // (left id << 32 | right id) -> (rank, merged id)
  std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>, PairHash> merges;
  std::optional<std::string> unk_token;
  std::optional<std::string> continuing_subword_prefix;
  std::optional<std::string> end_of_word_suffix;
  bool fuse_unk = false;
  bool byte_fallback = false;
  bool ignore_merges = false;
};

struct Unigram {
  struct Piece {
    std::string text;
    double score;
  };
  std::vector<Piece> pieces;  // id -> piece
  Vocab ids;                  // piece -> id (the last of equal pieces)
  // Byte trie over the pieces: children as sorted (byte, node) lists, and the id of the piece
  // ending at the node (the last of equal pieces, as `ids` holds).
  struct Node {
    std::vector<std::pair<unsigned char, uint32_t>> next;
    std::optional<uint32_t> id;
  };
  std::vector<Node> trie;
  std::optional<uint32_t> unk_id;
  bool byte_fallback = false;
  double min_score = 0;
};

struct Model {
  std::variant<WordPiece, Bpe, Unigram> kind;
};

std::expected<Model, TokenizerError> read_model(const Json& value);

// Tokens of one word; fails (French text) on a missing unknown token.
std::expected<std::vector<Token>, std::string> tokenize(const Model& model, std::string_view word);
std::optional<uint32_t> model_token_to_id(const Model& model, std::string_view token);
std::size_t model_vocab_size(const Model& model);

}  // namespace merovan_ner::tok
