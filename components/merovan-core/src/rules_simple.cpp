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
    while (ls > window_start && doc.chars[ls - 1] != U'\n') --ls;
    const size_t window_end = std::min(ce + kAgeWindow, n);
    size_t re = std::min(ce, n);
    while (re < window_end && doc.chars[re] != U'\n') ++re;
    const std::string window = u::lower(call.chars(ls, std::max(ls, re)));
    if (regex_engine::is_match(rules.code(Rules::kAgeAddress).engine, window)) return;

    const std::string left = u::lower(call.chars(ls, std::max(ls, cs)));
    if (contains_any(last_chars(left, kDurationContext), kDurationWords) &&
        !contains_any(window, kPersonWords))
      return;

    call.out.push_back(call.finding(value, entity::label::kAge, category));
  });
}

}  // namespace

void detect_simple_sections(Call& call) {
  common_rule(call, "date_regex", entity::label::kDate);
  telephone_rule(call);
  common_rule(call, "nir_regex", entity::label::kNir);
  common_rule(call, "caf_num_regex", entity::label::kCafNum);
  common_rule(call, "time_regex", entity::label::kTime);
  age_rule(call);
  common_rule(call, "email_regex", entity::label::kEmail);
  common_rule(call, "per_initiale_regex", entity::label::kPer);
}

}  // namespace merovan_core::rules::detail
