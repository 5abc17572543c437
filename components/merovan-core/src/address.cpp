/*
 * Lets the address passes work in character offsets and rewrites findings into streets and full
 * addresses. A Text indexes the start byte of each character, so spans counted in characters can
 * be cut out of UTF-8. Entities keeps one list of positions pointing into one list of distinct
 * findings, so an edit made through a position shows at every position sharing that finding. An
 * AddressPostprocessor must come from create, which compiles the patterns that the passes later
 * fetch by name. Its process function then hands the same Entities from pass to pass, each
 * building on the labels and spans left before it.
 */
#include "merovan_core/address.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "address_passes.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::address {

namespace u = merovan_unicode;

// ---------------------------------------------------------------------------------------------
// Text

namespace {

// Byte offsets of the characters of `text`, then its length.
template <class Offset>
memory::LargeVector<Offset> character_offsets(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
  // characters, and the reserve is exact. For "é1" (bytes C3 A9 31) the offsets are 0, 2 and the
  // closing 3.
  size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  memory::LargeVector<Offset> offsets;
  offsets.reserve(count + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets.push_back(static_cast<Offset>(i));
  }
  // This last entry gives the end of the text an offset, which slice needs when it runs to the
  // end, and keeps the list non-empty even for an empty text.
  offsets.push_back(static_cast<Offset>(text.size()));
  return offsets;
}

// The search leaves out the closing entry, so a byte past the last character's start yields the
// character count. A byte inside a character yields the next one: in "é1", byte 1 gives index 1
// and byte 3 gives index 2.
template <class Offset>
size_t first_at_or_after(const memory::LargeVector<Offset>& offsets, size_t byte) {
  const auto it = std::lower_bound(offsets.begin(), offsets.end() - 1, byte,
                                   [](Offset entry, size_t b) { return entry < b; });
  return static_cast<size_t>(it - offsets.begin());
}

}  // namespace

Text::Text(std::string_view text) : text_(text) {
  // Four-byte offsets suffice here because the text length, stored as the last entry, also fits.
  // Just one of the two lists is filled, and char_index tells which by testing whether wide_ is
  // empty.
  if (text.size() < UINT32_MAX) {
    narrow_ = character_offsets<uint32_t>(text);
  } else {
    wide_ = character_offsets<size_t>(text);
  }
}

size_t Text::char_index(size_t byte) const {
  return wide_.empty() ? first_at_or_after(narrow_, byte) : first_at_or_after(wide_, byte);
}

// The index must be below size(); there is no check here, so callers test the range first, as
// inside_token does.
char32_t Text::at(size_t index) const {
  size_t pos = offset(index);
  return u::decode_at(text_, pos);
}

std::string_view Text::slice(size_t start, size_t end) const {
  // Clamping the end lets passes ask for a window such as 96 characters past a street without
  // checking where the text stops; a start beyond the end gives an empty slice.
  end = std::min(end, size());
  if (start >= end) return {};
  return text_.substr(offset(start), offset(end) - offset(start));
}

// ---------------------------------------------------------------------------------------------
// Entities

Entities Entities::with_aliases(std::vector<Entity> entities, std::span<const size_t> alias_of) {
  Entities out;
  out.positions.reserve(entities.size());
  out.unique.reserve(entities.size());
  for (size_t i = 0; i < entities.size(); ++i) {
    // Only an alias to an earlier entity counts, since its position is already resolved; the
    // duplicate itself is discarded. With alias_of {0, 1, 0}, positions become {0, 1, 0} over two
    // distinct entities. A missing entry, or one not below its own index, keeps the entity
    // distinct.
    if (i < alias_of.size() && alias_of[i] < i) {
      out.positions.push_back(out.positions[alias_of[i]]);
    } else {
      out.positions.push_back(out.unique.size());
      out.unique.push_back(std::move(entities[i]));
    }
  }
  return out;
}

std::vector<size_t> Entities::sorted_positions() const {
  std::vector<size_t> order(positions.size());
  for (size_t p = 0; p < order.size(); ++p) order[p] = p;
  // Stable, so findings with the same start stay in position order. The result holds positions,
  // not indices into unique.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return at(a).start < at(b).start; });
  return order;
}

