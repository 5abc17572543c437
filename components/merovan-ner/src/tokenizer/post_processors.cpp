/*
 * Reads post-processors from JSON and applies them to an Encoding in place. read_post_processor
 * turns a description into one variant, calling itself for the members of a sequence, and resolves
 * templates to plain ids and tokens so that process needs no lookup. process then trims offsets
 * where asked and adds special tokens when the caller wants them, keeping ids, tokens, offsets and
 * mask the same length. Two queries answer from the configuration alone whether offsets would stay
 * as they are and how many special tokens would be added.
 */
#include "tokenizer/post_processors.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "tokenizer/chars.hpp"
#include "tokenizer/pre_tokenizers.hpp"

namespace merovan_ner::tok {

namespace {

// ["[SEP]", 102]
std::expected<SpecialToken, TokenizerError> read_special(ObjectReader& r, std::string_view key) {
  auto v = r.required(key);
  if (!v) return std::unexpected(v.error());
  const Json& j = **v;
  if (!j.is_array() || j.size() != 2 || !j[0].is_string()) {
    return std::unexpected(
        invalid(fmt::format("« {} » doit être une paire [jeton, identifiant]", r.member_path(key))));
  }
  auto id = read_id(j[1], r.member_path(key) + "[1]");
  if (!id) return std::unexpected(id.error());
  return SpecialToken{j[0].get<std::string>(), *id};
}

// Call this after the last member has been read: a failure of finish() takes the place of the
// value.
template <typename T>
std::expected<PostProcessor, TokenizerError> done(ObjectReader& r, T value) {
  if (auto f = r.finish(); !f) return std::unexpected(f.error());
  return PostProcessor{std::move(value)};
}

// A template element as written in the file, still by name; read_template_processing swaps the
// name for ids and tokens.
struct TemplatePiece {
  bool is_sequence;
  std::string id;  // "A"/"B" for a sequence, the special token's name otherwise
};

std::expected<std::vector<TemplatePiece>, TokenizerError> read_template(const Json& value,
                                                                        const std::string& path) {
  if (!value.is_array()) return std::unexpected(invalid(fmt::format("« {} » doit être une liste", path)));
  std::vector<TemplatePiece> out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::string ipath = fmt::format("{}[{}]", path, i);
    const Json& item = value[i];
    if (!item.is_object() || item.size() != 1) {
      return std::unexpected(invalid(
          fmt::format("« {} » doit être un objet à un membre, « Sequence » ou « SpecialToken »", ipath)));
    }
    // The check above leaves exactly one member, so begin() is that member and its key tells the
    // kind.
    const std::string& kind = item.begin().key();
    if (kind != "Sequence" && kind != "SpecialToken") {
      return std::unexpected(unsupported(fmt::format("l'élément « {} » de « {} »", kind, ipath)));
    }
    auto r = ObjectReader::open(item.begin().value(), ipath + "." + kind);
    if (!r) return std::unexpected(r.error());
    auto id = r->string("id");
    if (!id) return std::unexpected(id.error());
    auto type_id = r->unsigned_integer("type_id", 0);  // token types are not part of an Encoding here
    if (!type_id) return std::unexpected(type_id.error());
    if (auto f = r->finish(); !f) return std::unexpected(f.error());
    bool seq = kind == "Sequence";
    // B is accepted here because this function also reads the pair template; the single template
    // refuses it later.
    if (seq && *id != "A" && *id != "B") {
      return std::unexpected(invalid(fmt::format("« {}.Sequence.id » doit valoir A ou B", ipath)));
    }
    out.push_back({seq, *id});
  }
  return out;
}

// Works in three steps: read the special tokens into a map, read both templates, then expand the
// single one through the map. The pair template is checked like the other but not stored in the
// result.
std::expected<PostProcessor, TokenizerError> read_template_processing(ObjectReader& r) {
  auto specials_json = r.required("special_tokens");
  if (!specials_json) return std::unexpected(specials_json.error());
  auto sr = ObjectReader::open(**specials_json, r.member_path("special_tokens"));
  if (!sr) return std::unexpected(sr.error());
  struct Special {
    std::vector<uint32_t> ids;
    std::vector<std::string> tokens;
  };
  std::map<std::string, Special, std::less<>> specials;
  for (auto it = (*specials_json)->begin(); it != (*specials_json)->end(); ++it) {
    std::string path = sr->member_path(it.key());
    auto er = ObjectReader::open(it.value(), path);
    if (!er) return std::unexpected(er.error());
    auto id = er->string("id");
    if (!id) return std::unexpected(id.error());
    auto ids = er->required("ids");
    if (!ids) return std::unexpected(ids.error());
    auto tokens = er->required("tokens");
    if (!tokens) return std::unexpected(tokens.error());
    if (auto f = er->finish(); !f) return std::unexpected(f.error());
    // Equal lengths let the loop below use one index for both lists, and let process size the
    // offsets and the mask from the ids alone.
    if (!(*ids)->is_array() || !(*tokens)->is_array() || (*ids)->size() != (*tokens)->size()) {
      return std::unexpected(invalid(
          fmt::format("« {} » : « ids » et « tokens » doivent être deux listes de même longueur", path)));
    }
    Special s;
    for (std::size_t i = 0; i < (*ids)->size(); ++i) {
      auto v = read_id((**ids)[i], fmt::format("{}.ids[{}]", path, i));
      if (!v) return std::unexpected(v.error());
      if (!(**tokens)[i].is_string()) {
        return std::unexpected(invalid(fmt::format("« {}.tokens[{}] » doit être un texte", path, i)));
      }
      s.ids.push_back(*v);
      s.tokens.push_back((**tokens)[i].get<std::string>());
    }
    sr->skip(it.key());
    specials[it.key()] = std::move(s);
  }

  auto single_json = r.required("single");
  if (!single_json) return std::unexpected(single_json.error());
  auto single = read_template(**single_json, r.member_path("single"));
  if (!single) return std::unexpected(single.error());
  std::vector<TemplatePiece> pair;
  // A missing pair and a null one are the same: the list stays empty and adds nothing to the
  // checks below.
  if (const Json* p = r.get("pair"); p != nullptr && !p->is_null()) {
    auto read = read_template(*p, r.member_path("pair"));
    if (!read) return std::unexpected(read.error());
    pair = std::move(*read);
  }
  // Every special token a template names must be defined, in either template.
  for (const auto* list : {&*single, &pair}) {
    for (const auto& piece : *list) {
      if (!piece.is_sequence && !specials.contains(piece.id)) {
        return std::unexpected(
            invalid(fmt::format("le jeton spécial « {} » du modèle de séquence n'est pas défini dans « {} »",
                                piece.id, r.member_path("special_tokens"))));
      }
    }
  }
  TemplateProcessing t;
  for (const auto& piece : *single) {
    if (piece.is_sequence) {
      if (piece.id != "A") {
        return std::unexpected(
            invalid(fmt::format("« {} » ne peut contenir que la séquence A", r.member_path("single"))));
      }
      // A sequence item carries no ids, so added_tokens can sum over all items without testing
      // their kind.
      t.single.push_back({true, {}, {}});
    } else {
      // The name check above guarantees the entry exists, so at() does not throw.
      const auto& s = specials.at(piece.id);
      t.single.push_back({false, s.ids, s.tokens});
    }
  }
  return done(r, std::move(t));
}

// Moves offsets off the spaces at the ends of byte-level tokens ("Ġ" stands for one space). The
// count of spaces is a count of characters, so offsets move by whole characters of the text.
void trim_offsets(Encoding& e, bool add_prefix_space, std::string_view text) {
  // The space byte 0x20 comes after 32 other bytes that are not printable, so byte_char gives 256
  // + 32 = U+0120, "Ġ".
  const char32_t space = byte_char(' ');
  auto is_space = [&](char32_t c) { return c == space || is_whitespace(c); };
  // Steps over n whole characters from pos but not past limit, so a token with more space marks
  // than its span has characters ends up with an empty span.
  auto forward = [&](std::size_t pos, std::size_t n, std::size_t limit) {
    for (; n > 0 && pos < limit; --n) next_char(text, pos);
    return std::min(pos, limit);
  };
  for (std::size_t i = 0; i < e.size(); ++i) {
    const std::string& token = e.tokens[i];
    // Tokens are decoded first because "Ġ" takes two bytes in UTF-8; counting bytes would move the
    // offsets too far.
    std::vector<char32_t> chars;
    std::size_t pos = 0;
    while (pos < token.size()) chars.push_back(next_char(token, pos));
    std::size_t leading = 0;
    while (leading < chars.size() && is_space(chars[leading])) ++leading;
    // A token made only of spaces is counted from both sides. With "ĠĠ" at {3,5} over two spaces,
    // start moves to 5, the step back reaches 3, and the maximum with start leaves the empty span
    // {5,5}.
    std::size_t trailing = 0;
    while (trailing < chars.size() && is_space(chars[chars.size() - 1 - trailing])) ++trailing;
    auto& [start, end] = e.offsets[i];
    if (leading > 0) {
      // A start of 0 counts as first too, whatever the index. For "ĠHello" at {0,5} the added
      // space has no character in the text, so moving start to 1 would cut off the "H". For
      // "Ġworld" at {5,11} in "Hello world", start moves to 6 as usual.
      bool is_first = i == 0 || start == 0;
      // The one space the pre-tokenizer put before the first word is part of its token.
      if (!(is_first && add_prefix_space && leading == 1)) start = forward(start, leading, end);
    }
    if (trailing > 0) {
      // Step back `trailing` characters, unless fewer than that precede the end.
      std::size_t back = end;
      // Counts characters, not bytes: each round goes back one byte, then over UTF-8 continuation
      // bytes (10xxxxxx) to the first byte of the character.
      std::size_t n = 0;
      while (n < trailing && back > 0) {
        --back;
        while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
        ++n;
      }
      // If the start of the text came too early, end stays where it was. Otherwise start, which
      // may already have moved, is the lower bound, so the span never turns negative.
      if (n == trailing) end = std::max(back, start);
    }
  }
}

// Puts one token in front and one behind, each with the empty span {0,0} and mask 1. All four
// lists must change together, since they are read by the same index.
void wrap(Encoding& e, const SpecialToken& first, const SpecialToken& last) {
  e.ids.insert(e.ids.begin(), first.id);
  e.tokens.insert(e.tokens.begin(), first.token);
  e.offsets.insert(e.offsets.begin(), {0, 0});
  e.special_tokens_mask.insert(e.special_tokens_mask.begin(), 1);
  e.ids.push_back(last.id);
  e.tokens.push_back(last.token);
  e.offsets.emplace_back(0, 0);
  e.special_tokens_mask.push_back(1);
}

}  // namespace

