#include "merovan_ner/tokenizer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <variant>

#include "merovan_ner/parallel.hpp"
#include "tokenizer/added_vocabulary.hpp"
#include "tokenizer/bert_words.hpp"
#include "tokenizer/json_reader.hpp"
#include "tokenizer/models.hpp"
#include "tokenizer/normalizers.hpp"
#include "tokenizer/post_processors.hpp"
#include "tokenizer/pre_tokenizers.hpp"

namespace merovan_ner {

using namespace tok;

struct Tokenizer::Impl {
  std::optional<Normalizer> normalizer;
  std::optional<PreTokenizer> pre_tokenizer;
  Model model;
  std::optional<PostProcessor> post_processor;
  AddedVocabulary added;
  // Whether a space or a line feed of the text always ends the token before it and begins none:
  // then a long text is encoded piece by piece, cut there, which gives its encoding at a fraction
  // of the memory the whole text's intermediate splits would take.
  bool cut_at_spaces = false;
  // The shortcut of a cased BERT tokenizer, for the pieces without added tokens (see BertWords).
  std::optional<BertWords> bert_words;
};

namespace {

// Pieces of at least this many bytes are encoded at a time (see Impl::cut_at_spaces).
constexpr std::size_t kEncodedPiece = 64 * 1024;

// True when no token can span or take in a space or a line feed: a normalizer that only changes
// characters one by one (or none), a pre-tokenizer that splits at white space and drops it, and no
// added token that holds white space or strips it around itself.
bool cuts_at_spaces(const std::optional<Normalizer>& normalizer, const std::optional<PreTokenizer>& pre,
                    const std::vector<AddedToken>& added) {
  if (normalizer && !std::holds_alternative<BertNormalizer>(normalizer->kind)) return false;
  if (!pre || !(std::holds_alternative<BertPreTokenizer>(pre->kind) ||
                std::holds_alternative<WhitespacePreTokenizer>(pre->kind) ||
                std::holds_alternative<WhitespaceSplitPreTokenizer>(pre->kind))) {
    return false;
  }
  return std::ranges::none_of(added, [](const AddedToken& a) {
    return a.lstrip || a.rstrip || a.content.find_first_of(" \t\n\r\f\v") != std::string::npos;
  });
}

}  // namespace

std::string TokenizerError::message() const {
  switch (kind) {
    case Kind::Io:
      return fmt::format("lecture impossible : {}", detail);
    case Kind::Json:
      return fmt::format("JSON invalide : {}", detail);
    case Kind::Unsupported:
      return fmt::format("{} n'est pas pris en charge", detail);
    case Kind::Invalid:
      return fmt::format("définition invalide : {}", detail);
    case Kind::Encode:
      return fmt::format("encodage impossible : {}", detail);
  }
  return detail;
}

Tokenizer::Tokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

std::expected<Tokenizer, TokenizerError> Tokenizer::from_json(std::string_view text) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    return std::unexpected(TokenizerError{TokenizerError::Kind::Json, e.what()});
  }
  if (!doc.is_object()) {
    return std::unexpected(TokenizerError{
        TokenizerError::Kind::Json, fmt::format("le document doit être un objet, pas {}", kind_name(doc))});
  }
  auto r = ObjectReader::open(doc, "");
  if (!r) return std::unexpected(r.error());

  auto version = r->optional_string("version");
  if (!version) return std::unexpected(version.error());
  if (*version && **version != "1.0") {
    return std::unexpected(
        invalid(fmt::format("version du format « {} » inconnue (attendu « 1.0 »)", **version)));
  }
  // Truncation and padding are never applied (see the header); only their form is checked.
  for (const char* key : {"truncation", "padding"}) {
    const Json* v = r->get(key);
    if (v != nullptr && !v->is_null() && !v->is_object()) {
      return std::unexpected(invalid(fmt::format("« {} » doit être null ou un objet", key)));
    }
  }
  r->skip("decoder");  // decoding is not offered; the decoder does not change any encoding

  auto impl = std::make_unique<Impl>();
  if (const Json* n = r->get("normalizer"); n != nullptr && !n->is_null()) {
    auto normalizer = read_normalizer(*n, "normalizer");
    if (!normalizer) return std::unexpected(normalizer.error());
    impl->normalizer = std::move(*normalizer);
  }
  if (const Json* p = r->get("pre_tokenizer"); p != nullptr && !p->is_null()) {
    auto pre = read_pre_tokenizer(*p, "pre_tokenizer");
    if (!pre) return std::unexpected(pre.error());
    impl->pre_tokenizer = std::move(*pre);
  }
  if (const Json* p = r->get("post_processor"); p != nullptr && !p->is_null()) {
    auto post = read_post_processor(*p, "post_processor");
    if (!post) return std::unexpected(post.error());
    impl->post_processor = std::move(*post);
  }
  auto model_json = r->required("model");
  if (!model_json) return std::unexpected(model_json.error());
  auto model = read_model(**model_json);
  if (!model) return std::unexpected(model.error());
  impl->model = std::move(*model);

  std::vector<AddedToken> added;
  if (const Json* a = r->get("added_tokens"); a != nullptr) {
    auto read = read_added_tokens(*a);
    if (!read) return std::unexpected(read.error());
    added = std::move(*read);
  }
  if (auto f = r->finish(); !f) return std::unexpected(f.error());
  impl->added = AddedVocabulary(added, impl->model, impl->normalizer ? &*impl->normalizer : nullptr);
  impl->cut_at_spaces = cuts_at_spaces(impl->normalizer, impl->pre_tokenizer, added);
  impl->bert_words = BertWords::for_components(impl->normalizer, impl->pre_tokenizer, impl->model, added);
  return Tokenizer(std::move(impl));
}

