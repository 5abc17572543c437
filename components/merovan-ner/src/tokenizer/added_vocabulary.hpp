// Added tokens: strings the tokenizer recognises as whole tokens before the model sees the text
// (the special tokens among them). Tokens marked `normalized` are matched in the normalised
// text, the others in the input text itself.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/json_reader.hpp"
#include "tokenizer/models.hpp"
#include "tokenizer/normalizers.hpp"
#include "tokenizer/pre_tokenizers.hpp"

namespace merovan_ner::tok {

struct AddedToken {
  std::string content;
  bool single_word = false;
  bool lstrip = false;
  bool rstrip = false;
  bool normalized = true;
  bool special = false;
  bool operator==(const AddedToken&) const = default;
};

// The "added_tokens" list, in file order. The ids written in the file are checked for form only:
// a token takes its id in the model's vocabulary when it is there, else the next free id after
// the vocabulary, as the format's reference implementation assigns them.
std::expected<std::vector<AddedToken>, TokenizerError> read_added_tokens(const Json& value);

class AddedVocabulary {
 public:
  AddedVocabulary() = default;
  AddedVocabulary(const std::vector<AddedToken>& tokens, const Model& model, const Normalizer* normalizer);

  std::optional<uint32_t> token_to_id(std::string_view content) const;

  // The text cut around its added tokens, the other pieces normalised.
  std::expected<PreTokenized, std::string> extract_and_normalize(std::string_view text,
                                                                 const Normalizer* normalizer) const;

 private:
  // Byte trie finding, at each position, the longest pattern that starts there.
  struct Matcher {
    struct Node {
      std::vector<std::pair<unsigned char, uint32_t>> next;
      std::optional<uint32_t> id;  // token id of the pattern ending here
    };
    std::vector<Node> nodes{1};
    bool empty() const { return nodes.size() == 1; }
    void add(std::string_view pattern, uint32_t id);
    void seal();
    // Longest pattern starting at `pos`: (end, id).
    std::optional<std::pair<std::size_t, uint32_t>> longest_at(std::string_view text, std::size_t pos) const;
  };

  struct Found {
    std::optional<uint32_t> id;
    Span span;
  };
  std::vector<Found> find_matches(std::string_view text, const Matcher& matcher) const;
  std::vector<Split> split_with_indices(const NormalizedString& s, const Matcher& matcher) const;

  std::map<std::string, uint32_t, std::less<>> ids_;
  std::map<uint32_t, AddedToken> tokens_;
  Matcher raw_;
  Matcher normalized_;
};

}  // namespace merovan_ner::tok
