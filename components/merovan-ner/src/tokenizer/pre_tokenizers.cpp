/*
 * Reads pre-tokenizers from JSON and applies them to a list of splits, cutting each split that has
 * no tokens yet into smaller ones. apply chooses by kind; nearly all the work passes through
 * split_each, which rebuilds the list and leaves tokenized splits alone, with find_pieces giving
 * the boundaries and NormalizedString doing the cutting. Metaspace and byte level also rewrite the
 * text, marking spaces or turning bytes into visible characters. The byte table and both regular
 * expressions are built once, on first use, and shared by later calls.
 */
#include "tokenizer/pre_tokenizers.hpp"

#include <fmt/format.h>

#include <array>

namespace merovan_ner::tok {

namespace {

// Printable bytes stand for themselves; the others take the code points from U+0100 on, in byte
// order, so that every byte has a visible character.
const std::array<char32_t, 256>& byte_chars() {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    // Goes up only for bytes that are not printable, so no two bytes share a character: 0x00 gives
    // U+0100, 0x20 gives U+0120, and the last one, 0xAD, gives U+0143.
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
      bool printable = (b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
      t[static_cast<std::size_t>(b)] = printable ? static_cast<char32_t>(b) : next++;
    }
    return t;
  }();
  return table;
}

// The pattern of the byte-level pre-tokenizer, with `\s` as White_Space.
const std::shared_ptr<const Regex>& byte_level_regex() {
  static const std::shared_ptr<const Regex> re = [] {
    std::string ws(kWhiteSpaceClass);
    // Order matters: contractions come before plain words, and the lookahead makes a run of spaces
    // give up its last one to the word that follows. "a  b" is cut into "a", " " and " b". Doubled
    // braces are literal ones for fmt.
    std::string p = fmt::format(
        "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{{L}}+| ?\\p{{N}}+| ?[^{0}\\p{{L}}\\p{{N}}]+|[{0}]+(?![^{0}])|[{0}]+",
        ws);
    // Dereferenced without a test, so any edit must leave a pattern that compiles.
    return *Regex::compile(p);
  }();
  return re;
}

// `\w+|[^\w\s]+`, with `\w` as letters, marks, decimal and letter numbers, connector
// punctuation and the two joiners (so an emoji sequence joined by U+200D breaks at the joiner).
const std::shared_ptr<const Regex>& whitespace_regex() {
  static const std::shared_ptr<const Regex> re = [] {
    std::string word = "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}";
    std::string p = fmt::format("[{0}]+|[^{0}{1}]+", word, kWhiteSpaceClass);
    return *Regex::compile(p);
  }();
  return re;
}

// A missing member and a null one both take the fallback, or are an error when there is none. A
// value that is not text ends in the same message as an unknown name, and names must match in
// case.
std::expected<SplitBehavior, TokenizerError> read_behavior(ObjectReader& r, std::string_view key,
                                                           std::optional<SplitBehavior> fallback) {
  const Json* v = r.get(key);
  if (v == nullptr || v->is_null()) {
    if (fallback) return *fallback;
    return std::unexpected(invalid(fmt::format("« {} » manque", r.member_path(key))));
  }
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    if (s == "Removed") return SplitBehavior::Removed;
    if (s == "Isolated") return SplitBehavior::Isolated;
    if (s == "MergedWithPrevious") return SplitBehavior::MergedWithPrevious;
    if (s == "MergedWithNext") return SplitBehavior::MergedWithNext;
    if (s == "Contiguous") return SplitBehavior::Contiguous;
  }
  return std::unexpected(invalid(
      fmt::format("« {} » doit valoir Removed, Isolated, MergedWithPrevious, MergedWithNext ou Contiguous",
                  r.member_path(key))));
}

template <typename T>
std::expected<PreTokenizer, TokenizerError> done(ObjectReader& r, T value) {
  if (auto f = r.finish(); !f) return std::unexpected(f.error());
  return PreTokenizer{std::move(value)};
}

