// Stage 12 of a detection call: case, file and record numbers. The identifier pattern also matches
// telephone, social-security, postal, street, family-allowance and registration numbers, so each
// match is judged on its separator-free form and on the lower-cased text around it; an accepted one
// then competes with the case numbers already found (of two overlapping, the longer stays).
#include <algorithm>
#include <array>
#include <cstdint>

#include "merovan_unicode/unicode.hpp"
#include "rules_call.hpp"

namespace merovan_core::rules::detail {

namespace {

namespace u = merovan_unicode;

// Around a short structured number, these words make it a family-allowance number.
constexpr std::array<std::string_view, 4> kAllowanceWords = {"caf", "allocataire", "caisse", "allocation"};
// Around a number, these words make it part of an address.
constexpr std::array<std::string_view, 15> kStreetWords = {
    "rue",  "avenue",      "boulevard", "impasse",       "place", "chemin", "bât",         "bâtiment",
    "appt", "appartement", "étage",     "boîte postale", "bp",    "cedex",  "code postal",
};

constexpr size_t kContextChars = 40;

// The category of international bank account numbers: its matches are judged by their check alone.
constexpr std::string_view kIbanCategory = "IBAN";

bool matches(const Rules& rules, std::string_view name, std::string_view text) {
  return regex_engine::is_match(rules.code(name).engine, text);
}

struct Identifier {
  std::string_view value;  // sub-range of the text
  std::string cleaned;
  size_t k = 0;  // characters of `cleaned`
  bool all_digits = false;
  std::string context;  // lower-cased, 40 characters on each side of the match's start
  bool anchored = false;
  bool special = false;
};

bool accepted(const Rules& rules, const Identifier& id, std::string_view category) {
  // A bank account number is one exactly when its check holds, whatever stands around it.
  if (category == kIbanCategory) return iban_valid(id.value);
  // 1. A structured format decides alone; a short one is a family-allowance number near its words.
  for (const auto& format : rules.id_structured_formats()) {
    if (regex_engine::is_match(format.engine, id.value)) {
      if (!matches(rules, Rules::kIdShortAlnum, id.value)) return true;
      return !contains_any(id.context, kAllowanceWords);
    }
  }
  // 2, 3. Establishment (FINESS) and company (SIRET) registration numbers, when so introduced.
  if (id.all_digits && id.k == 9 && matches(rules, Rules::kIdFiness, id.context)) return true;
  if (id.all_digits && id.k == 14 && matches(rules, Rules::kIdSiret, id.context)) return true;
  // 4, 5. Telephone numbers.
  if (matches(rules, Rules::kIdPhoneLike, id.cleaned)) return false;
  const std::string_view cleaned = id.cleaned;
  if (cleaned.starts_with("+33") || cleaned.starts_with("0033")) return false;
  // 6. The shape of a social-security number.
  if (id.all_digits && (id.k == 13 || id.k == 15) && (cleaned[0] == '1' || cleaned[0] == '2')) return false;
  // 7, 8. Postal codes and numbers of an address.
  if (matches(rules, Rules::kIdPostalCode, id.cleaned)) return false;
  if (contains_any(id.context, kStreetWords)) return false;
  // 9 to 11.
  if (id.k > 5 && u::any_alpha(cleaned) && u::any_digit(cleaned)) return true;
  if (id.k == 12 && id.all_digits && (id.anchored || id.special)) return true;
  return id.all_digits && id.k >= 6 && id.k <= 11 && id.k != 10;
}

bool same_finding(const Entity& a, const Entity& b) {
  return a.start == b.start && a.end == b.end && a.text == b.text && a.label == b.label &&
         a.sub_label == b.sub_label && a.attrs == b.attrs;
}

// Adds the identifier [s, e) unless a case number at least as long overlaps it; shorter
// overlapping case numbers met before such a one are removed.
void place(std::vector<Entity>& out, Entity found) {
  const auto is_case_number = [](const Entity& f) { return f.label == entity::label::kIdDossier; };
  const size_t s = found.start;
  const size_t e = found.end;
  for (const auto& f : out) {
    if (is_case_number(f) && f.start == s && f.end == e) return;
  }
  std::vector<Entity> overlapping;
  for (const auto& f : out) {
    if (is_case_number(f) && f.end > s && f.start < e) overlapping.push_back(f);
  }
  for (const auto& other : overlapping) {
    if (e - s <= other.end - other.start) return;
    const auto first =
        std::find_if(out.begin(), out.end(), [&](const Entity& f) { return same_finding(f, other); });
    if (first != out.end()) out.erase(first);
  }
  out.push_back(std::move(found));
}

}  // namespace

bool iban_valid(std::string_view value) {
  std::string compact;
  for (char c : value) {
    if (c == ' ' || c == '-' || c == '.') continue;
    compact.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  // Two letters of country, two check digits, then 11 to 30 letters or digits.
  if (compact.size() < 15 || compact.size() > 34) return false;
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    const bool letter = c >= 'A' && c <= 'Z';
    const bool digit = c >= '0' && c <= '9';
    if ((i < 2 && !letter) || (i >= 2 && i < 4 && !digit) || (!letter && !digit)) return false;
  }
  uint32_t rest = 0;
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[(i + 4) % compact.size()];
    if (c >= '0' && c <= '9') {
      rest = (rest * 10 + static_cast<uint32_t>(c - '0')) % 97;
    } else {
      rest = (rest * 100 + static_cast<uint32_t>(c - 'A' + 10)) % 97;
    }
  }
  return rest == 1;
}

void detect_case_identifiers(Call& call) {
  const Rules& rules = call.rules;
  const size_t n = call.doc.size();
  walk_section(call, "id_dossier_regex", true,
               [&](const std::string& category, const regex_engine::Hit& hit) {
                 const std::string_view raw_value = stripped_match(call, hit.start, hit.end);
                 if (raw_value.empty()) return;
                 Identifier id;
                 id.value = hit.group ? stripped_match(call, hit.group->start, hit.group->end) : raw_value;
                 // A group of blanks names nothing: there is no identifier to judge or to hide.
                 if (id.value.empty()) return;
                 id.cleaned = regex_engine::replace_all(rules.code(Rules::kIdCleanup).engine, id.value);
                 id.k = u::char_count(id.cleaned);
                 id.all_digits = !id.cleaned.empty();
                 for (size_t pos = 0; id.all_digits && pos < id.cleaned.size();) {
                   id.all_digits = u::is_digit(u::decode_at(id.cleaned, pos));
                 }
                 const size_t cs = call.doc.charidx(hit.start);
                 const size_t a = std::min(cs >= kContextChars ? cs - kContextChars : 0, n);
                 const size_t b = std::min(cs + u::char_count(id.value) + kContextChars, n);
                 id.context = u::lower(call.chars(a, std::max(a, b)));
                 id.anchored = matches(rules, Rules::kIdDossierAnchor, id.context);
                 id.special = matches(rules, Rules::kIdSpecialAnchor, id.context);
                 if (!accepted(rules, id, category)) return;
                 place(call.out, call.finding(id.value, entity::label::kIdDossier, category));
               });
}

}  // namespace merovan_core::rules::detail
