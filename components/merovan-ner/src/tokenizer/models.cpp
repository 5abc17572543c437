/*
 * Loads a WordPiece, BPE or Unigram model from JSON and splits words into tokens with it.
 * `read_model` picks the kind, lets the matching reader build the lookup tables, then has the
 * ObjectReader refuse leftover members; `tokenize` later dispatches on the kind held in the Model.
 * The tokenizing functions take the model by const reference and keep their working state in
 * locals, so nothing carries over from one word to the next. Spans are byte offsets into the word
 * given. Loading fails with a TokenizerError, tokenizing with a plain message.
 */
#include "tokenizer/models.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace merovan_ner::tok {

namespace {

// Counts every byte that is not a UTF-8 continuation byte (top bits 10). "é" is C3 A9, of which
// only C3 counts, giving 1. The input must be well-formed, as nothing is checked here.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char ch : s) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

// Moves `pos` back to the first byte of the character it falls in: in "aé" (61 C3 A9), 2 becomes
// 1, while 1 stays. Unless it is 0, `pos` must be below s.size(), because s[pos] is read.
std::size_t previous_boundary(std::string_view s, std::size_t pos) {
  while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

// Ids need be neither contiguous nor distinct: two tokens with the same id are both kept.
std::expected<Vocab, TokenizerError> read_vocab_object(const Json& value, const std::string& path) {
  if (!value.is_object()) {
    return std::unexpected(
        invalid(fmt::format("« {} » doit être un objet (trouvé : {})", path, kind_name(value))));
  }
  Vocab vocab;
  vocab.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto id = read_id(it.value(), fmt::format("{}.{}", path, it.key()));
    if (!id) return std::unexpected(id.error());
    vocab.insert_or_assign(it.key(), *id);
  }
  return vocab;
}

// Vocabulary name of one raw byte, with two upper-case hexadecimal digits: 10 gives "<0x0A>".
// Entries are matched by exact text, so one spelled in lower case is not found.
std::string byte_token(unsigned char b) { return fmt::format("<0x{:02X}>", b); }

// ---------------------------------------------------------------------------------------------
// WordPiece

std::expected<Model, TokenizerError> read_wordpiece(ObjectReader& r) {
  WordPiece wp;
  auto unk = r.string("unk_token", "[UNK]");
  if (!unk) return std::unexpected(unk.error());
  wp.unk_token = *unk;
  auto prefix = r.string("continuing_subword_prefix", "##");
  if (!prefix) return std::unexpected(prefix.error());
  wp.continuing_subword_prefix = *prefix;
  auto max_chars = r.unsigned_integer("max_input_chars_per_word", 100);
  if (!max_chars) return std::unexpected(max_chars.error());
  wp.max_input_chars_per_word = *max_chars;
  auto vocab_json = r.required("vocab");
  if (!vocab_json) return std::unexpected(vocab_json.error());
  auto vocab = read_vocab_object(**vocab_json, r.member_path("vocab"));
  if (!vocab) return std::unexpected(vocab.error());
  wp.vocab = std::move(*vocab);
  // Measured in bytes and including any continuation prefix, because tokenize_wordpiece compares
  // it with whole candidates. It has to be recomputed if the vocabulary changes.
  for (const auto& [token, id] : wp.vocab) wp.longest_token = std::max(wp.longest_token, token.size());
  return Model{std::move(wp)};
}

// The single token spans the whole word, whatever part of it failed. The unknown token is looked
// up here and not at load time, so a vocabulary without it works until a word needs it.
std::expected<std::vector<Token>, std::string> unknown_word(const WordPiece& wp, std::string_view word) {
  auto it = wp.vocab.find(wp.unk_token);
  if (it == wp.vocab.end()) {
    return std::unexpected(
        fmt::format("le jeton inconnu « {} » manque au vocabulaire WordPiece", wp.unk_token));
  }
  return std::vector<Token>{Token{it->second, wp.unk_token, {0, word.size()}}};
}

// Greedy longest-match-first; a word with any part outside the vocabulary is one unknown token.
std::expected<std::vector<Token>, std::string> tokenize_wordpiece(const WordPiece& wp,
                                                                  std::string_view word) {
  // The limit is in characters, not bytes, and a word exactly at the limit is still split.
  if (char_count(word) > wp.max_input_chars_per_word) return unknown_word(wp, word);
  std::vector<Token> out;
  std::string candidate;
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t prefix = start > 0 ? wp.continuing_subword_prefix.size() : 0;
    std::size_t end = word.size();
    // A candidate longer than the longest entry cannot match, so the search starts at that length.
    // With longest_token 7 and a 2-byte prefix, a piece after the first tries at most 5 bytes of
    // the word. The first test keeps the unsigned subtraction from wrapping; previous_boundary
    // keeps the cut from splitting a character.
    if (wp.longest_token > prefix && end - start > wp.longest_token - prefix) {
      end = previous_boundary(word, start + wp.longest_token - prefix);
    }
    bool found = false;
    while (end > start) {
      candidate.clear();
      if (start > 0) candidate.append(wp.continuing_subword_prefix);
      candidate.append(word.substr(start, end - start));
      if (auto it = wp.vocab.find(candidate); it != wp.vocab.end()) {
        // The token text carries the prefix but the span does not: "##able" found at byte 2 of
        // "unable" gets {2, 6}.
        out.push_back(Token{it->second, candidate, {start, end}});
        found = true;
        break;
      }
      // Gives up one whole character. When only one is left, `end` falls back to `start` and the
      // loop ends with nothing found.
      end = previous_boundary(word, end - 1);
    }
    // Pieces already in `out` are dropped and no shorter earlier piece is tried: if "un" matches
    // but nothing fits the rest of "unxyz", the whole word is unknown.
    if (!found) return unknown_word(wp, word);
    start = end;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// BPE

uint64_t pair_key(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }

std::expected<std::pair<std::string, std::string>, TokenizerError> read_merge(const Json& m,
                                                                              const std::string& path) {
  if (m.is_string()) {
    // "a b": exactly one space separates the two parts.
    const auto& s = m.get_ref<const std::string&>();
    auto space = s.find(' ');
    if (space == std::string::npos || s.find(' ', space + 1) != std::string::npos) {
      return std::unexpected(invalid(fmt::format("« {} » : « {} » n'est pas une fusion « a b »", path, s)));
    }
    return std::pair{s.substr(0, space), s.substr(space + 1)};
  }
  // The pair form can also hold parts that contain a space, which the text form cannot express.
  if (m.is_array() && m.size() == 2 && m[0].is_string() && m[1].is_string()) {
    return std::pair{m[0].get<std::string>(), m[1].get<std::string>()};
  }
  return std::unexpected(
      invalid(fmt::format("« {} » doit être un texte « a b » ou une paire de textes", path)));
}

std::expected<Model, TokenizerError> read_bpe(ObjectReader& r) {
  Bpe bpe;
  auto dropout = r.optional_number("dropout");
  if (!dropout) return std::unexpected(dropout.error());
  // A dropout of 0 is accepted like an absent one, since it drops nothing.
  if (*dropout && **dropout != 0.0) {
    // Dropout makes the tokenization random: the same text would not give the same tokens twice.
    return std::unexpected(unsupported(fmt::format("le dropout {} du modèle BPE", **dropout)));
  }
  auto unk = r.optional_string("unk_token");
  if (!unk) return std::unexpected(unk.error());
  // There is no default as there is for WordPiece: nullopt is kept, and tokenize_bpe acts
  // differently when the setting is missing.
  bpe.unk_token = *unk;
  auto prefix = r.optional_string("continuing_subword_prefix");
  if (!prefix) return std::unexpected(prefix.error());
  bpe.continuing_subword_prefix = *prefix;
  auto suffix = r.optional_string("end_of_word_suffix");
  if (!suffix) return std::unexpected(suffix.error());
  bpe.end_of_word_suffix = *suffix;
  auto fuse = r.boolean("fuse_unk", false);
  if (!fuse) return std::unexpected(fuse.error());
  bpe.fuse_unk = *fuse;
  auto fallback = r.boolean("byte_fallback", false);
  if (!fallback) return std::unexpected(fallback.error());
  bpe.byte_fallback = *fallback;
  auto ignore = r.boolean("ignore_merges", false);
  if (!ignore) return std::unexpected(ignore.error());
  bpe.ignore_merges = *ignore;

  auto vocab_json = r.required("vocab");
  if (!vocab_json) return std::unexpected(vocab_json.error());
  auto vocab = read_vocab_object(**vocab_json, r.member_path("vocab"));
  if (!vocab) return std::unexpected(vocab.error());
  bpe.vocab = std::move(*vocab);
  uint32_t max_id = 0;
  for (const auto& [token, id] : bpe.vocab) max_id = std::max(max_id, id);
  // Indexed by id, so the size follows the greatest id and not the number of tokens: ids 0, 1 and
  // 5 need 6 slots, and slots 2 to 4 stay empty strings. Widening before the + 1 keeps an id of
  // 4294967295 from wrapping to 0.
  if (!bpe.vocab.empty()) bpe.vocab_r.resize(static_cast<std::size_t>(max_id) + 1);
  for (const auto& [token, id] : bpe.vocab) bpe.vocab_r[id] = token;

  // Read after the vocabulary because each merge is resolved to token ids right here.
  const Json* merges = r.get("merges");
  if (merges != nullptr && !merges->is_null()) {
    if (!merges->is_array()) {
      return std::unexpected(invalid(fmt::format("« {} » doit être une liste", r.member_path("merges"))));
    }
    std::size_t prefix_len = bpe.continuing_subword_prefix ? bpe.continuing_subword_prefix->size() : 0;
    // Lines of a merges file starting with "#version" are a header, not merges.
    uint32_t rank = 0;
    for (std::size_t i = 0; i < merges->size(); ++i) {
      std::string path = fmt::format("{}[{}]", r.member_path("merges"), i);
      const Json& m = (*merges)[i];
      // Skipping a header also skips the increment of `rank`, so ranks number the merges alone,
      // while `path` keeps the index in the JSON list.
      if (m.is_string() && m.get_ref<const std::string&>().starts_with("#version")) continue;
      auto pair = read_merge(m, path);
      if (!pair) return std::unexpected(pair.error());
      const auto& [a, b] = *pair;
      auto ia = bpe.vocab.find(a);
      auto ib = bpe.vocab.find(b);
      if (ia == bpe.vocab.end() || ib == bpe.vocab.end()) {
        return std::unexpected(invalid(fmt::format("« {} » : « {} » n'est pas dans le vocabulaire", path,
                                                   ia == bpe.vocab.end() ? a : b)));
      }
      // The merged token is `a` followed by `b` without its first prefix_len bytes (the
      // continuing-subword prefix), whatever those bytes are.
      if (b.size() < prefix_len ||
          (prefix_len < b.size() && (static_cast<unsigned char>(b[prefix_len]) & 0xC0) == 0x80)) {
        return std::unexpected(
            invalid(fmt::format("« {} » : « {} » ne commence pas par le préfixe de continuation", path, b)));
      }
      // With prefix "##", "un" and "##able" give "unable". Without a prefix, prefix_len is 0 and
      // both parts are joined whole. The length test above keeps substr within `b`.
      std::string merged = a + b.substr(prefix_len);
      auto im = bpe.vocab.find(merged);
      if (im == bpe.vocab.end()) {
        return std::unexpected(
            invalid(fmt::format("« {} » : « {} » n'est pas dans le vocabulaire", path, merged)));
      }
      // A pair listed twice keeps its last rank.
      bpe.merges.insert_or_assign(pair_key(ia->second, ib->second), std::pair{rank, im->second});
      // Position in the list is priority: merge_all applies the lowest rank first. A repeated pair
      // still uses up a rank.
      ++rank;
    }
  }
  return Model{std::move(bpe)};
}

// One symbol of a word being merged, with the span of the word it stands for.
struct Symbol {
  uint32_t id;
  // `prev` and `next` are indexes into the symbol vector, with -1 at the ends of the word. Merging
  // relinks them and erases nothing until the end, so the positions held in the queue stay valid.
  int prev;
  int next;
  Span span;
  // Cleared once the left neighbour has absorbed this symbol; the slot itself remains until
  // merge_all finishes.
  bool alive = true;
};

// A merge that was possible when it was queued, `pos` being its left symbol. Later merges can make
// it outdated, so merge_all checks it again when it is popped.
struct MergeItem {
  std::size_t pos;
  uint32_t rank;
  uint32_t new_id;
};

struct MergeOrder {
  // priority_queue pops the greatest: lowest rank first, then leftmost.
  bool operator()(const MergeItem& a, const MergeItem& b) const {
    // Reversed on purpose: between ranks 0 and 3, the item of rank 3 compares as the lesser, so
    // rank 0 is popped first.
    return a.rank != b.rank ? a.rank > b.rank : a.pos > b.pos;
  }
};

// Merges in place, best rank first, until no listed pair is left. For symbols a b c with (b, c) at
// rank 0 and (a, b) at rank 1, b and c join first. The queued (a, b) then finds bc on its right
// and no longer applies, while (a, bc) is queued if it is a listed merge.
void merge_all(const Bpe& bpe, std::vector<Symbol>& symbols) {
  std::priority_queue<MergeItem, std::vector<MergeItem>, MergeOrder> queue;
  auto find = [&](uint32_t a, uint32_t b) -> const std::pair<uint32_t, uint32_t>* {
    auto it = bpe.merges.find(pair_key(a, b));
    return it == bpe.merges.end() ? nullptr : &it->second;
  };
  // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
  for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
    if (const auto* m = find(symbols[i].id, symbols[i + 1].id)) queue.push({i, m->first, m->second});
  }
  while (!queue.empty()) {
    MergeItem top = queue.top();
    queue.pop();
    Symbol& cur = symbols[top.pos];
    // The left symbol may have been absorbed, or may have become the last one, since this entry
    // was queued.
    if (!cur.alive || cur.next == -1) continue;
    auto next_pos = static_cast<std::size_t>(cur.next);
    Symbol right = symbols[next_pos];
    // Either side may have changed too, so the pair is looked up afresh and must still give the
    // token that was queued.
    const auto* target = find(cur.id, right.id);
    if (target == nullptr || target->second != top.new_id) continue;  // stale entry
    cur.id = top.new_id;
    cur.span.end = right.span.end;
    cur.next = right.next;
    symbols[next_pos].alive = false;
    // The symbol after the absorbed one must point back to the survivor; otherwise a later merge
    // there would reach a dead slot through `prev`.
    if (right.next > -1 && static_cast<std::size_t>(right.next) < symbols.size()) {
      symbols[static_cast<std::size_t>(right.next)].prev = static_cast<int>(top.pos);
    }
    // Only the two pairs that touch the new symbol can have become mergeable, so looking left and
    // right is enough.
    if (cur.prev >= 0) {
      if (const auto* m = find(symbols[static_cast<std::size_t>(cur.prev)].id, cur.id)) {
        queue.push({static_cast<std::size_t>(cur.prev), m->first, m->second});
      }
    }
    if (cur.next >= 0 && static_cast<std::size_t>(cur.next) < symbols.size()) {
      if (const auto* m = find(cur.id, symbols[static_cast<std::size_t>(cur.next)].id)) {
        queue.push({top.pos, m->first, m->second});
      }
    }
  }
  // Text order is kept, but `prev` and `next` no longer match the positions and must not be
  // followed after this.
  std::erase_if(symbols, [](const Symbol& s) { return !s.alive; });
}

std::string missing_unk(const std::string& unk) {
  return fmt::format("le jeton inconnu « {} » manque au vocabulaire BPE", unk);
}

std::expected<std::vector<Token>, std::string> tokenize_bpe(const Bpe& bpe, std::string_view word) {
  std::vector<Token> out;
  if (word.empty()) return out;
  // The word is looked up as it stands, without prefix or suffix. If it is not an entry, the
  // normal merging below still runs.
  if (bpe.ignore_merges) {
    if (auto it = bpe.vocab.find(word); it != bpe.vocab.end()) {
      out.push_back(Token{it->second, std::string(word), {0, word.size()}});
      return out;
    }
  }
  std::vector<Symbol> symbols;
  symbols.reserve(word.size());
  // Appends a symbol and links it to the one before, so calls must come in text order.
  auto add = [&](uint32_t id, Span span) {
    int index = static_cast<int>(symbols.size());
    symbols.push_back({id, index - 1, -1, span});
    if (index > 0) symbols[static_cast<std::size_t>(index - 1)].next = index;
  };
  // The pending unknown token: neighbouring unknown characters fuse into it when asked.
  bool unk_pending = false;
  uint32_t unk_id = 0;
  Span unk_span;
  std::string piece;
  std::size_t pos = 0;
  while (pos < word.size()) {
    std::size_t start = pos;
    next_char(word, pos);
    std::size_t byte_len = pos - start;
    Span span{start, pos};
    piece.clear();
    // Each character but the first gets the prefix, and the last gets the suffix. With "##" and
    // "</w>", the word "ab" is looked up as "a" and "##b</w>".
    if (start > 0 && bpe.continuing_subword_prefix) piece.append(*bpe.continuing_subword_prefix);
    piece.append(word.substr(start, byte_len));
    if (pos == word.size() && bpe.end_of_word_suffix) piece.append(*bpe.end_of_word_suffix);

    if (auto it = bpe.vocab.find(piece); it != bpe.vocab.end()) {
      // A known character ends a run of unknown ones, so unknown characters on either side of it
      // never fuse.
      if (unk_pending) {
        add(unk_id, unk_span);
        unk_pending = false;
      }
      add(it->second, span);
      continue;
    }
    if (bpe.byte_fallback) {
      std::vector<uint32_t> bytes;
      for (unsigned char b : piece) {
        auto bt = bpe.vocab.find(byte_token(b));
        // One missing byte entry leaves `bytes` short, and the size test below then rejects the
        // fallback for the whole character.
        if (bt == bpe.vocab.end()) break;
        bytes.push_back(bt->second);
      }
      // Each byte token stands for the whole character, the bytes of a continuing-subword prefix
      // or end-of-word suffix included, so offsets never leave the character.
      if (bytes.size() == piece.size()) {
        if (unk_pending) {  // keep text order: an unknown character before this one comes first
          add(unk_id, unk_span);
          unk_pending = false;
        }
        for (uint32_t id : bytes) add(id, span);
        continue;
      }
    }
    if (bpe.unk_token) {
      // Looked up when a character needs it, so a vocabulary that lacks its unknown token fails on
      // that word and not at load time.
      auto it = bpe.vocab.find(*bpe.unk_token);
      if (it == bpe.vocab.end()) return std::unexpected(missing_unk(*bpe.unk_token));
      if (unk_pending && bpe.fuse_unk) {
        // In "xyz" with x and y unknown, the pending span {0, 1} grows to {0, 2} and gives one
        // token. Without fusing, y sends x to the list and becomes the pending token itself.
        unk_span.end = span.end;
      } else {
        if (unk_pending) add(unk_id, unk_span);
        unk_pending = true;
        unk_id = it->second;
        unk_span = span;
      }
    }
    // Without an unknown token, a character outside the vocabulary yields no token.
  }
  // A word that ends in an unknown character still holds it here. It must join the list before
  // merging, which works on the complete sequence.
  if (unk_pending) add(unk_id, unk_span);
  merge_all(bpe, symbols);

  out.reserve(symbols.size());
  for (const auto& s : symbols) {
    // The text comes from the vocabulary, so an unknown token shows the unknown token's own text;
    // the span is what leads back to the characters of the word.
    const std::string& value = s.id < bpe.vocab_r.size() ? bpe.vocab_r[s.id] : std::string();
    out.push_back(Token{s.id, value, s.span});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Unigram

constexpr double kUnknownPenalty = 10.0;

std::expected<Model, TokenizerError> read_unigram(ObjectReader& r) {
  Unigram u;
  auto unk = r.optional_unsigned("unk_id");
  if (!unk) return std::unexpected(unk.error());
  auto fallback = r.boolean("byte_fallback", false);
  if (!fallback) return std::unexpected(fallback.error());
  u.byte_fallback = *fallback;
  auto vocab_json = r.required("vocab");
  if (!vocab_json) return std::unexpected(vocab_json.error());
  const Json& vocab = **vocab_json;
  std::string vpath = r.member_path("vocab");
  if (!vocab.is_array()) return std::unexpected(invalid(fmt::format("« {} » doit être une liste", vpath)));
  // Node 0 is the root. It must exist even for an empty vocabulary, because unigram_segments
  // starts every walk there.
  u.trie.emplace_back();
  u.min_score = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < vocab.size(); ++i) {
    const Json& e = vocab[i];
    if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_number()) {
      return std::unexpected(invalid(fmt::format("« {}[{}] » doit être une paire [texte, score]", vpath, i)));
    }
    Unigram::Piece p{e[0].get<std::string>(), e[1].get<double>()};
    auto id = static_cast<uint32_t>(i);
    // The id is the position in the list. For a text listed twice, both this map and the trie keep
    // the last position, while `pieces` keeps both entries so that it can still be indexed by id.
    u.ids.insert_or_assign(p.text, id);
    uint32_t node = 0;
    for (unsigned char b : p.text) {
      auto& next = u.trie[node].next;
      // A linear search, because the children are sorted only after the whole trie is built.
      auto it = std::find_if(next.begin(), next.end(), [b](const auto& n) { return n.first == b; });
      if (it != next.end()) {
        node = it->second;
      } else {
        // The child's index is the trie size before it is appended. Appending can move the nodes,
        // so `next` must not be used after that.
        auto child = static_cast<uint32_t>(u.trie.size());
        u.trie[node].next.emplace_back(b, child);
        u.trie.emplace_back();
        node = child;
      }
    }
    // This can be an inner node: with "a" and "ab" in the vocabulary, the node for "a" has both an
    // id and a child.
    u.trie[node].id = id;
    u.min_score = std::min(u.min_score, p.score);
    u.pieces.push_back(std::move(p));
  }
  // The binary search in unigram_segments needs the children ordered by byte.
  for (auto& n : u.trie) std::sort(n.next.begin(), n.next.end());
  if (*unk) {
    if (u.pieces.empty())
      return std::unexpected(invalid(fmt::format("« {} » est vide alors que « unk_id » est donné", vpath)));
    // Checked before narrowing, so the cast below keeps the value and pieces[unk_id] exists.
    if (**unk >= u.pieces.size()) {
      return std::unexpected(invalid(fmt::format("« {} » ({}) désigne une entrée absente du vocabulaire",
                                                 r.member_path("unk_id"), **unk)));
    }
    u.unk_id = static_cast<uint32_t>(**unk);
  }
  return Model{std::move(u)};
}

// Best segmentation (highest total score, Viterbi over the pieces that start at each character);
// a character no piece covers becomes the unknown piece, scored below every real piece, and
// neighbouring unknown pieces fuse.
std::expected<std::vector<std::string_view>, std::string> unigram_segments(const Unigram& u,
                                                                           std::string_view s) {
  // The best way found so far to reach a byte position: the piece that ends there, the total score
  // up to it, and where that piece starts. An empty `starts_at` means the position has not been
  // reached.
  struct Best {
    uint32_t id = 0;
    double score = 0;
    std::optional<std::size_t> starts_at;
  };
  std::vector<Best> best(s.size() + 1);
  // With a lowest score of -12, an unknown character costs -22.
  const double unk_score = u.min_score - kUnknownPenalty;
  std::size_t start = 0;
  while (start < s.size()) {
    double here = best[start].score;
    std::size_t char_end = start;
    next_char(s, char_end);
    std::size_t mblen = char_end - start;
    bool has_single = false;
    uint32_t node = 0;
    // Follows the bytes down the trie, so one walk finds every piece that starts here, from the
    // shortest to the longest.
    for (std::size_t k = start; k < s.size(); ++k) {
      const auto& next = u.trie[node].next;
      auto b = static_cast<unsigned char>(s[k]);
      auto it = std::lower_bound(next.begin(), next.end(), std::pair<unsigned char, uint32_t>{b, 0},
                                 [](const auto& x, const auto& y) { return x.first < y.first; });
      if (it == next.end() || it->first != b) break;
      node = it->second;
      // This byte sequence only begins longer pieces and is not one itself, so the walk goes on.
      if (!u.trie[node].id) continue;
      std::size_t end = k + 1;
      uint32_t id = *u.trie[node].id;
      double candidate = u.pieces[id].score + here;
      Best& target = best[end];
      // The strict comparison keeps the first candidate on a tie. Starts are visited from left to
      // right, so that is the longer piece.
      if (!target.starts_at || candidate > target.score) target = Best{id, candidate, start};
      if (end - start == mblen) has_single = true;
    }
    // Without a piece for exactly this character, the unknown piece competes with any longer ones.
    // It also guarantees that the next character position is reached, which both the next round
    // and the walk back depend on.
    if (!has_single) {
      if (!u.unk_id)
        return std::unexpected(
            std::string("un caractère est absent du vocabulaire Unigram, qui n'a pas de « unk_id »"));
      Best& target = best[char_end];
      double candidate = unk_score + here;
      if (!target.starts_at || candidate > target.score) target = Best{*u.unk_id, candidate, start};
    }
    start = char_end;
  }
  std::vector<std::string_view> out;
  std::size_t end = s.size();
  std::optional<std::size_t> fused_end;  // end of the run of unknown pieces being fused
  // Walks back from the end along `starts_at`, so segments come out last first and are reversed
  // below. In "axyb" with x and y unknown, "b" is pushed, the run is held from byte 3 down to byte
  // 1, then "xy" and "a" are pushed.
  while (end > 0) {
    const Best& node = best[end];
    std::size_t from = *node.starts_at;
    if (u.unk_id && node.id == *u.unk_id) {
      if (!fused_end) fused_end = end;
    } else {
      if (fused_end) {
        out.push_back(s.substr(end, *fused_end - end));
        fused_end.reset();
      }
      out.push_back(s.substr(from, end - from));
    }
    end = from;
  }
  // A run of unknown pieces that reaches the start of the text has no known piece before it to
  // push it out.
  if (fused_end) out.push_back(s.substr(0, *fused_end));
  std::reverse(out.begin(), out.end());
  return out;
}

std::expected<std::vector<Token>, std::string> tokenize_unigram(const Unigram& u, std::string_view word) {
  std::vector<Token> out;
  if (word.empty()) return out;
  auto segments = unigram_segments(u, word);
  if (!segments) return std::unexpected(segments.error());
  // The segments cover the word without gaps, so adding up their sizes gives each one's offset.
  std::size_t offset = 0;
  for (std::string_view seg : *segments) {
    Span span{offset, offset + seg.size()};
    offset += seg.size();
    if (auto it = u.ids.find(seg); it != u.ids.end()) {
      out.push_back(Token{it->second, std::string(seg), span});
      continue;
    }
    if (u.byte_fallback) {
      std::vector<Token> bytes;
      for (unsigned char b : seg) {
        std::string name = byte_token(b);
        auto bt = u.ids.find(name);
        if (bt == u.ids.end()) break;
        // Each byte token gets the span of the whole segment, which can be several fused
        // characters.
        bytes.push_back(Token{bt->second, std::move(name), span});
      }
      if (bytes.size() == seg.size()) {
        for (auto& t : bytes) out.push_back(std::move(t));
        continue;
      }
    }
    if (!u.unk_id)
      return std::unexpected(
          std::string("un morceau est absent du vocabulaire Unigram, qui n'a pas de « unk_id »"));
    // Unlike in BPE, the token keeps the text of the segment and takes only its id from the
    // unknown piece.
    out.push_back(Token{*u.unk_id, std::string(seg), span});
  }
  return out;
}

}  // namespace

