// Gazetteer::detect: keyword lists, city candidates, literal lists.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "gazetteer_text.hpp"
#include "merovan_core/gazetteer.hpp"
#include "merovan_core/memory.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::gazetteer {
namespace mu = merovan_unicode;

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kCitiesName = "gazetteer_cities";

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Number of characters of a text before successive byte offsets, counted forward from the previous
// offset (from the start again when an offset lies before it).
class CharCounter {
 public:
  explicit CharCounter(std::string_view text) : text_(text) {}
  size_t chars_before(size_t byte) {
    if (byte < byte_) byte_ = count_ = 0;
    for (; byte_ < byte; ++byte_) count_ += is_continuation(text_[byte_]) ? 0 : 1;
    return count_;
  }

 private:
  std::string_view text_;
  size_t byte_ = 0;
  size_t count_ = 0;
};

// First characters of a city candidate: the two classes "A-Z" and "À-Ÿ" as code-point ranges.
bool starts_candidate(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0x178); }

bool in_candidate_run(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xC0 && c <= 0x178) || c == U'\'' ||
         c == U'-' || mu::is_space(c);
}

bool is_word_char(char32_t c) { return mu::is_alpha(c) || mu::is_numeric(c) || c == U'_'; }

std::string_view slice(std::string_view text, size_t start, size_t end) {
  return text.substr(start, end - start);
}

}  // namespace

std::vector<Entity> Gazetteer::detect(std::string_view text) const {
  return text.size() < UINT32_MAX ? detect_with<uint32_t>(text) : detect_with<size_t>(text);
}

template <class Offset>
std::vector<Entity> Gazetteer::detect_with(std::string_view text) const {
  memory::LargeVector<char32_t> chars;
  memory::LargeVector<Offset> char_to_byte;
  chars.reserve(text.size());
  char_to_byte.reserve(text.size() + 1);
  for (size_t pos = 0; pos < text.size();) {
    char_to_byte.push_back(static_cast<Offset>(pos));
    chars.push_back(mu::decode_at(text, pos));
  }
  char_to_byte.push_back(static_cast<Offset>(text.size()));

  std::vector<Entity> out = detect_automata<Offset>(text, chars, char_to_byte);
  std::vector<Entity> cities;
  if (!text.empty()) cities = detect_cities<Offset>(text, chars, char_to_byte);
  std::vector<Entity> lists = detect_regex_gazetteers<Offset>(text, chars, char_to_byte);
  out.reserve(out.size() + cities.size() + lists.size());
  std::move(cities.begin(), cities.end(), std::back_inserter(out));
  std::move(lists.begin(), lists.end(), std::back_inserter(out));
  return out;
}

template <class Offset>
std::vector<Entity> Gazetteer::detect_automata(std::string_view text, std::span<const char32_t> chars,
                                               std::span<const Offset> char_to_byte) const {
  // The lowered text, and for each of its characters the character of `text` it comes from (one
  // character may lower to several). A character index is below the text's byte length, so it fits
  // the offsets' type.
  std::string lowered;
  lowered.reserve(text.size());
  memory::LargeVector<Offset> owner;
  owner.reserve(chars.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    const size_t from = lowered.size();
    mu::push_lower_char(chars[i], lowered);
    for (size_t b = from; b < lowered.size(); ++b) {
      if (!is_continuation(lowered[b])) owner.push_back(static_cast<Offset>(i));
    }
  }

  struct Hit {
    uint32_t detector;
    int64_t last;  // index in the lowered text of the match's last character
    uint32_t length;
    uint32_t pattern;
  };
  std::vector<Hit> hits;
  CharCounter counter(lowered);
  keyword_matcher_.for_each_overlapping(lowered, [&](const aho_corasick::Match& m) {
    const AcPattern& p = keyword_patterns_[m.pattern];
    const auto last = static_cast<int64_t>(counter.chars_before(m.end)) - 1;
    hits.push_back(Hit{p.detector, last, p.char_len, m.pattern});
  });
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.detector != b.detector) return a.detector < b.detector;
    if (a.last != b.last) return a.last < b.last;
    return a.length > b.length;
  });

  std::vector<Entity> out;
  const size_t n = chars.size();
  auto blocks = [](char32_t c) { return mu::is_alnum(c) || c == U'-'; };
  for (const Hit& h : hits) {
    const int64_t e = h.last + 1;
    const int64_t s = e - h.length;
    if (s < 0 || e <= s) continue;
    const auto us = static_cast<size_t>(s);
    const auto ue = static_cast<size_t>(e);
    // A match must start and end on whole characters of the text, not inside a lower-case expansion.
    if (us > 0 && owner[us - 1] == owner[us]) continue;
    if (ue < owner.size() && owner[ue] == owner[ue - 1]) continue;
    const size_t a = owner[us];
    const size_t b = owner[ue - 1] + 1;
    if (a > 0 && blocks(chars[a - 1])) continue;
    if (b < n && blocks(chars[b])) continue;
    const AcPattern& p = keyword_patterns_[h.pattern];
    if (!p.label) continue;
    out.push_back(entity(char_to_byte[a], char_to_byte[b],
                         std::string(slice(text, char_to_byte[a], char_to_byte[b])), *p.label, p.entry_label,
                         {{entity::key::kSource, entity::source::kAhoCorasick},
                          {entity::key::kGazetteer, keyword_names_[p.detector]},
                          {entity::key::kScore, 1.0}}));
  }
  return out;
}