std::expected<PreTokenizer, TokenizerError> read_metaspace(ObjectReader& r) {
  MetaspacePreTokenizer m;
  auto replacement = r.string("replacement", "\u2581");
  if (!replacement) return std::unexpected(replacement.error());
  std::size_t pos = 0;
  // The order counts: the empty test protects next_char, which then moves pos past one character.
  // "ab" stops at 1 of 2 and is refused, while the three bytes of U+2581 end at 3 of 3.
  if (replacement->empty() || (m.replacement = next_char(*replacement, pos), pos != replacement->size())) {
    return std::unexpected(
        invalid(fmt::format("« {} » doit être un seul caractère", r.member_path("replacement"))));
  }
  m.replacement_text = *replacement;
  auto scheme = r.optional_string("prepend_scheme");
  if (!scheme) return std::unexpected(scheme.error());
  auto legacy = r.optional_boolean("add_prefix_space");
  if (!legacy) return std::unexpected(legacy.error());
  r.skip("str_rep");  // a copy of `replacement` some writers add
  // The older boolean wins when both members are present, and the scheme's value is then not
  // checked. With neither, the default of the structure stays.
  if (*legacy) {
    m.prepend = **legacy ? MetaspacePreTokenizer::Prepend::Always : MetaspacePreTokenizer::Prepend::Never;
  } else if (*scheme) {
    if (**scheme == "always") {
      m.prepend = MetaspacePreTokenizer::Prepend::Always;
    } else if (**scheme == "never") {
      m.prepend = MetaspacePreTokenizer::Prepend::Never;
    } else if (**scheme == "first") {
      m.prepend = MetaspacePreTokenizer::Prepend::First;
    } else {
      return std::unexpected(
          invalid(fmt::format("« {} » doit valoir always, never ou first", r.member_path("prepend_scheme"))));
    }
  }
  auto split = r.boolean("split", true);
  if (!split) return std::unexpected(split.error());
  m.split = *split;
  return done(r, std::move(m));
}

// Replaces each piece still to be tokenized by the pieces `cut` makes of it.
template <typename Cut>
std::expected<void, std::string> split_each(PreTokenized& text, Cut cut) {
  // Built aside and swapped in only on success. After an error the old list remains but some of
  // its texts have been moved out, so the caller must give it up.
  PreTokenized out;
  out.reserve(text.size());
  for (auto& s : text) {
    // A split that already has its tokens is final and is passed on whole.
    if (s.tokens) {
      out.push_back(std::move(s));
      continue;
    }
    auto parts = cut(std::move(s.text));
    if (!parts) return std::unexpected(parts.error());
    for (auto& p : *parts) {
      // Empty parts are dropped, so an empty text leaves no split behind.
      if (!p.empty()) out.push_back(Split{std::move(p), std::nullopt});
    }
  }
  text = std::move(out);
  return {};
}

// The boundaries index the current normalized text, so they must be computed and used before that
// text changes.
std::expected<void, std::string> split_by(PreTokenized& text, const Pattern& pattern,
                                          SplitBehavior behavior) {
  return split_each(text,
                    [&](NormalizedString&& s) -> std::expected<std::vector<NormalizedString>, std::string> {
                      auto pieces = find_pieces(pattern, s.get());
                      if (!pieces) return std::unexpected(pieces.error());
                      return s.split(*pieces, behavior);
                    });
}

