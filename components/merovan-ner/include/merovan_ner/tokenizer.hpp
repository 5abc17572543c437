// Subword tokenizer reading the published "tokenizer.json" format.
//
// Supported: models WordPiece, BPE (byte-level or not; merges as "a b" strings or [a, b] pairs) and
// Unigram; normalizers BertNormalizer, NFC, NFD, NFKC, NFKD, Lowercase, StripAccents, Replace,
// Strip, Prepend, Sequence; pre-tokenizers BertPreTokenizer, Whitespace, WhitespaceSplit,
// Metaspace, ByteLevel, Punctuation, Digits, Split, Sequence; post-processors BertProcessing,
// RobertaProcessing, ByteLevel, TemplateProcessing, Sequence; added tokens with all their flags.
// Any other component, or a member this reader does not know inside a component, is a load error
// naming it: a file is either read completely or refused, never approximated. The "decoder"
// member is not used (decoding is not offered).
//
// Truncation and padding are never applied: `encode` always returns every token of the text, so
// that no part of a text can escape detection. The file's "truncation" and "padding" members must
// be null or objects and are otherwise ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_ner/error.hpp"

namespace merovan_ner {

struct TokenizerError {
  enum class Kind : uint8_t {
    Io,           // the file could not be read
    Json,         // not a JSON document, or not one object
    Unsupported,  // a component, option or member this reader does not handle
    Invalid,      // a well-formed document whose content is inconsistent
    Encode,       // a text that cannot be encoded (not UTF-8, unknown token missing, ...)
  };
  Kind kind = Kind::Invalid;
  std::string detail;

  // French display text.
  std::string message() const;
};

// One encoded text. The four lists have one entry per token, in order. Offsets are byte offsets
// [start, end) into the encoded text, on character boundaries; tokens added by the
// post-processor have the empty span (0, 0) and a non-zero mask entry, every other token 0.
// Tokens of a byte-level model that come from one character share that character's span.
struct Encoding {
  std::vector<uint32_t> ids;
  std::vector<std::string> tokens;
  std::vector<std::pair<std::size_t, std::size_t>> offsets;
  std::vector<uint32_t> special_tokens_mask;

  std::size_t size() const { return ids.size(); }
};

class Tokenizer {
 public:
  // Reads a tokenizer.json document (one JSON object, nothing after it).
  static std::expected<Tokenizer, TokenizerError> from_json(std::string_view json);
  // Reads the file at `path` and then as from_json.
  static std::expected<Tokenizer, TokenizerError> from_file(const std::filesystem::path& path);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  // Encodes one text (UTF-8; anything else is an Encode error), with or without the special
  // tokens of the post-processor. Safe to call from several threads at once.
  std::expected<Encoding, TokenizerError> encode(std::string_view text, bool add_special_tokens) const;
  // The offsets of `encode(text, false)` alone, with its errors: a long text's whole encoding is
  // mostly its ids, mask and token strings, which are then never made.
  std::expected<std::vector<std::pair<std::size_t, std::size_t>>, TokenizerError> encode_offsets(
      std::string_view text) const;

  // Number of special tokens the post-processor adds around one sequence: 2 for BertProcessing and
  // RobertaProcessing, 0 for ByteLevel, the special tokens of the single-sequence template for
  // TemplateProcessing, the sum of the members for Sequence, 0 without post-processor.
  std::size_t special_token_count() const;

  // Id of a token of the vocabulary or of the added tokens.
  std::optional<uint32_t> token_to_id(std::string_view token) const;

  struct Impl;

 private:
  explicit Tokenizer(std::unique_ptr<Impl> impl);
  // The encoding before post-processing; with `offsets_only`, its offsets alone (the rest empty).
  std::expected<Encoding, TokenizerError> encode_pieces(std::string_view text, bool offsets_only) const;
  std::unique_ptr<Impl> impl_;
};

// Loads "tokenizer.json" from the model directory. Every failure, a missing file included, is
// NerError::Tokenizer carrying the tokenizer's display text.
std::expected<Tokenizer, NerError> load_tokenizer(const std::filesystem::path& model_dir);

}  // namespace merovan_ner
