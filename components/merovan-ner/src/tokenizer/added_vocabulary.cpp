/*
 * Reads the added tokens, gives them ids and cuts a text around them. The constructor fills the id
 * tables, then builds two byte tries: raw_ for patterns sought in the text as written, normalized_
 * for patterns sought after normalisation. Both tries must be sealed before the first search.
 * extract_and_normalize runs the raw search first, normalises only the pieces it left without a
 * token, and searches those again with the second trie.
 */
#include "tokenizer/added_vocabulary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace merovan_ner::tok {

std::expected<std::vector<AddedToken>, TokenizerError> read_added_tokens(const Json& value) {
  std::vector<AddedToken> out;
  if (value.is_null()) return out;
  if (!value.is_array()) return std::unexpected(invalid("« added_tokens » doit être une liste"));
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto r = ObjectReader::open(value[i], fmt::format("added_tokens[{}]", i));
    if (!r) return std::unexpected(r.error());
    AddedToken t;
    auto id = r->required("id");
    if (!id) return std::unexpected(id.error());
    if (auto checked = read_id(**id, r->member_path("id")); !checked) return std::unexpected(checked.error());
    auto content = r->string("content");
    if (!content) return std::unexpected(content.error());
    t.content = *content;
    // The third value applies when the key is absent; normalized is the one flag that then becomes
    // true.
    for (auto [key, field, fallback] :
         {std::tuple{"single_word", &t.single_word, false}, std::tuple{"lstrip", &t.lstrip, false},
          std::tuple{"rstrip", &t.rstrip, false}, std::tuple{"normalized", &t.normalized, true},
          std::tuple{"special", &t.special, false}}) {
      auto b = r->boolean(key, fallback);
      if (!b) return std::unexpected(b.error());
      *field = *b;
    }
    if (auto f = r->finish(); !f) return std::unexpected(f.error());
    out.push_back(std::move(t));
  }
  return out;
}

void AddedVocabulary::Matcher::add(std::string_view pattern, uint32_t id) {
  if (pattern.empty()) return;  // an empty pattern would match everywhere
  uint32_t node = 0;
  for (unsigned char b : pattern) {
    // This reference dies when nodes grows below, so the walk goes on by index. The children are
    // still unsorted here, hence the linear search.
    auto& next = nodes[node].next;
    auto it = std::find_if(next.begin(), next.end(), [b](const auto& n) { return n.first == b; });
    if (it != next.end()) {
      node = it->second;
    } else {
      auto child = static_cast<uint32_t>(nodes.size());
      nodes[node].next.emplace_back(b, child);
      nodes.emplace_back();
      node = child;
    }
  }
  if (!nodes[node].id) nodes[node].id = id;  // the first of equal patterns wins
}

// longest_at finds a child by binary search, so the children must be in byte order; a pattern
// added after this call could break that order.
void AddedVocabulary::Matcher::seal() {
  for (auto& n : nodes) std::sort(n.next.begin(), n.next.end());
}

// Walks down the trie as far as the text allows and remembers the last node that ended a pattern.
// With the patterns "ab" and "abcd", the text "abce" goes three nodes deep and still gives the end
// of "ab". The end is an exclusive offset into `text`, not a length.
std::optional<std::pair<std::size_t, uint32_t>> AddedVocabulary::Matcher::longest_at(std::string_view text,
                                                                                     std::size_t pos) const {
  std::optional<std::pair<std::size_t, uint32_t>> best;
  uint32_t node = 0;
  for (std::size_t k = pos; k < text.size(); ++k) {
    const auto& next = nodes[node].next;
    auto b = static_cast<unsigned char>(text[k]);
    auto it = std::lower_bound(next.begin(), next.end(), std::pair<unsigned char, uint32_t>{b, 0},
                               [](const auto& x, const auto& y) { return x.first < y.first; });
    if (it == next.end() || it->first != b) break;
    node = it->second;
    if (nodes[node].id) best = std::pair{k + 1, *nodes[node].id};
  }
  return best;
}

AddedVocabulary::AddedVocabulary(const std::vector<AddedToken>& tokens, const Model& model,
                                 const Normalizer* normalizer) {
  std::vector<AddedToken> specials;
  // Contents held by a special token; of several special tokens with the same content only the
  // first is kept for matching.
  std::set<std::string, std::less<>> special_set;
  for (const auto& t : tokens) {
    if (t.special && !t.content.empty() && special_set.insert(t.content).second) specials.push_back(t);
  }
  std::vector<AddedToken> classic;
  const std::size_t vocab_size = model_vocab_size(model);
  for (const auto& t : tokens) {
    if (t.content.empty()) continue;
    // Only a token equal in content and in all flags is skipped. One with the same content and
    // other flags goes on, finds its existing id, and replaces the flags stored under it.
    bool known = std::any_of(tokens_.begin(), tokens_.end(), [&](const auto& e) { return e.second == t; });
    if (known) continue;
    uint32_t id = 0;
    if (auto existing = token_to_id(t.content)) {
      id = *existing;
    } else if (auto in_model = model_token_to_id(model, t.content)) {
      id = *in_model;
    } else if (ids_.empty()) {
      id = static_cast<uint32_t>(vocab_size);
    } else {
      uint32_t max = 0;
      for (const auto& [c, v] : ids_) max = std::max(max, v);
      // With a vocabulary of 100 tokens, if the highest id so far is 50, taken from the model, the
      // new id is 100; if it is 100, the new id is 101.
      id = (max >= vocab_size || vocab_size == 0) ? max + 1 : static_cast<uint32_t>(vocab_size);
    }
    ids_[t.content] = id;
    tokens_[id] = t;
    if (!special_set.contains(t.content)) classic.push_back(t);
  }

  // Matching uses the flags of the token that finally holds each id.
  auto id_of = [&](const AddedToken& t) { return ids_.at(t.content); };
  // Special tokens go in first because the first of equal patterns wins: if a special and a
  // classic token normalise to the same string, the special one's id is found.
  for (const auto* list : {&specials, &classic}) {
    for (const auto& t : *list) {
      uint32_t id = id_of(t);
      if (!t.normalized) {
        raw_.add(t.content, id);
        continue;
      }
      NormalizedString pattern(t.content);
      // The pattern goes through the same normaliser as the text it will be compared with.
      if (normalizer != nullptr) (void)apply(*normalizer, pattern);
      normalized_.add(pattern.get(), id);
    }
  }
  raw_.seal();
  normalized_.seal();
}

