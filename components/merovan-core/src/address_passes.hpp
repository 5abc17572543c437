// The passes of the address stage and the small helpers they share. Each pass reads the state the
// previous one left; `AddressPostprocessor::process` runs them in this order: P0, A05 with A, A3 with
// A2, B, C, C2, E, D, F.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "merovan_core/address.hpp"

namespace merovan_core::address::detail {

// A piece of text and the character span it covers.
struct Piece {
  std::string text;
  size_t start = 0;
  size_t end = 0;
};

// `text` (the text of an entity that starts at `start`) without its leading and trailing whitespace;
// the span follows the characters kept, so the piece's text is the slice of its span whenever `text`
// was the slice from `start`. An all-blank text gives an empty piece at `start`.
Piece strip_piece(std::string_view text, size_t start);

// strip(slice(start, end)) with the span of the characters kept.
inline Piece stripped_slice(const Text& text, size_t start, size_t end) {
  return strip_piece(text.slice(start, end), start);
}

// Number of characters of `s` before byte `byte`.
size_t chars_before(std::string_view s, size_t byte);

// Whether character offset `at` falls inside a longer token of the text: the characters on both
// sides of it are letters or digits, or a digit follows the "/", ":" or "." that a digit precedes (a
// date or a time). A window on the left of a finding can cut into such a token ("14h00", "14:00",
// "12/03/2024", a postcode), whose tail is no house number or range start.
bool inside_token(const Text& text, size_t at);

// The "score" attribute of `e`, or `fallback` when it has none.
entity::AttrValue score_or(const Entity& e, double fallback);
// Whether `candidate` should replace `current` as the smaller score: both are numbers and
// `candidate` is strictly smaller. A value that is not a number never replaces and is never replaced.
bool smaller_score(const entity::AttrValue& candidate, const entity::AttrValue& current);

bool is_address_label(std::string_view label);  // "ADDR", "ADDR_STREET" or "ADDR_FULL"

// Person findings that are street names become places.
void pass_p0(const AddressPostprocessor& pp, Entities& es, const Text& text);
// Places and streets gain their house number and become streets (A05 tried first, then A).
void pass_a05_a(const AddressPostprocessor& pp, Entities& es, const Text& text);
// A place with a bracketed postcode, a street with its postcode and city, become full addresses; a
// street gains the number before it.
void pass_a3_a2(const AddressPostprocessor& pp, Entities& es, const Text& text);
// Number-first streets in sentences that hold a place, organisation or establishment.
void pass_b(const AddressPostprocessor& pp, Entities& es, const Text& text);
// A street joined with the address parts that follow it; contact tails; findings inside a full
// address dropped.
void pass_c(const AddressPostprocessor& pp, Entities& es, const Text& text);
// A street joined with a city that follows it in the same sentence.
void pass_c2(const AddressPostprocessor& pp, Entities& es, const Text& text);
// Contact tails, second lines, a cut-off postcode digit and trailing noise cut from addresses.
void pass_e(const AddressPostprocessor& pp, Entities& es, const Text& text);
// Short streets followed by a narrative verb dropped.
void pass_d(const AddressPostprocessor& pp, Entities& es, const Text& text);
// A leading number range pulled into a street; a street holding a postcode becomes a full address.
void pass_f(const AddressPostprocessor& pp, Entities& es, const Text& text);

}  // namespace merovan_core::address::detail
