#include "merovan_core/pseudonymize.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <numeric>
#include <utility>

#include "merovan_core/literal.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::pseudonymize {
namespace {

namespace mu = merovan_unicode;

constexpr std::string_view kReplaced = "replaced";
constexpr std::string_view kCovered = "covered";
constexpr std::string_view kPreserved = "preserved";
constexpr std::string_view kRejected = "rejected";

// ---------------------------------------------------------------------------------------------
// Post-processing rules.

struct RuleText {
  const char* pattern;  // "{ws}" stands for the items of a class holding the engine's whitespace
  const char* replacement;
};

constexpr std::array<RuleText, 7> kRules = {{
    {R"("[{ws}]*(<[A-Z_0-9]+>))", "${1}"},
    {R"((<[A-Z_0-9]+>)[{ws}]*")", "${1}"},
    {R"((>)(\d))", "${1} ${2}"},
    {R"((\d)(<))", "${1} ${2}"},
    {R"(([\p{L}\p{N}_])(<[A-Z_0-9]+>))", "${1} ${2}"},
    {R"((?i)(>)([ıİa-zàâäéèêëïîôùûüÿç]))", "${1} ${2}"},
    // A comma between two digits is a decimal separator: "12,5" keeps its meaning.
    {R"((;|(?<!\d),|,(?!\d))([^{ws}]))", "${1} ${2}"},
}};

// The rule's pattern with the engine's whitespace set spelled out, so that every rule uses exactly
// it (PCRE2's \s also takes U+180E, which the engine does not count as whitespace).
std::string pattern_text(std::string_view pattern) {
  std::string ws;
  for (const auto& [first, last] : mu::space_ranges()) {
    ws += fmt::format(R"(\x{{{:x}}})", static_cast<uint32_t>(first));
    if (last != first) ws += fmt::format(R"(-\x{{{:x}}})", static_cast<uint32_t>(last));
  }
  std::string out(pattern);
  for (size_t at = out.find("{ws}"); at != std::string::npos; at = out.find("{ws}", at + ws.size()))
    out.replace(at, 4, ws);
  return out;
}

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

struct Post {
  std::array<Code, kRules.size()> codes;
};

std::string pcre2_message(int code) {
  std::array<PCRE2_UCHAR, 256> buf{};
  int n = pcre2_get_error_message(code, buf.data(), buf.size());
  return n < 0 ? fmt::format("erreur PCRE2 {}", code)
               : std::string(reinterpret_cast<const char*>(buf.data()), n);
}

std::expected<Post, std::string> build_post() {
  Post post;
  for (size_t i = 0; i < kRules.size(); ++i) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    const std::string pattern = pattern_text(kRules[i].pattern);
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
    if (c == nullptr) {
      return std::unexpected(
          fmt::format("motif de post-traitement : {} : PCRE2: error compiling pattern at offset {}: {}",
                      pattern, offset, pcre2_message(err)));
    }
    pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);  // without JIT the rule still works, only slower
    post.codes[i] = Code(c);
  }
  return post;
}

const std::expected<Post, std::string>& post_rules() {
  static const std::expected<Post, std::string> rules = build_post();  // thread-safe one-time init
  return rules;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// Replaces every match of `code` in `text`; on a matching error the text is left unchanged (the
// fixed rules give PCRE2 no occasion for one).
std::string substitute(const pcre2_code* code, std::string_view replacement, std::string text) {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create_from_pattern(code, nullptr));
  const uint32_t opts = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  // The buffer is left as allocated (PCRE2 writes it before anything reads it) and cut to what was
  // written.
  std::string out;
  size_t capacity = text.size() + text.size() / 4 + 16;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int rc = 0;
    PCRE2_SIZE out_len = capacity;
    out.resize_and_overwrite(capacity, [&](char* buffer, size_t size) {
      out_len = size;
      rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, opts, md.get(),
                            nullptr, reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                            reinterpret_cast<PCRE2_UCHAR*>(buffer), &out_len);
      return rc >= 0 ? out_len : size_t{0};
    });
    if (rc >= 0) return out;
    if (rc != PCRE2_ERROR_NOMEMORY) break;
    capacity = out_len;  // out_len now holds the size needed
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Decisions.