std::expected<void, std::string> apply_metaspace(const MetaspacePreTokenizer& m, PreTokenized& text) {
  return split_each(
      text, [&](NormalizedString&& s) -> std::expected<std::vector<NormalizedString>, std::string> {
        auto spaces = find_pieces(Pattern{U' '}, s.get());
        if (!spaces) return std::unexpected(spaces.error());
        s.replace(*spaces, m.replacement_text);
        // Tested after the replacement, so a leading space already counts as the mark and no
        // second one is added: both " a b" and "a b" become "▁a▁b" when prepending is on.
        bool starts = s.get().starts_with(m.replacement_text);
        if (!starts &&
            (m.prepend == MetaspacePreTokenizer::Prepend::Always ||
             (m.prepend == MetaspacePreTokenizer::Prepend::First && s.original_span().start == 0))) {
          // Under First, only a split that begins at the start of the original text gets here, so
          // later splits of the same text keep their form.
          s.prepend(m.replacement_text);
        }
        if (!m.split) return std::vector<NormalizedString>{std::move(s)};
        // Searched afresh, because replacing a one-byte space by a longer mark has shifted every
        // position after it. Each mark joins what follows, so "▁a▁b" gives "▁a" and "▁b".
        auto marks = find_pieces(Pattern{m.replacement}, s.get());
        if (!marks) return std::unexpected(marks.error());
        return s.split(*marks, SplitBehavior::MergedWithNext);
      });
}

// Works in two passes: cut first, then map bytes. The expression looks for real letters and
// spaces, which the mapping would have replaced.
std::expected<void, std::string> apply_byte_level(const ByteLevelPreTokenizer& b, PreTokenized& text) {
  auto cut = split_each(
      text, [&](NormalizedString&& s) -> std::expected<std::vector<NormalizedString>, std::string> {
        // Done for each split still to be tokenized, not just for the first of the text.
        if (b.add_prefix_space && !s.get().starts_with(' ')) s.prepend(" ");
        if (!b.use_regex) return std::vector<NormalizedString>{std::move(s)};
        auto pieces = find_pieces(Pattern{byte_level_regex()}, s.get());
        if (!pieces) return std::unexpected(pieces.error());
        // The expression covers letters, numbers, white space and everything else, so each
        // character falls in some match and no gaps remain.
        return s.split(*pieces, SplitBehavior::Isolated);
      });
  if (!cut) return cut;
  // Every byte becomes its visible character; the bytes of one character all keep that
  // character's alignment.
  const auto& table = byte_chars();
  for (auto& s : text) {
    if (s.tokens) continue;
    const std::string& t = s.text.get();
    std::vector<Change> out;
    out.reserve(t.size());
    std::size_t pos = 0;
    while (pos < t.size()) {
      std::size_t start = pos;
      next_char(t, pos);
      // Only the first byte of a character is marked 0 and the rest 1, so several new characters
      // can belong to one old one. "é" is C3 A9 and gives U+00C3 with 0, then U+00A9 with 1.
      for (std::size_t k = start; k < pos; ++k) {
        out.push_back({table[static_cast<unsigned char>(t[k])], k == start ? 0 : 1});
      }
    }
    s.text.transform(out, 0);
  }
  return {};
}

}  // namespace

// Lets the post-processor recognize the mark of a space in byte-level tokens through the same
// table that wrote it.
char32_t byte_char(unsigned char b) { return byte_chars()[b]; }