// The type member decides which other members are read. Each branch returns the first error it
// meets, and an unknown type is reported as unsupported rather than invalid.
std::expected<PostProcessor, TokenizerError> read_post_processor(const Json& value, const std::string& path) {
  auto r = ObjectReader::open(value, path);
  if (!r) return std::unexpected(r.error());
  auto type = r->type();
  if (!type) return std::unexpected(type.error());
  const std::string& t = *type;
  if (t == "BertProcessing") {
    auto sep = read_special(*r, "sep");
    if (!sep) return std::unexpected(sep.error());
    auto cls = read_special(*r, "cls");
    if (!cls) return std::unexpected(cls.error());
    return done(*r, BertProcessing{*sep, *cls});
  }
  if (t == "RobertaProcessing") {
    auto sep = read_special(*r, "sep");
    if (!sep) return std::unexpected(sep.error());
    auto cls = read_special(*r, "cls");
    if (!cls) return std::unexpected(cls.error());
    auto trim = r->boolean("trim_offsets", true);
    if (!trim) return std::unexpected(trim.error());
    auto prefix = r->boolean("add_prefix_space", true);
    if (!prefix) return std::unexpected(prefix.error());
    return done(*r, RobertaProcessing{*sep, *cls, *trim, *prefix});
  }
  if (t == "ByteLevel") {
    auto trim = r->boolean("trim_offsets", true);
    if (!trim) return std::unexpected(trim.error());
    auto prefix = r->boolean("add_prefix_space", true);
    if (!prefix) return std::unexpected(prefix.error());
    auto regex = r->boolean("use_regex", true);  // a pre-tokenizer option, shared in the file
    if (!regex) return std::unexpected(regex.error());
    return done(*r, ByteLevelProcessing{*trim, *prefix});
  }
  if (t == "TemplateProcessing") return read_template_processing(*r);
  if (t == "Sequence") {
    // Passing this very function as the element reader lets sequences nest.
    auto items = read_list<PostProcessor>(*r, "processors", read_post_processor);
    if (!items) return std::unexpected(items.error());
    return done(*r, SequenceProcessing{std::move(*items)});
  }
  return std::unexpected(unsupported(fmt::format("le post-traitement « {} » (« {} »)", t, path)));
}

