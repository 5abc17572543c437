#include "tokenizer/bert_words.hpp"

#include <utility>
#include <variant>

namespace merovan_ner::tok {

std::optional<BertWords> BertWords::for_components(const std::optional<Normalizer>& normalizer,
                                                   const std::optional<PreTokenizer>& pre, const Model& model,
                                                   const std::vector<AddedToken>& added) {
  if (!normalizer || !pre || !std::holds_alternative<WordPiece>(model.kind) ||
      !std::holds_alternative<BertPreTokenizer>(pre->kind)) {
    return std::nullopt;
  }
  const auto* bert = std::get_if<BertNormalizer>(&normalizer->kind);
  if (bert == nullptr || bert->lowercase || bert->strip_accents.value_or(bert->lowercase))
    return std::nullopt;

  BertWords words;
  words.clean_text_ = bert->clean_text;
  words.chinese_chars_ = bert->handle_chinese_chars;
  // An added token is looked for in the input and, when marked so, in its normalised form. The
  // normaliser only removes characters or writes spaces, so a token found in the normalised text
  // begins with a byte of the input, unless it begins with a space: then no piece takes the
  // shortcut.
  for (const AddedToken& token : added) {
    NormalizedString normalised(token.content);
    if (auto r = apply(*normalizer, normalised); !r) return std::nullopt;
    for (const std::string& form : {token.content, normalised.get()}) {
      if (form.empty() || form.front() == ' ') return std::nullopt;
      if (words.added_first_bytes_.find(form.front()) == std::string::npos)
        words.added_first_bytes_ += form.front();
    }
  }
  return words;
}

std::expected<void, std::string> BertWords::encode(const Model& model, std::string_view piece,
                                                   std::size_t shift, bool offsets_only, Encoding& e) const {
  // The word being read, and for each of its bytes the input span of the character it belongs to.
  std::string word;
  std::vector<Span> origin;
  const auto flush = [&]() -> std::expected<void, std::string> {
    if (word.empty()) return {};
    auto tokens = tokenize(model, word);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    for (Token& token : *tokens) {
      e.offsets.emplace_back(shift + origin[token.span.start].start, shift + origin[token.span.end - 1].end);
      if (offsets_only) continue;
      e.ids.push_back(token.id);
      e.tokens.push_back(std::move(token.value));
      e.special_tokens_mask.push_back(0);
    }
    word.clear();
    origin.clear();
    return {};
  };
  std::size_t pos = 0;
  while (pos < piece.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(piece, pos);
    // The normaliser's cleaning drops the null character, U+FFFD and the controls and other
    // format characters, tab and line ends apart.
    if (clean_text_ && (c == 0 || c == 0xFFFD || (c != '\t' && c != '\n' && c != '\r' && is_other(c))))
      continue;
    // The spaces the cleaning writes stand for white space only (tab and line ends are of it).
    if (is_whitespace(c)) {
      if (auto r = flush(); !r) return r;
      continue;
    }
    const bool alone = is_punctuation(c) || (chinese_chars_ && is_cjk_ideograph(c));
    if (alone) {
      if (auto r = flush(); !r) return r;
    }
    word.append(piece.substr(start, pos - start));
    origin.insert(origin.end(), pos - start, Span{start, pos});
    if (alone) {
      if (auto r = flush(); !r) return r;
    }
  }
  return flush();
}

}  // namespace merovan_ner::tok