std::optional<uint32_t> AddedVocabulary::token_to_id(std::string_view content) const {
  auto it = ids_.find(content);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

namespace {

// Whether the last character of `s` (the first, for starts_word) is a word character.
bool ends_word(std::string_view s) {
  if (s.empty()) return false;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last character.
  std::size_t pos = s.size() - 1;
  while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return is_word_char(next_char(s, pos));
}

bool starts_word(std::string_view s) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  return is_word_char(next_char(s, pos));
}

// Start of the run of whitespace that ends `s`.
std::size_t trailing_space_start(std::string_view s) {
  std::size_t start = s.size();
  while (start > 0) {
    std::size_t pos = start - 1;
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
    // next_char moves its argument forward, so it gets a copy and pos stays at the character's
    // start.
    std::size_t probe = pos;
    if (!is_whitespace(next_char(s, probe))) break;
    start = pos;
  }
  return start;
}

// Length of the run of whitespace that starts `s`.
std::size_t leading_space_length(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    if (!is_whitespace(next_char(s, next))) break;
    pos = next;
  }
  return pos;
}

}  // namespace

// The pieces returned follow one another without gap or overlap and cover the whole text; those
// without an id are plain text. An empty text gives one empty piece.
std::vector<AddedVocabulary::Found> AddedVocabulary::find_matches(std::string_view text,
                                                                  const Matcher& matcher) const {
  std::vector<Found> out;
  if (text.empty() || matcher.empty()) {
    out.push_back({std::nullopt, {0, text.size()}});
    return out;
  }
  std::size_t done = 0;  // end of the last piece emitted
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto m = matcher.longest_at(text, pos);
    if (!m) {
      // One byte at a time is enough: a pattern in well-formed UTF-8 cannot match from the middle
      // of a character.
      ++pos;
      continue;
    }
    std::size_t start = pos;
    std::size_t stop = m->first;
    pos = stop;  // matches never overlap, even the ones discarded below
    const AddedToken& token = tokens_.at(m->second);
    if (token.single_word) {
      bool alone_before = start == 0 || !ends_word(text.substr(0, start));
      bool alone_after = stop == text.size() || !starts_word(text.substr(stop));
      // `done` stays where it was, so the rejected match becomes part of the next plain piece.
      if (!alone_before || !alone_after) continue;
    }
    if (start < done) continue;  // inside the spaces a previous token already took
    // For "x  [M] y" with both strips set, the match 3..6 grows to 1..7, giving the pieces 0..1,
    // 1..7 and 7..8. The bound `done` stops the token from taking spaces that belong to the
    // previous one.
    if (token.lstrip) start = std::max(trailing_space_start(text.substr(0, start)), done);
    if (token.rstrip) stop += leading_space_length(text.substr(stop));
    if (done < start) out.push_back({std::nullopt, {done, start}});
    out.push_back({m->second, {start, stop}});
    done = stop;
    // Resumes after the spaces rstrip took.
    pos = std::max(pos, stop);
  }
  if (done != text.size()) out.push_back({std::nullopt, {done, text.size()}});
  return out;
}

std::vector<Split> AddedVocabulary::split_with_indices(const NormalizedString& s,
                                                       const Matcher& matcher) const {
  std::vector<Split> out;
  for (const auto& f : find_matches(s.get(), matcher)) {
    NormalizedString piece = s.slice(f.span);
    if (piece.empty()) continue;
    if (f.id) {
      // The token's span is relative to its own piece, and its text is taken before the piece is
      // moved away on the next line.
      std::vector<Token> tokens{Token{*f.id, piece.get(), {0, piece.size()}}};
      out.push_back(Split{std::move(piece), std::move(tokens)});
    } else {
      out.push_back(Split{std::move(piece), std::nullopt});
    }
  }
  return out;
}

std::expected<PreTokenized, std::string> AddedVocabulary::extract_and_normalize(
    std::string_view text, const Normalizer* normalizer) const {
  PreTokenized out = split_with_indices(NormalizedString(text), raw_);
  PreTokenized result;
  result.reserve(out.size());
  for (auto& s : out) {
    if (s.tokens) {
      // Tokens found in the raw text skip the normaliser, so their text stays as written.
      result.push_back(std::move(s));
      continue;
    }
    if (normalizer != nullptr) {
      if (auto r = apply(*normalizer, s.text); !r) return std::unexpected(r.error());
    }
    for (auto& piece : split_with_indices(s.text, normalized_)) result.push_back(std::move(piece));
  }
  return result;
}

}  // namespace merovan_ner::tok