// Changes the encoding in place and cannot report an error, so whatever can be wrong in a
// configuration has to be refused while reading it.
void process(const PostProcessor& processor, Encoding& e, bool add_special_tokens, std::string_view text) {
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, BertProcessing>) {
          // cls goes in front and sep behind, although the structure declares sep first.
          if (add_special_tokens) wrap(e, p.cls, p.sep);
        } else if constexpr (std::is_same_v<T, RobertaProcessing>) {
          // Trimming comes before wrapping, so that index 0 is still the first token of the text
          // and the rule for the added prefix space applies to it.
          if (p.trim_offsets) trim_offsets(e, p.add_prefix_space, text);
          if (add_special_tokens) wrap(e, p.cls, p.sep);
        } else if constexpr (std::is_same_v<T, ByteLevelProcessing>) {
          if (p.trim_offsets) trim_offsets(e, p.add_prefix_space, text);
        } else if constexpr (std::is_same_v<T, TemplateProcessing>) {
          if (!add_special_tokens) return;
          // Built apart because the template reads the old encoding while the new one grows. The
          // sequence is copied, not moved, since a template may name it more than once. With one
          // special token, A and another special token, three tokens become five, and the first
          // and last have mask 1.
          Encoding out;
          for (const auto& item : p.single) {
            if (item.is_sequence) {
              out.ids.insert(out.ids.end(), e.ids.begin(), e.ids.end());
              out.tokens.insert(out.tokens.end(), e.tokens.begin(), e.tokens.end());
              out.offsets.insert(out.offsets.end(), e.offsets.begin(), e.offsets.end());
              out.special_tokens_mask.insert(out.special_tokens_mask.end(), e.special_tokens_mask.begin(),
                                             e.special_tokens_mask.end());
            } else {
              out.ids.insert(out.ids.end(), item.ids.begin(), item.ids.end());
              out.tokens.insert(out.tokens.end(), item.tokens.begin(), item.tokens.end());
              out.offsets.insert(out.offsets.end(), item.ids.size(), {0, 0});
              out.special_tokens_mask.insert(out.special_tokens_mask.end(), item.ids.size(), 1);
            }
          }
          e = std::move(out);
        } else {
          // Each step sees the result of the one before it, so a trimming step placed after a
          // wrapping one also goes over the special tokens.
          for (const auto& inner : p.processors) process(inner, e, add_special_tokens, text);
        }
      },
      processor.kind);
}