std::expected<Model, TokenizerError> read_model(const Json& value) {
  auto r = ObjectReader::open(value, "model");
  if (!r) return std::unexpected(r.error());
  std::string type;
  // A "type" that is present but null enters this branch and is refused as not being a text; the
  // guesses below are for an absent one.
  if (r->get("type") != nullptr) {
    auto t = r->type();
    if (!t) return std::unexpected(t.error());
    type = *t;
  } else if (value.contains("merges")) {
    type = "BPE";  // files written before models carried their type
  } else if (value.contains("vocab") && value["vocab"].is_array()) {
    type = "Unigram";
  } else if (value.contains("continuing_subword_prefix") || value.contains("max_input_chars_per_word")) {
    type = "WordPiece";
  }
  // Holds an error until one of the branches assigns the result; an unrecognised type returns
  // before it is used.
  std::expected<Model, TokenizerError> model = std::unexpected(TokenizerError{});
  if (type == "WordPiece") {
    model = read_wordpiece(*r);
  } else if (type == "BPE") {
    model = read_bpe(*r);
  } else if (type == "Unigram") {
    model = read_unigram(*r);
  } else {
    return std::unexpected(unsupported(fmt::format("le modèle « {} »", type.empty() ? "sans type" : type)));
  }
  if (!model) return model;
  // Runs after the reader has asked for its members, so a setting that belongs to another kind of
  // model is refused.
  if (auto done = r->finish(); !done) return std::unexpected(done.error());
  return model;
}