template <class Offset>
std::vector<Entity> Gazetteer::detect_cities(std::string_view text, std::span<const char32_t> chars,
                                             std::span<const Offset> char_to_byte) const {
  struct Candidate {
    size_t start;
    size_t end;
  };
  std::vector<Candidate> candidates;
  const size_t n = chars.size();
  size_t last_end = 0;
  // The current run (a character range) and its haystack: the run's bytes, then one context
  // character standing for the character that ended it ('0' for a word character, '!' otherwise),
  // unless the run reaches the end of the text. Every start inside the run shares its end, so one
  // haystack serves them all, each searching from its own offset.
  bool have_run = false;
  size_t run_end = 0;
  size_t run_origin = 0;
  std::string haystack;
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = chars[i];
    if (!starts_candidate(c)) continue;
    if (i > 0 && is_word_char(chars[i - 1])) continue;
    const size_t p = char_to_byte[i];
    if (p < last_end) continue;
    if (!have_run || i >= run_end) {
      size_t j = i;
      while (j < n && in_candidate_run(chars[j])) ++j;
      have_run = true;
      run_end = j;
      run_origin = p;
      haystack.assign(slice(text, p, char_to_byte[j]));
      if (j < n) haystack.push_back(is_word_char(chars[j]) ? '0' : '!');
    }
    const std::string_view from_here = std::string_view(haystack).substr(p - run_origin);
    const std::optional<regex_engine::Span> m = regex_engine::find(*candidate_dfa_, from_here);
    if (!m) continue;
    size_t end = p + m->end;
    // A match that takes in the context character ends inside the character it stands for when
    // that one is wider than a byte: the candidate then stops at the run's end.
    if (run_end < n && end > char_to_byte[run_end] && end < char_to_byte[run_end + 1])
      end = char_to_byte[run_end];
    candidates.push_back({p, end});
    last_end = end;
  }

  // A candidate's outcome depends on its text alone, and a long text names the same places again
  // and again: each distinct text is judged once per call.
  std::unordered_map<std::string_view, std::optional<CityMatch>> judged;
  const auto judge = [&](std::string_view t) -> std::optional<CityMatch> {
    if (gate_length(t) < 4) return std::nullopt;
    const std::u32string key = lookup_key(t);
    if (key.empty()) return std::nullopt;
    return city_index_.lookup(key);
  };
  std::vector<Entity> out;
  for (const Candidate& cand : candidates) {
    const std::string_view t = slice(text, cand.start, cand.end);
    auto [at, fresh] = judged.try_emplace(t);
    if (fresh) at->second = judge(t);
    const std::optional<CityMatch>& found = at->second;
    if (!found) continue;
    const auto& [official, sub_label] = city_index_.details(found->city);
    const bool exact = found->ratio == 0;
    out.push_back(entity(cand.start, cand.end, std::string(t), std::string(entity::label::kLocCity),
                         sub_label,
                         {{entity::key::kSource,
                           exact ? entity::source::kGazetteerNormalized : entity::source::kGazetteerFuzzy},
                          {entity::key::kGazetteer, kCitiesName},
                          {entity::key::kScore, exact ? 1.0 : 0.9},
                          {entity::key::kOfficialName, official}}));
  }
  return out;
}

template <class Offset>
std::vector<Entity> Gazetteer::detect_regex_gazetteers(std::string_view text, std::span<const char32_t> chars,
                                                       std::span<const Offset> char_to_byte) const {
  // Folding maps one character to one character: character i of the folded text is character i of
  // `text`.
  std::string folded;
  folded.reserve(text.size());
  for (char32_t c : chars) mu::append_utf8(mu::re_fold(c), folded);

  struct Hit {
    uint32_t pattern;
    uint32_t start;
  };
  std::vector<Hit> hits;
  CharCounter counter(folded);
  regex_matcher_.for_each_overlapping(folded, [&](const aho_corasick::Match& m) {
    const size_t end = counter.chars_before(m.end);
    hits.push_back(Hit{m.pattern, static_cast<uint32_t>(end - regex_patterns_[m.pattern].char_len)});
  });
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.pattern != b.pattern ? a.pattern < b.pattern : a.start < b.start;
  });

  auto blocks = [&](char32_t c) {
    return mu::decimal_value(c).has_value() || boundary_chars_.contains(mu::re_fold(c));
  };
  std::vector<Entity> out;
  const size_t n = chars.size();
  size_t last_end = 0;
  for (size_t k = 0; k < hits.size(); ++k) {
    const Hit& h = hits[k];
    if (k == 0 || hits[k - 1].pattern != h.pattern) last_end = 0;
    const RxPattern& p = regex_patterns_[h.pattern];
    const size_t start = h.start;
    const size_t end = start + p.char_len;
    if (start < last_end) continue;  // overlaps the previous retained hit of this entry
    if (start > 0 && blocks(chars[start - 1])) continue;
    if (end < n && blocks(chars[end])) continue;
    last_end = end;
    // The entity covers the entry's text without the blanks at its ends, so that its text is
    // exactly its slice.
    const std::string_view stripped = mu::strip(slice(text, char_to_byte[start], char_to_byte[end]));
    if (stripped.empty()) continue;
    if (mu::char_count(stripped) == 1 && !p.sub_label.ends_with("_CP")) continue;
    if (!p.label) continue;
    const auto s = static_cast<size_t>(stripped.data() - text.data());
    out.push_back(entity(s, s + stripped.size(), std::string(stripped), *p.label, p.sub_label,
                         {{entity::key::kSource, entity::source::kGazetteer},
                          {entity::key::kGazetteer, regex_names_[p.detector]},
                          {entity::key::kScore, 1.0}}));
  }
  return out;
}

}  // namespace merovan_core::gazetteer