std::vector<Entity> Entities::to_vec() const {
  std::vector<Entity> out;
  out.reserve(positions.size());
  // Each position gets its own clone, so shared findings come out as separate entities.
  for (size_t p = 0; p < positions.size(); ++p) out.push_back(at(p).clone());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Entity operations

Entity new_entity(std::string text, size_t start, size_t end, std::string_view label, std::string_view source,
                  entity::AttrValue score) {
  Entity e;
  e.text = std::move(text);
  e.label = std::string(label);
  e.sub_label = std::string(label);
  e.start = start;
  e.end = end;
  e.set(entity::key::kSource, source);
  e.set_json(entity::key::kScore, score);
  return e;
}

// Edits in place and leaves the score and other attributes alone; the caller must pass the span
// that matches the new text.
void to_street(Entity& e, std::string text, size_t start, size_t end) {
  e.text = std::move(text);
  e.start = start;
  e.end = end;
  e.label = std::string(entity::label::kAddrStreet);
  e.sub_label = e.label;
  e.set(entity::key::kSource, entity::source::kAddrPostprocA);
}

void normalize_labels(Entities& entities) {
  static constexpr std::pair<std::string_view, std::string_view> kRenames[] = {
      {"ORG_CAMSP", "ETAB_CAMSP"}, {"ORG_CMP", "ETAB_CMP"},  {"ORG_CMPP", "ETAB_CMPP"},
      {"CMPP", "ETAB_CMPP"},       {"NIR_LABEL_LED", "NIR"}, {"PATHOLOGIE", "PATHOLOGY"},
  };
  const auto renamed = [](std::string_view name) -> std::optional<std::string_view> {
    for (const auto& [from, to] : kRenames) {
      if (name == from) return to;
    }
    return std::nullopt;
  };
  for (size_t p = 0; p < entities.positions.size(); ++p) {
    Entity& e = entities.at(p);
    auto to = renamed(e.label);
    // The sub-label is consulted only when the label has no rename, and a hit overwrites both: ORG
    // with sub-label ORG_CMP becomes ETAB_CMP twice over. No new name is itself an old one, so
    // revisiting a shared finding changes nothing more.
    if (!to && e.sub_label) to = renamed(*e.sub_label);
    if (!to) continue;
    e.label = std::string(*to);
    e.sub_label = e.label;
  }
}

// ---------------------------------------------------------------------------------------------
// Construction

std::expected<AddressPostprocessor, AddressError> AddressPostprocessor::create(
    const pack::AddressResources& resources) {
  AddressPostprocessor pp;
  // Stops at the first absent or uncompilable pattern, so a finished object holds an engine for
  // every name in kRequiredPatterns.
  for (const std::string_view name : kRequiredPatterns) {
    const auto entry = resources.code.find(std::string(name));
    if (entry == resources.code.end()) {
      return std::unexpected(AddressError{fmt::format("motif {} absent du pack", name)});
    }
    auto engine = regex_engine::compile_engine(entry->second);
    if (!engine) return std::unexpected(AddressError{std::move(engine.error().text)});
    pp.patterns_.insert_or_assign(std::string(name), std::move(*engine));
  }
  pp.street_prefixes_ = resources.street_prefixes;
  pp.prefix_word_.reserve(resources.prefix_word.size());
  for (const auto& pattern : resources.prefix_word) {
    auto engine = regex_engine::compile_engine(pattern);
    if (!engine) return std::unexpected(AddressError{std::move(engine.error().text)});
    pp.prefix_word_.push_back(std::move(*engine));
  }
  pp.street_titles_ = resources.street_titles;
  pp.geo_preps_.insert(resources.geo_preps.begin(), resources.geo_preps.end());
  pp.narrative_verbs_.insert(resources.narrative_verbs.begin(), resources.narrative_verbs.end());
  return pp;
}

// Ask only for names in kRequiredPatterns; create has stored an engine for no others.
const regex_engine::Engine& AddressPostprocessor::re(std::string_view name) const {
  return patterns_.at(std::string(name));
}

// ---------------------------------------------------------------------------------------------
// Contact tail

size_t AddressPostprocessor::truncate_contact_tail(Entities& entities, size_t index) const {
  // Takes and returns an index into unique, not a position. A cut is appended as a new entity and
  // the old one stays whole for other positions sharing it, so the caller must point its own
  // position at the returned index.
  const Entity& e = entities.unique[index];
  if (!detail::is_address_label(e.label)) return index;
  const auto paren = regex_engine::find(re("contact_paren"), e.text);
  const auto sep = regex_engine::find(re("contact_sep"), e.text);
  if (!paren && !sep) return index;
  // A pattern without a match counts as the end of the text, so the earlier contact mark wins.
  size_t cut = std::min(paren ? paren->start : e.text.size(), sep ? sep->start : e.text.size());

  // Step back over the separators that introduced the contact details.
  while (cut > 0) {
    // Moves by whole characters, as the two long dashes take three bytes each. If the mark is the
    // bracket at byte 14 of "3 rue Basse - (", the cut goes back to 11, just after "Basse".
    size_t prev = cut;
    const char32_t c = u::decode_before(e.text, prev);
    const bool separator = c == U' ' || c == U'(' || c == U',' || c == U'-' || c == U':' || c == U';' ||
                           c == U'\u2013' || c == U'\u2014';
    if (!separator) break;
    cut = prev;
  }
  // Only separators precede the contact details, so cutting would leave an empty address; the
  // finding is kept as it is.
  if (cut == 0) return index;

  auto kept = detail::strip_piece(std::string_view(e.text).substr(0, cut), e.start);
  if (kept.text.empty() || kept.text == e.text) return index;
  Entity cut_entity = e.clone();
  cut_entity.text = std::move(kept.text);
  cut_entity.start = kept.start;
  cut_entity.end = kept.end;
  // Appending may move the storage that `e` refers to, so everything read from it is read before
  // this point.
  entities.unique.push_back(std::move(cut_entity));
  return entities.unique.size() - 1;
}

// ---------------------------------------------------------------------------------------------
// Passes

void AddressPostprocessor::process(Entities& entities, std::string_view text) const {
  process(entities, Text(text));
}

void AddressPostprocessor::process(Entities& entities, const Text& view) const {
  // P0 goes first because the places it makes from persons are what A05 and A can turn into
  // streets, and A2 in turn extends those streets into full addresses.
  detail::pass_p0(*this, entities, view);
  detail::pass_a05_a(*this, entities, view);
  detail::pass_a3_a2(*this, entities, view);
  detail::pass_b(*this, entities, view);
  detail::pass_c(*this, entities, view);
  detail::pass_c2(*this, entities, view);
  detail::pass_e(*this, entities, view);
  detail::pass_d(*this, entities, view);
  detail::pass_f(*this, entities, view);
}

namespace detail {

Piece strip_piece(std::string_view text, size_t start) {
  const std::string_view kept = u::strip(text);
  // Returns before the pointer subtraction below, which needs the kept view to lie within `text`.
  // For "  é 5 " starting at 10, the piece is "é 5" with span 12 to 15.
  if (kept.empty()) return {std::string(), start, start};
  const size_t first = start + u::char_count(text.substr(0, static_cast<size_t>(kept.data() - text.data())));
  return {std::string(kept), first, first + u::char_count(kept)};
}

// Converts the byte offsets of pattern matches into the character offsets that spans use.
size_t chars_before(std::string_view s, size_t byte) { return u::char_count(s.substr(0, byte)); }

bool inside_token(const Text& text, size_t at) {
  // Neither end of the text, nor a character that is not a letter or digit, can be inside a token.
  // In "14h00", offset 3 is inside because "h" precedes it; in "14:00", offset 3 is inside because
  // a digit stands before the colon.
  if (at == 0 || at >= text.size() || !u::is_alnum(text.at(at))) return false;
  const char32_t before = text.at(at - 1);
  if (u::is_alnum(before)) return true;
  // The digits after the separator of a date or a time: "12/03/2024", "14:00", "12.03.2024".
  return (before == U'/' || before == U':' || before == U'.') && at >= 2 && u::is_digit(text.at(at - 2));
}

entity::AttrValue score_or(const Entity& e, double fallback) {
  // A score that is present but not a number is returned as it is; the fallback covers only a
  // missing one.
  auto score = e.attr(entity::key::kScore);
  return score ? std::move(*score) : entity::AttrValue(fallback);
}

bool smaller_score(const entity::AttrValue& candidate, const entity::AttrValue& current) {
  return candidate.is_number() && current.is_number() && candidate.get_double() < current.get_double();
}

bool is_address_label(std::string_view label) {
  return label == entity::label::kAddr || label == entity::label::kAddrStreet ||
         label == entity::label::kAddrFull;
}

}  // namespace detail

}  // namespace merovan_core::address
