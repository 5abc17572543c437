/*
 * Builds normalizers from their JSON description and runs them on a text. read_normalizer picks
 * the kind by the type member, reads that kind's settings and closes the object through done(); a
 * Sequence reads its items with the same function, so sequences can nest. apply dispatches on the
 * stored kind and edits the NormalizedString in place, so each step of a sequence sees the text
 * left by the one before. Errors are returned as values and end the reading or the run at the
 * first one.
 */
#include "tokenizer/normalizers.hpp"

#include <fmt/format.h>

namespace merovan_ner::tok {

namespace {

// Comes last in each branch, after the members of that kind have been read, so that finish() sees
// the object fully consumed; its error replaces the value.
template <typename T>
std::expected<Normalizer, TokenizerError> done(ObjectReader& r, T value) {
  if (auto f = r.finish(); !f) return std::unexpected(f.error());
  return Normalizer{std::move(value)};
}

std::expected<Normalizer, TokenizerError> read_bert(ObjectReader& r) {
  BertNormalizer n;
  auto clean = r.boolean("clean_text", true);
  if (!clean) return std::unexpected(clean.error());
  auto chinese = r.boolean("handle_chinese_chars", true);
  if (!chinese) return std::unexpected(chinese.error());
  auto strip = r.optional_boolean("strip_accents");
  if (!strip) return std::unexpected(strip.error());
  auto lower = r.boolean("lowercase", true);
  if (!lower) return std::unexpected(lower.error());
  n.clean_text = *clean;
  n.handle_chinese_chars = *chinese;
  // Stays optional rather than being settled here: apply_bert derives an unset value from
  // `lowercase`.
  n.strip_accents = *strip;
  n.lowercase = *lower;
  return done(r, n);
}

void apply_bert(const BertNormalizer& n, NormalizedString& s) {
  if (n.clean_text) {
    s.filter([](char32_t c) {
      // Tab, line feed and carriage return are exempt from removal so that they reach the
      // whitespace mapping below, which must therefore run after this filter.
      bool control = c != '\t' && c != '\n' && c != '\r' && is_other(c);
      return !(c == 0 || c == 0xFFFD || control);
    });
    s.map([](char32_t c) { return is_bert_whitespace(c) ? U' ' : c; });
  }
  if (n.handle_chinese_chars) {
    std::vector<Change> out;
    bool any = false;
    std::size_t pos = 0;
    const std::string& text = s.get();
    while (pos < text.size()) {
      char32_t c = next_char(text, pos);
      if (is_cjk_ideograph(c)) {
        any = true;
        // In "a中b" the space before the ideograph is an insertion aligned with "a", {0,1}, while
        // the one after it shares the ideograph's {1,4}. `text` refers to the string inside `s`,
        // so the edit waits until the loop is over.
        out.push_back({U' ', 1});
        out.push_back({c, 0});
        out.push_back({U' ', 1});
      } else {
        out.push_back({c, 0});
      }
    }
    if (any) s.transform(out, 0);
  }
  // An explicit false keeps accents even when lowercasing; unset with lowercasing on strips them.
  if (n.strip_accents.value_or(n.lowercase)) {
    // Decomposing first splits "é" into "e" and a combining accent, which the filter can then
    // drop. Nothing recomposes the text afterwards, so Hangul syllables, for example, stay split
    // into jamo.
    s.normalize(NormalForm::NFD);
    s.filter([](char32_t c) { return !is_mark_nonspacing(c); });
  }
  if (n.lowercase) s.lowercase();
}

}  // namespace

std::expected<Pattern, TokenizerError> read_pattern(const Json& value, const std::string& path) {
  auto r = ObjectReader::open(value, path);
  if (!r) return std::unexpected(r.error());
  // Exactly one member is required, so an object with both keys is refused, and the final error
  // can name the sole member through value.begin().
  if (value.size() != 1) {
    return std::unexpected(
        invalid(fmt::format("« {} » doit avoir un seul membre, « String » ou « Regex »", path)));
  }
  if (value.contains("String")) {
    auto s = r->string("String");
    if (!s) return std::unexpected(s.error());
    return Pattern{*s};
  }
  if (value.contains("Regex")) {
    auto s = r->string("Regex");
    if (!s) return std::unexpected(s.error());
    // Compiling while reading makes a bad expression fail the load, with its path in the message,
    // rather than the first use.
    auto re = Regex::compile(*s);
    if (!re) {
      return std::unexpected(
          invalid(fmt::format("« {}.Regex » : expression « {} » refusée : {}", path, *s, re.error())));
    }
    return Pattern{*re};
  }
  return std::unexpected(unsupported(fmt::format("le motif « {} » de « {} »", value.begin().key(), path)));
}

std::expected<Normalizer, TokenizerError> read_normalizer(const Json& value, const std::string& path) {
  auto r = ObjectReader::open(value, path);
  if (!r) return std::unexpected(r.error());
  auto type = r->type();
  if (!type) return std::unexpected(type.error());
  const std::string& t = *type;
  if (t == "BertNormalizer") return read_bert(*r);
  if (t == "NFC") return done(*r, UnicodeNormalizer{NormalForm::NFC});
  if (t == "NFD") return done(*r, UnicodeNormalizer{NormalForm::NFD});
  if (t == "NFKC") return done(*r, UnicodeNormalizer{NormalForm::NFKC});
  if (t == "NFKD") return done(*r, UnicodeNormalizer{NormalForm::NFKD});
  if (t == "Lowercase") return done(*r, LowercaseNormalizer{});
  if (t == "StripAccents") return done(*r, StripAccentsNormalizer{});
  if (t == "Strip") {
    auto left = r->boolean("strip_left", true);
    if (!left) return std::unexpected(left.error());
    auto right = r->boolean("strip_right", true);
    if (!right) return std::unexpected(right.error());
    return done(*r, StripNormalizer{*left, *right});
  }
  if (t == "Prepend") {
    auto p = r->string("prepend");
    if (!p) return std::unexpected(p.error());
    return done(*r, PrependNormalizer{*p});
  }
  if (t == "Replace") {
    auto pj = r->required("pattern");
    if (!pj) return std::unexpected(pj.error());
    auto pattern = read_pattern(**pj, r->member_path("pattern"));
    if (!pattern) return std::unexpected(pattern.error());
    auto content = r->string("content");
    if (!content) return std::unexpected(content.error());
    return done(*r, ReplaceNormalizer{std::move(*pattern), *content});
  }
  if (t == "Sequence") {
    // Passes this very function as the item reader; an item that fails to read fails the whole
    // sequence.
    auto items = read_list<Normalizer>(*r, "normalizers", read_normalizer);
    if (!items) return std::unexpected(items.error());
    return done(*r, SequenceNormalizer{std::move(*items)});
  }
  // An unknown type is an error and not a skipped step, since leaving one out would change the
  // text the later stages receive.
  return std::unexpected(unsupported(fmt::format("le normaliseur « {} » (« {} »)", t, path)));
}

std::expected<void, std::string> apply(const Normalizer& normalizer, NormalizedString& s) {
  return std::visit(
      [&](const auto& n) -> std::expected<void, std::string> {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, BertNormalizer>) {
          apply_bert(n, s);
        } else if constexpr (std::is_same_v<T, UnicodeNormalizer>) {
          s.normalize(n.form);
        } else if constexpr (std::is_same_v<T, LowercaseNormalizer>) {
          s.lowercase();
        } else if constexpr (std::is_same_v<T, StripAccentsNormalizer>) {
          // Does not decompose first, unlike the Bert variant: a precomposed "é" is left as it is
          // unless an earlier step such as NFD has split it.
          s.filter([](char32_t c) { return !is_combining_mark(c); });
        } else if constexpr (std::is_same_v<T, ReplaceNormalizer>) {
          // The spans refer to the current text, so they are used at once, before another edit can
          // shift them.
          auto pieces = find_pieces(n.pattern, s.get());
          if (!pieces) return std::unexpected(pieces.error());
          s.replace(*pieces, n.content);
        } else if constexpr (std::is_same_v<T, StripNormalizer>) {
          s.strip(n.left, n.right);
        } else if constexpr (std::is_same_v<T, PrependNormalizer>) {
          s.prepend(n.prepend);
        } else {
          // Handles the sequence, the one kind left over; a kind newly added to the variant needs
          // its own branch above. The first failure stops the run, leaving `s` as the earlier
          // steps rewrote it. An empty list succeeds and changes nothing.
          for (const auto& inner : n.normalizers) {
            if (auto r = apply(inner, s); !r) return r;
          }
        }
        return {};
      },
      normalizer.kind);
}

}  // namespace merovan_ner::tok