std::expected<Tokenizer, TokenizerError> Tokenizer::from_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec(errno, std::generic_category());
    return std::unexpected(
        TokenizerError{TokenizerError::Kind::Io, fmt::format("« {} » : {}", path.string(), ec.message())});
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    return std::unexpected(
        TokenizerError{TokenizerError::Kind::Io, fmt::format("« {} » : lecture interrompue", path.string())});
  }
  return from_json(buf.str());
}

std::expected<Encoding, TokenizerError> Tokenizer::encode(std::string_view text,
                                                          bool add_special_tokens) const {
  auto e = encode_pieces(text, false);
  if (e && impl_->post_processor) process(*impl_->post_processor, *e, add_special_tokens, text);
  return e;
}

std::expected<std::vector<std::pair<std::size_t, std::size_t>>, TokenizerError> Tokenizer::encode_offsets(
    std::string_view text) const {
  // Trimming reads the tokens: the whole encoding is made then.
  const bool offsets_alone =
      !impl_->post_processor || keeps_offsets_without_special_tokens(*impl_->post_processor);
  auto e = offsets_alone ? encode_pieces(text, true) : encode(text, false);
  if (!e) return std::unexpected(std::move(e.error()));
  return std::move(e->offsets);
}

std::expected<Encoding, TokenizerError> Tokenizer::encode_pieces(std::string_view text,
                                                                 bool offsets_only) const {
  auto fail = [](std::string detail) {
    return std::unexpected(TokenizerError{TokenizerError::Kind::Encode, std::move(detail)});
  };
  if (auto bad = first_invalid_utf8(text); bad != std::string_view::npos) {
    return fail(fmt::format("le texte n'est pas de l'UTF-8 valide (octet {})", bad));
  }
  const Impl& t = *impl_;
  // Appends the tokens of `piece`, which begins at byte `shift` of the text, to `e`.
  auto encode_piece = [&](std::string_view piece, std::size_t shift,
                          Encoding& e) -> std::expected<void, TokenizerError> {
    if (t.bert_words && t.bert_words->applies_to(piece)) {
      if (auto r = t.bert_words->encode(t.model, piece, shift, offsets_only, e); !r) return fail(r.error());
      return {};
    }
    auto pieces = t.added.extract_and_normalize(piece, t.normalizer ? &*t.normalizer : nullptr);
    if (!pieces) return fail(pieces.error());
    if (t.pre_tokenizer) {
      if (auto r = apply(*t.pre_tokenizer, *pieces); !r) return fail(r.error());
    }
    for (auto& split : *pieces) {
      if (!split.tokens) {
        auto tokens = tokenize(t.model, split.text.get());
        if (!tokens) return fail(tokens.error());
        split.tokens = std::move(*tokens);
      }
      const Span origin = split.text.original_span();
      for (auto& token : *split.tokens) {
        std::pair<std::size_t, std::size_t> offsets{token.span.start, token.span.end};
        if (auto o = split.text.to_original(token.span))
          offsets = {shift + origin.start + o->start, shift + origin.start + o->end};
        e.offsets.push_back(offsets);
        if (offsets_only) continue;
        e.ids.push_back(token.id);
        e.tokens.push_back(std::move(token.value));
        e.special_tokens_mask.push_back(0);
      }
    }
    return {};
  };
  // The pieces' first bytes, then the text's end.
  std::vector<std::size_t> cuts{0};
  while (t.cut_at_spaces && text.size() - cuts.back() > 2 * kEncodedPiece) {
    const std::size_t cut = text.find_first_of(" \n", cuts.back() + kEncodedPiece);
    if (cut == std::string_view::npos) break;
    cuts.push_back(cut);
  }
  cuts.push_back(text.size());
  const std::size_t piece_count = cuts.size() - 1;
  const auto piece = [&](std::size_t k) { return text.substr(cuts[k], cuts[k + 1] - cuts[k]); };

  Encoding e;
  if (!offsets_only || piece_count < 2) {
    for (std::size_t k = 0; k < piece_count; ++k) {
      if (auto r = encode_piece(piece(k), cuts[k], e); !r) return std::unexpected(r.error());
    }
    return e;
  }
  // A long text's offsets alone (a window cutter reads them before any window can run): the pieces
  // are encoded over the cores, each apart, and joined in order. The error is the first piece's
  // that fails, as when they are encoded one after the other.
  std::vector<Encoding> parts(piece_count);
  std::vector<std::optional<TokenizerError>> errors(piece_count);
  parallel::for_each_index(piece_count, parallel::available_cores(), [&](std::size_t k) {
    if (auto r = encode_piece(piece(k), cuts[k], parts[k]); !r) {
      errors[k] = std::move(r.error());
      return false;
    }
    return true;
  });
  for (auto& error : errors) {
    if (error) return std::unexpected(std::move(*error));
  }
  std::size_t total = 0;
  for (const Encoding& part : parts) total += part.offsets.size();
  e.offsets.reserve(total);
  for (Encoding& part : parts) {
    e.offsets.insert(e.offsets.end(), part.offsets.begin(), part.offsets.end());
    std::vector<std::pair<std::size_t, std::size_t>>().swap(part.offsets);
  }
  return e;
}

std::size_t Tokenizer::special_token_count() const {
  return impl_->post_processor ? added_tokens(*impl_->post_processor) : 0;
}

std::optional<uint32_t> Tokenizer::token_to_id(std::string_view token) const {
  if (auto id = impl_->added.token_to_id(token)) return id;
  return model_token_to_id(impl_->model, token);
}

}  // namespace merovan_ner
