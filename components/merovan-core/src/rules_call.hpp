// What every stage of one `Rules::detect` call shares. Inside the call, findings carry character
// indices into the characters of `Doc`; the frame turns them into byte offsets before returning.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "merovan_core/rules.hpp"

namespace merovan_core::rules::detail {

// The matches of each section pattern over the whole text, by position in `Rules::patterns()`,
// found before the stages run (group 1 kept where the pattern has one); an absent entry is a pattern
// that was not scanned beforehand.
using ScannedHits = std::vector<std::optional<std::vector<regex_engine::Hit>>>;

// The matches of the patterns of every detected section over `text`, the patterns shared out over
// `threads` threads at once.
ScannedHits scan_sections(const Rules& rules, std::string_view text, uint32_t threads);

struct Call {
  const Rules& rules;
  std::string_view text;
  const Doc& doc;
  FragmentDetectors& fragments;
  std::vector<Entity>& out;
  const ScannedHits& scanned;

  // The characters [from, to) as a slice of the text (indices clamped to the text's length).
  std::string_view chars(size_t from, size_t to) const {
    const size_t b = doc.byte_at(from);
    return text.substr(b, doc.byte_at(to) - b);
  }
  // Byte offset of `piece`, a sub-range of the text.
  size_t byte_of(std::string_view piece) const { return static_cast<size_t>(piece.data() - text.data()); }

  // A finding whose text is `piece`, a sub-range of the text: its offsets are those of the piece's
  // first and last characters, so the finding's text is always the slice at its offsets.
  Entity finding(std::string_view piece, std::string_view label, std::string_view category) const {
    const size_t b = byte_of(piece);
    return entity(doc.charidx(b), doc.charidx(b + piece.size()), std::string(piece), label, category);
  }
};

// Calls `on_match(category_name, hit)` for every match of every pattern of every category of the
// section `name`, in pack order then text order; an absent section calls nothing.
template <class F>
void walk_section(const Call& call, std::string_view name, bool want_group, F&& on_match) {
  const auto* categories = call.rules.section(name);
  if (categories == nullptr) return;
  for (const auto& category : *categories) {
    for (const size_t index : category.pattern_indices) {
      const auto& scanned = index < call.scanned.size() ? call.scanned[index] : std::nullopt;
      if (!scanned) {
        for (const auto& hit : regex_engine::hits(call.rules.patterns()[index].engine, call.text, want_group)) {
          on_match(category.name, hit);
        }
        continue;
      }
      for (regex_engine::Hit hit : *scanned) {
        if (!want_group) hit.group.reset();
        on_match(category.name, hit);
      }
    }
  }
}

// Whether one of `words` occurs in `text` as a plain substring (no word boundaries).
template <size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// The raw match [start, end) without its leading and trailing whitespace, as a sub-range of the text.
std::string_view stripped_match(const Call& call, size_t start, size_t end);

// Stages 1 and 2 (organisations, establishments) and 3 (addresses).
void detect_organisations(Call& call);
void detect_establishments(Call& call);
void detect_addresses(Call& call);
// Stages 4 to 11.
void detect_simple_sections(Call& call);

// Whether the key of a social-security number (its last two digits) is 97 less the first thirteen
// modulo 97, Corsica's 2A and 2B counting as 19 and 18; nullopt when the value, separators aside,
// is not fifteen characters of that form.
std::optional<bool> nir_key_valid(std::string_view value);

// Whether an international bank account number (separators aside) has a valid check: its first four
// characters moved to the end, letters as 10 to 35, the number modulo 97 is 1.
bool iban_valid(std::string_view value);
// Stage 12.
void detect_case_identifiers(Call& call);

}  // namespace merovan_core::rules::detail
