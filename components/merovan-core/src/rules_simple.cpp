// Stages 4 to 11 of a detection call: dates, telephones, social-security numbers, family-allowance
// numbers, times, ages, e-mail addresses and initials. Each match becomes one finding, its stripped
// text; telephones and ages are checked first.
#include <algorithm>
#include <array>
#include <cstdint>

#include "merovan_unicode/unicode.hpp"
#include "rules_call.hpp"

namespace merovan_core::rules::detail {

namespace {

namespace u = merovan_unicode;

// Looked for just before an age: "depuis 3 ans" is a duration, not an age.
constexpr std::array<std::string_view, 11> kDurationWords = {
    "depuis", "pendant", "durant",   "il y a",  "dans", "après",
    "avant",  "plus de", "moins de", "environ", "vers",
};
// Looked for around an age: any of them makes it a person's age whatever the duration words say.
constexpr std::array<std::string_view, 13> kPersonWords = {
    "m.", "mme", "monsieur", "madame", "mlle", "âgé", "agé", "âge", "age", "né", "née", "enfant", "mineur",
};

// Looked for before a social-security number whose key is wrong, on its line and the line above (a
// form's label, a table's heading): a number so introduced is still one, mistyped; without them it
// is some other number of that shape. The phrases are looked for as substrings, the short words as
// whole words.
constexpr std::array<std::string_view, 6> kSocialSecurityPhrases = {
    "sécurité sociale", "securite sociale", "immatriculation", "assuré", "carte vitale", "numéro de sécu"};
constexpr std::array<std::string_view, 6> kSocialSecurityWords = {"nir", "insee", "ss", "sécu", "secu", "ins"};
constexpr size_t kNirContext = 160;

constexpr uint32_t kMinAge = 1;
constexpr uint32_t kMaxAge = 120;
constexpr size_t kAgeWindow = 25;
constexpr size_t kDurationContext = 24;

void common_rule(Call& call, std::string_view section, std::string_view label) {
  walk_section(call, section, false, [&](const std::string& category, const regex_engine::Hit& hit) {
    const std::string_view value = stripped_match(call, hit.start, hit.end);
    if (value.empty()) return;
    call.out.push_back(call.finding(value, label, category));
  });
}

}  // namespace

std::optional<bool> nir_key_valid(std::string_view value) {
  std::string digits;
  for (size_t pos = 0; pos < value.size();) {
    char32_t c = u::decode_at(value, pos);
    if (c == U' ' || c == U'.' || c == U'-' || c == U'/' || u::is_space(c)) continue;
    if (c > 0x7F) return std::nullopt;
    digits.push_back(static_cast<char>(c));
  }
  if (digits.size() != 15) return std::nullopt;
  // Corsica's départements 2A and 2B count as 19 and 18 in the key.
  if (digits.substr(5, 2) == "2A" || digits.substr(5, 2) == "2a") digits.replace(5, 2, "19");
  if (digits.substr(5, 2) == "2B" || digits.substr(5, 2) == "2b") digits.replace(5, 2, "18");
  uint64_t body = 0;
  uint32_t key = 0;
  for (size_t i = 0; i < 15; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
    if (i < 13) {
      body = body * 10 + static_cast<uint64_t>(digits[i] - '0');
    } else {
      key = key * 10 + static_cast<uint32_t>(digits[i] - '0');
    }
  }
  return key == 97 - body % 97;
}

namespace {

// Whether one of `words` stands in `text` between characters that are not alphanumeric.
template <size_t N>
bool has_word(std::string_view text, const std::array<std::string_view, N>& words) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    if (!u::is_alnum(u::decode_at(text, pos))) continue;
    size_t end = pos;
    while (end < text.size()) {
      size_t next = end;
      if (!u::is_alnum(u::decode_at(text, next))) break;
      end = next;
    }
    if (std::find(words.begin(), words.end(), text.substr(start, end - start)) != words.end()) return true;
    pos = end;
  }
  return false;
}

// A social-security number is taken when it has no key, when its key is right, or when the words
// before it say what it is.
void nir_rule(Call& call) {
  const size_t n = call.doc.size();
  walk_section(call, "nir_regex", false, [&](const std::string& category, const regex_engine::Hit& hit) {
    const std::string_view value = stripped_match(call, hit.start, hit.end);
    if (value.empty()) return;
    if (nir_key_valid(value) == false) {
      const size_t cs = std::min(call.doc.charidx(hit.start), n);
      size_t from = cs;
      for (int lines = 0; from > 0 && cs - from < kNirContext; --from) {
        if (call.doc.is_line_feed(from - 1) && ++lines == 2) break;
      }
      const std::string before = u::lower(call.chars(from, cs));
      if (!contains_any(before, kSocialSecurityPhrases) && !has_word(before, kSocialSecurityWords)) return;
    }
    call.out.push_back(call.finding(value, entity::label::kNir, category));
  });
}