// Members are read with their defaults before done() closes the object. A sequence reads its
// elements through this same function, so it can hold other sequences.
std::expected<PreTokenizer, TokenizerError> read_pre_tokenizer(const Json& value, const std::string& path) {
  auto r = ObjectReader::open(value, path);
  if (!r) return std::unexpected(r.error());
  auto type = r->type();
  if (!type) return std::unexpected(type.error());
  const std::string& t = *type;
  if (t == "BertPreTokenizer") return done(*r, BertPreTokenizer{});
  if (t == "Whitespace") return done(*r, WhitespacePreTokenizer{});
  if (t == "WhitespaceSplit") return done(*r, WhitespaceSplitPreTokenizer{});
  if (t == "Metaspace") return read_metaspace(*r);
  if (t == "ByteLevel") {
    ByteLevelPreTokenizer b;
    auto prefix = r->boolean("add_prefix_space", true);
    if (!prefix) return std::unexpected(prefix.error());
    auto regex = r->boolean("use_regex", true);
    if (!regex) return std::unexpected(regex.error());
    // Offsets trimming belongs to the post-processor of the same name; the pre-tokenizer ignores it.
    auto trim = r->boolean("trim_offsets", true);
    if (!trim) return std::unexpected(trim.error());
    b.add_prefix_space = *prefix;
    b.use_regex = *regex;
    return done(*r, b);
  }
  if (t == "Punctuation") {
    auto behavior = read_behavior(*r, "behavior", SplitBehavior::Isolated);
    if (!behavior) return std::unexpected(behavior.error());
    return done(*r, PunctuationPreTokenizer{*behavior});
  }
  if (t == "Digits") {
    auto individual = r->boolean("individual_digits", false);
    if (!individual) return std::unexpected(individual.error());
    return done(*r, DigitsPreTokenizer{*individual});
  }
  if (t == "Split") {
    auto pj = r->required("pattern");
    if (!pj) return std::unexpected(pj.error());
    auto pattern = read_pattern(**pj, r->member_path("pattern"));
    if (!pattern) return std::unexpected(pattern.error());
    // No fallback here, unlike for Punctuation: a Split has to state its behavior.
    auto behavior = read_behavior(*r, "behavior", std::nullopt);
    if (!behavior) return std::unexpected(behavior.error());
    auto invert = r->boolean("invert", false);
    if (!invert) return std::unexpected(invert.error());
    // Kept inside the pattern, so find_pieces does the flipping and apply needs no special case.
    pattern->invert = *invert;
    return done(*r, SplitPreTokenizer{std::move(*pattern), *behavior});
  }
  if (t == "Sequence") {
    auto items = read_list<PreTokenizer>(*r, "pretokenizers", read_pre_tokenizer);
    if (!items) return std::unexpected(items.error());
    return done(*r, SequencePreTokenizer{std::move(*items)});
  }
  return std::unexpected(unsupported(fmt::format("le pré-découpage « {} » (« {} »)", t, path)));
}

// Rewrites the list in place and stops at the first error.
std::expected<void, std::string> apply(const PreTokenizer& pre_tokenizer, PreTokenized& text) {
  return std::visit(
      [&](const auto& p) -> std::expected<void, std::string> {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, BertPreTokenizer>) {
          // White space goes first, then punctuation is set apart in what is left: "a, b" becomes
          // "a," and "b", then "a", "," and "b".
          if (auto r = split_by(text, Pattern{&is_whitespace}, SplitBehavior::Removed); !r) return r;
          return split_by(text, Pattern{&is_punctuation}, SplitBehavior::Isolated);
        } else if constexpr (std::is_same_v<T, WhitespacePreTokenizer>) {
          // Inverted, so the words and symbol runs become the non-matches and the gaps between
          // them the matches to remove. In "Hi, you" the gap is {3,4}.
          return split_by(text, Pattern{whitespace_regex(), true}, SplitBehavior::Removed);
        } else if constexpr (std::is_same_v<T, WhitespaceSplitPreTokenizer>) {
          return split_by(text, Pattern{&is_whitespace}, SplitBehavior::Removed);
        } else if constexpr (std::is_same_v<T, MetaspacePreTokenizer>) {
          return apply_metaspace(p, text);
        } else if constexpr (std::is_same_v<T, ByteLevelPreTokenizer>) {
          return apply_byte_level(p, text);
        } else if constexpr (std::is_same_v<T, PunctuationPreTokenizer>) {
          return split_by(text, Pattern{&is_punctuation}, p.behavior);
        } else if constexpr (std::is_same_v<T, DigitsPreTokenizer>) {
          // The class matches one character at a time, so "12" arrives as {0,1} and {1,2};
          // Isolated keeps them apart and Contiguous joins them again.
          return split_by(text, Pattern{&is_numeric},
                          p.individual_digits ? SplitBehavior::Isolated : SplitBehavior::Contiguous);
        } else if constexpr (std::is_same_v<T, SplitPreTokenizer>) {
          return split_by(text, p.pattern, p.behavior);
        } else {
          // Each member works on the splits the previous one left, so their order changes the
          // result.
          for (const auto& inner : p.pre_tokenizers) {
            if (auto r = apply(inner, text); !r) return r;
          }
          return {};
        }
      },
      pre_tokenizer.kind);
}

}  // namespace merovan_ner::tok
