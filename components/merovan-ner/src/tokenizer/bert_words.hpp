// The words of a text as a cased BERT tokenizer cuts them, without the general machinery: the
// BertNormalizer (no lower-casing, no accent stripping) only removes characters, turns white
// space into spaces and isolates CJK ideographs, and the BertPreTokenizer only cuts at white
// space and around punctuation, so every word is a run of the text's own characters whose input
// offsets are known as it is read. The shipped model's tokenizer is of this kind; encoding a
// window's text this way gives the same tokens and offsets at a fraction of the cost.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_ner/tokenizer.hpp"
#include "tokenizer/added_vocabulary.hpp"
#include "tokenizer/models.hpp"
#include "tokenizer/normalizers.hpp"
#include "tokenizer/pre_tokenizers.hpp"

namespace merovan_ner::tok {

class BertWords {
 public:
  // The shortcut for this tokenizer's components, or nothing when they are of another kind.
  static std::optional<BertWords> for_components(const std::optional<Normalizer>& normalizer,
                                                 const std::optional<PreTokenizer>& pre, const Model& model,
                                                 const std::vector<AddedToken>& added);

  // Whether `piece` can take the shortcut: no added token can be found in it (none of their first
  // bytes, as written or normalised, occurs in it).
  bool applies_to(std::string_view piece) const {
    return piece.find_first_of(added_first_bytes_) == std::string_view::npos;
  }

  // Appends the tokens of `piece` (well-formed UTF-8, beginning at byte `shift` of the encoded
  // text) to `e`: its offsets alone with `offsets_only`. Fails as the model does (a missing
  // unknown token).
  std::expected<void, std::string> encode(const Model& model, std::string_view piece, std::size_t shift,
                                          bool offsets_only, Encoding& e) const;

 private:
  bool clean_text_ = true;
  bool chinese_chars_ = true;
  std::string added_first_bytes_;
};

}  // namespace merovan_ner::tok