// A telephone match is taken whole when it is a valid number; otherwise the first valid number
// that `phone_candidate` finds inside it is taken alone.
void telephone_rule(Call& call) {
  const Rules& rules = call.rules;
  walk_section(call, "phone_regex", false, [&](const std::string& category, const regex_engine::Hit& hit) {
    const std::string_view value = stripped_match(call, hit.start, hit.end);
    if (value.empty()) return;
    if (rules.valid_phone(value)) {
      call.out.push_back(call.finding(value, entity::label::kPhone, category));
      return;
    }
    for (const auto& candidate :
         regex_engine::hits(rules.code(Rules::kPhoneCandidate).engine, value, false)) {
      const std::string_view number = value.substr(candidate.start, candidate.end - candidate.start);
      if (!rules.valid_phone(number)) continue;
      const std::string_view kept = u::strip(number);
      if (!kept.empty()) call.out.push_back(call.finding(kept, entity::label::kPhone, category));
      return;
    }
  });
}

// The last `count` characters of `text` (all of it when shorter).
std::string_view last_chars(std::string_view text, size_t count) {
  size_t pos = text.size();
  while (pos > 0 && count > 0) {
    --pos;
    // Step back over continuation bytes to the start of the character.
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
    --count;
  }
  return text.substr(pos);
}

// The part of `tail` (text in its own case) that belongs to the sentence it ends: what follows the last
// sentence end in it, a full stop, "!", "?" or "…" followed by blanks and a capital letter. A duration
// word of the sentence before ("suivie depuis janvier. Léa, 9 ans") says nothing of the age after it;
// a dot before a digit ("env. 3 ans") or before a lower-case word is no sentence end.
std::string_view sentence_tail(std::string_view tail) {
  size_t cut = 0;
  size_t pos = 0;
  while (pos < tail.size()) {
    const char32_t c = u::decode_at(tail, pos);
    if (c != U'.' && c != U'!' && c != U'?' && c != U'\u2026') continue;
    size_t next = pos;
    size_t blanks = 0;
    char32_t after = 0;
    while (next < tail.size()) {
      size_t at = next;
      after = u::decode_at(tail, at);
      if (!u::is_white_space(after)) break;
      ++blanks;
      next = at;
    }
    if (blanks > 0 && next < tail.size() && u::is_upper(after)) cut = next;
  }
  return tail.substr(cut);
}

// The number written with the characters' decimal values (a character without one counts 0),
// stopping above the largest age so that no length of digits can overflow.
uint32_t age_value(std::string_view digits) {
  uint32_t age = 0;
  size_t pos = 0;
  while (pos < digits.size()) {
    age = age * 10 + u::decimal_value(u::decode_at(digits, pos)).value_or(0);
    if (age > kMaxAge) return kMaxAge + 1;
  }
  return age;
}

// An age match is kept when its number is a plausible age, its surroundings on the same line do not
// read as an address, and it is not a duration ("depuis 45 ans") unless a word about a person is
// near ("Mme X, âgée de 45 ans depuis …").
void age_rule(Call& call) {
  const Rules& rules = call.rules;
  const Doc& doc = call.doc;
  const size_t n = doc.size();
  walk_section(call, "age_regex", false, [&](const std::string& category, const regex_engine::Hit& hit) {
    const std::string_view value = stripped_match(call, hit.start, hit.end);
    if (value.empty()) return;
    const auto number = regex_engine::find(rules.code(Rules::kAgeNumber).engine, value);
    if (!number || number->start == number->end) return;
    const uint32_t age = age_value(value.substr(number->start, number->end - number->start));
    if (age < kMinAge || age > kMaxAge) return;

    const size_t cs = doc.charidx(hit.start);
    const size_t ce = doc.charidx(hit.end);
    // The window stops at the line feeds around the match, and never reaches further than
    // `kAgeWindow` characters: the line feeds are looked for only that far, so that a text of one
    // long line costs no more per match than a text of short ones.
    const size_t window_start = cs >= kAgeWindow ? cs - kAgeWindow : 0;
    size_t ls = std::min(cs, n);
    while (ls > window_start && !doc.is_line_feed(ls - 1)) --ls;
    const size_t window_end = std::min(ce + kAgeWindow, n);
    size_t re = std::min(ce, n);
    while (re < window_end && !doc.is_line_feed(re)) ++re;
    const std::string window = u::lower(call.chars(ls, std::max(ls, re)));
    if (regex_engine::is_match(rules.code(Rules::kAgeAddress).engine, window)) return;

    const std::string left =
        u::lower(sentence_tail(last_chars(call.chars(ls, std::max(ls, cs)), kDurationContext)));
    if (contains_any(left, kDurationWords) && !contains_any(window, kPersonWords)) return;

    call.out.push_back(call.finding(value, entity::label::kAge, category));
  });
}

}  // namespace

void detect_simple_sections(Call& call) {
  common_rule(call, "date_regex", entity::label::kDate);
  telephone_rule(call);
  nir_rule(call);
  common_rule(call, "caf_num_regex", entity::label::kCafNum);
  common_rule(call, "time_regex", entity::label::kTime);
  age_rule(call);
  common_rule(call, "email_regex", entity::label::kEmail);
  common_rule(call, "per_initiale_regex", entity::label::kPer);
}

}  // namespace merovan_core::rules::detail