std::expected<std::vector<Token>, std::string> tokenize(const Model& model, std::string_view word) {
  return std::visit(
      [&](const auto& m) -> std::expected<std::vector<Token>, std::string> {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, WordPiece>) {
          return tokenize_wordpiece(m, word);
        } else if constexpr (std::is_same_v<T, Bpe>) {
          return tokenize_bpe(m, word);
        } else {
          // Taken by the alternative that is neither WordPiece nor Bpe, so a new model kind needs
          // its own branch above.
          return tokenize_unigram(m, word);
        }
      },
      model.kind);
}

// Exact lookup with no unknown-token substitution: a text outside the vocabulary gives nullopt.
std::optional<uint32_t> model_token_to_id(const Model& model, std::string_view token) {
  return std::visit(
      [&](const auto& m) -> std::optional<uint32_t> {
        using T = std::decay_t<decltype(m)>;
        const Vocab* v = nullptr;
        if constexpr (std::is_same_v<T, Unigram>) {
          v = &m.ids;
        } else {
          v = &m.vocab;
        }
        auto it = v->find(token);
        if (it == v->end()) return std::nullopt;
        return it->second;
      },
      model.kind);
}

std::size_t model_vocab_size(const Model& model) {
  return std::visit(
      [](const auto& m) -> std::size_t {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Unigram>) {
          // Counts list entries, so a text listed twice counts twice, whereas the maps of the
          // other models hold each text once.
          return m.pieces.size();
        } else {
          return m.vocab.size();
        }
      },
      model.kind);
}

}  // namespace merovan_ner::tok