bool on_boundary(std::string_view text, size_t offset) {
  return offset == text.size() ||
         (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

bool offsets_hold(std::string_view text, const Entity& e) {
  if (e.start > e.end || e.end > text.size()) return false;
  if (!on_boundary(text, e.start) || !on_boundary(text, e.end)) return false;
  if (e.end - e.start != e.text.size()) return false;
  return text.substr(e.start, e.end - e.start) == e.text;
}

// Whether `words` stand in `text` from byte `at` on, separated by whitespace, as whole words.
bool words_follow(std::string_view text, size_t at, const std::vector<std::string_view>& words) {
  if (literal::word_before(text, at)) return false;
  size_t pos = at + words[0].size();
  for (size_t w = 1; w < words.size(); ++w) {
    size_t spaces = 0;
    while (pos < text.size()) {
      size_t next = pos;
      if (!mu::is_space(mu::decode_at(text, next))) break;
      pos = next;
      ++spaces;
    }
    if (spaces == 0 || text.substr(pos, words[w].size()) != words[w]) return false;
    pos += words[w].size();
  }
  return !literal::word_at(text, pos);
}

// Whether the words of a value follow one another from one of `hits`, the occurrences of its first
// word in `text`.
bool present(std::string_view text, const std::vector<std::string_view>& words, const std::vector<size_t>& hits) {
  size_t from = 0;
  for (const size_t hit : hits) {
    if (hit < from) continue;
    if (words_follow(text, hit, words)) return true;
    from = hit + std::max<size_t>(1, literal::char_len_at(text, hit));
  }
  return false;
}

// Distinct values still readable in `text`: the replaced values found again elsewhere, and the texts
// that the run left in clear (preserved findings, rejected findings and their unprotected rests).
size_t residual_count(std::string_view text, const std::vector<Replacement>& reps,
                      const std::vector<std::string>& left_in_clear) {
  std::vector<std::string> values;
  values.reserve(reps.size() + left_in_clear.size());
  for (const Replacement& r : reps) values.push_back(mu::collapse_whitespace(r.clear));
  for (const std::string& clear : left_in_clear) values.push_back(mu::collapse_whitespace(clear));
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  // The first words of all the values are looked for in one pass over the text.
  std::vector<std::vector<std::string_view>> words;
  std::vector<std::string> first_words;
  words.reserve(values.size());
  for (const std::string& v : values) {
    words.push_back(mu::split_whitespace(v));
    if (!words.back().empty()) first_words.emplace_back(words.back().front());
  }
  const std::vector<std::vector<size_t>> hits = literal::occurrences(text, first_words);
  size_t count = 0;
  size_t next_first = 0;
  for (const auto& w : words) {
    if (w.empty()) continue;
    if (present(text, w, hits[next_first++])) ++count;
  }
  return count;
}

std::string assemble(std::string_view text, std::vector<Replacement> reps) {
  std::sort(reps.begin(), reps.end());
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (const Replacement& r : reps) {
    out.append(text.substr(pos, r.start - pos));
    out.append(r.placeholder);
    out.append(static_cast<size_t>(std::count(r.clear.begin(), r.clear.end(), '\n')), '\n');
    pos = r.end;
  }
  out.append(text.substr(pos));
  return out;
}

bool is_person(const Entity& e) {
  return e.label == "PER" || (e.sub_label && e.sub_label->starts_with("PER"));
}

// The replacements made so far, in the order they were made, with an index by start. No
// replacement is longer than the longest one, so only those that start less than that before a span
// can reach it.
class Replacements {
 public:
  void push(Replacement r) {
    longest_ = std::max(longest_, r.end - r.start);
    by_start_.emplace(r.start, all_.size());
    all_.push_back(std::move(r));
  }

  const std::vector<Replacement>& all() const { return all_; }
  const Replacement& operator[](size_t i) const { return all_[i]; }

  // The positions of the replacements that overlap bytes [start, end), in the order they were made.
  std::vector<size_t> overlapping(size_t start, size_t end) const {
    std::vector<size_t> found;
    const auto first = start + 1 > longest_ ? by_start_.lower_bound(start + 1 - longest_) : by_start_.begin();
    for (auto it = first; it != by_start_.end() && it->first < end; ++it) {
      if (start < all_[it->second].end) found.push_back(it->second);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::vector<Replacement> all_;
  std::multimap<size_t, size_t> by_start_;
  size_t longest_ = 0;
};

// The parts of bytes [start, end) of `text` that no replacement touches, each without the
// characters that are not word characters at its ends (". Reed" gives "Reed"); parts with no word
// character are left out.
std::vector<std::pair<size_t, size_t>> unreplaced_parts(std::string_view text, size_t start, size_t end,
                                                        const Replacements& reps) {
  std::vector<std::pair<size_t, size_t>> covered;
  for (const size_t i : reps.overlapping(start, end)) {
    const Replacement& r = reps[i];
    covered.emplace_back(std::max(r.start, start), std::min(r.end, end));
  }
  std::sort(covered.begin(), covered.end());
  std::vector<std::pair<size_t, size_t>> parts;
  auto keep = [&](size_t a, size_t b) {
    while (a < b && !literal::word_at(text, a)) a += std::max<size_t>(1, literal::char_len_at(text, a));
    while (b > a && !literal::word_before(text, b)) {
      --b;
      while (b > a && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) --b;
    }
    if (a < b) parts.emplace_back(a, b);
  };
  size_t pos = start;
  for (const auto& [a, b] : covered) {
    if (a > pos) keep(pos, a);
    pos = std::max(pos, b);
  }
  if (pos < end) keep(pos, end);
  return parts;
}

}  // namespace

void mark(std::vector<size_t>& trace, size_t index, Entity& entity, std::string_view status,
          std::optional<std::string_view> pseudo, std::optional<std::string_view> reason,
          PseudoCounts& counts) {
  trace.push_back(index);
  entity.set(entity::key::kPseudoStatus, status);
  entity.set_json(entity::key::kPseudo, pseudo ? entity::AttrValue(*pseudo) : entity::AttrValue());
  entity.set_json(entity::key::kPseudoReason, reason ? entity::AttrValue(*reason) : entity::AttrValue());
  if (status == kReplaced) {
    ++counts.replaced;
  } else if (status == kPreserved) {
    ++counts.preserved;
  } else if (status == kCovered) {
    ++counts.covered;
  } else {
    ++counts.rejected;
  }
}

std::expected<std::string, std::string> apply_post(std::string_view text) {
  const auto& rules = post_rules();
  if (!rules) return std::unexpected(rules.error());
  std::string out(text);
  for (size_t i = 0; i < kRules.size(); ++i)
    out = substitute(rules->codes[i].get(), kRules[i].replacement, std::move(out));
  return out;
}

std::expected<Traced, std::string> pseudonymize_text_traced(std::string_view text,
                                                            std::vector<Entity>& entities,
                                                            store::Store& store) {
  Traced result;
  Replacements reps;
  std::vector<std::string> left_in_clear;  // texts of the findings that stay readable
  std::vector<size_t> partly_clear;        // rejected findings straddling a replacement
  store.avoid_placeholders_in(text);

  std::vector<size_t> pass(entities.size());
  std::iota(pass.begin(), pass.end(), size_t{0});
  std::stable_sort(pass.begin(), pass.end(), [&](size_t a, size_t b) {
    if (entities[a].start != entities[b].start) return entities[a].start < entities[b].start;
    return entities[a].end > entities[b].end;
  });

  while (!pass.empty()) {
    std::vector<size_t> top;
    std::vector<size_t> deferred;
    std::vector<size_t> straddling;  // partly replaced, settled once this pass's replacements are made
    // Classification: against the replacements of earlier passes, then against this pass's
    // top-level entities.
    for (size_t idx : pass) {
      Entity& e = entities[idx];
      bool overlap = false;
      const Replacement* container = nullptr;
      for (const size_t i : reps.overlapping(e.start, e.end)) {
        const Replacement& r = reps[i];
        overlap = true;
        if (container == nullptr && r.start <= e.start && e.end <= r.end) container = &r;
      }
      if (overlap) {
        if (container != nullptr) {
          mark(result.trace, idx, e, kCovered, container->placeholder, std::nullopt, result.counts);
        } else if (is_person(e)) {
          straddling.push_back(idx);
        } else {
          mark(result.trace, idx, e, kRejected, std::nullopt, "partial_overlap", result.counts);
          partly_clear.push_back(idx);
        }
        continue;
      }
      if (!top.empty() && e.start < entities[top.back()].end) {
        deferred.push_back(idx);
        continue;
      }
      top.push_back(idx);
    }
    // Substitution, from the last top-level entity to the first.
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
      Entity& e = entities[*it];
      if (!offsets_hold(text, e)) {
        mark(result.trace, *it, e, kRejected, std::nullopt, "offset_mismatch", result.counts);
        left_in_clear.push_back(e.text);
        continue;
      }
      std::optional<std::string_view> sub;
      if (e.sub_label && !e.sub_label->empty()) sub = *e.sub_label;
      auto answer = store.pseudonymize_with_reason(e.text, e.label, sub);
      if (!answer) return std::unexpected(answer.error().message());
      if (answer->reason) {
        mark(result.trace, *it, e, kPreserved, std::nullopt, store::refusal_text(*answer->reason),
             result.counts);
        left_in_clear.push_back(e.text);
        continue;
      }
      reps.push({e.start, e.end, answer->text, e.text});
      mark(result.trace, *it, e, kReplaced, answer->text, std::nullopt, result.counts);
    }
    // A finding that straddles a replacement would leave the rest of its text in clear. The rest of
    // a person ("Reed" of "R. Reed" when "MM. R" was replaced) is a name all the same: each part
    // outside the replacements is given its own placeholder (the same as the replacement's when it
    // is the same value), and the person counts as covered once nothing of it is left in clear.
    for (const size_t idx : straddling) {
      Entity& e = entities[idx];
      std::optional<std::string> first_placeholder;
      bool clear_left = false;
      for (const auto& [a, b] : unreplaced_parts(text, e.start, std::min(e.end, text.size()), reps)) {
        const std::string part(text.substr(a, b - a));
        if (on_boundary(text, a) && on_boundary(text, b)) {
          std::optional<std::string_view> sub;
          if (e.sub_label && !e.sub_label->empty()) sub = *e.sub_label;
          auto answer = store.pseudonymize_with_reason(part, e.label, sub);
          if (!answer) return std::unexpected(answer.error().message());
          if (!answer->reason) {
            if (!first_placeholder) first_placeholder = answer->text;
            reps.push({a, b, answer->text, part});
            continue;
          }
        }
        clear_left = true;
        left_in_clear.push_back(part);
      }
      if (!clear_left) {
        if (!first_placeholder) {
          if (const auto touching = reps.overlapping(e.start, e.end); !touching.empty())
            first_placeholder = reps[touching.front()].placeholder;
        }
        mark(result.trace, idx, e, kCovered, first_placeholder, std::nullopt, result.counts);
      } else {
        mark(result.trace, idx, e, kRejected, std::nullopt, "partial_overlap", result.counts);
      }
    }
    pass = std::move(deferred);
  }

  for (const size_t idx : partly_clear) {
    const Entity& e = entities[idx];
    for (const auto& [a, b] : unreplaced_parts(text, e.start, std::min(e.end, text.size()), reps))
      left_in_clear.emplace_back(text.substr(a, b - a));
  }

  auto post = apply_post(assemble(text, reps.all()));
  if (!post) return std::unexpected(post.error());
  result.text = std::move(*post);
  result.counts.residual = residual_count(result.text, reps.all(), left_in_clear);
  return result;
}

}  // namespace merovan_core::pseudonymize