// Answers from the configuration only. The Bert and template kinds do nothing at all without
// special tokens, hence true. A sequence needs every member to agree, and an empty one gives true.
bool keeps_offsets_without_special_tokens(const PostProcessor& processor) {
  return std::visit(
      [](const auto& p) -> bool {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, RobertaProcessing> || std::is_same_v<T, ByteLevelProcessing>) {
          return !p.trim_offsets;
        } else if constexpr (std::is_same_v<T, SequenceProcessing>) {
          return std::all_of(p.processors.begin(), p.processors.end(), [](const PostProcessor& inner) {
            return keeps_offsets_without_special_tokens(inner);
          });
        } else {
          return true;
        }
      },
      processor.kind);
}

// Must agree with what process adds: two for the kinds that call wrap, none for byte level, the
// sum of the members for a sequence.
std::size_t added_tokens(const PostProcessor& processor) {
  return std::visit(
      [](const auto& p) -> std::size_t {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, BertProcessing> || std::is_same_v<T, RobertaProcessing>) {
          return 2;
        } else if constexpr (std::is_same_v<T, ByteLevelProcessing>) {
          return 0;
        } else if constexpr (std::is_same_v<T, TemplateProcessing>) {
          // Counts special ids only; text tokens doubled by a template that repeats the sequence
          // are not included. One id, A and one id give 1 + 0 + 1 = 2.
          std::size_t n = 0;
          for (const auto& item : p.single) n += item.ids.size();
          return n;
        } else {
          std::size_t n = 0;
          for (const auto& inner : p.processors) n += added_tokens(inner);
          return n;
        }
      },
      processor.kind);
}

}  // namespace merovan_ner::tok
