// The address stage: repairs and completes the postal-address findings of the resolver.
//
// It runs once per engine run, after the resolver and before propagation, on the resolver's entities
// and alias list. Street names found as persons or places become streets, a house number is pulled
// into its street, a street is joined with the flat, postcode and city that follow it into a full
// address, number-first streets that no detector found are added, contact details and noise are cut
// off the end of addresses; afterwards `normalize_labels` renames a few labels.
//
// Every offset of this stage is a character (code point) offset into the normalised text, end
// exclusive, and every window counts characters. Every entity a pass creates or rewrites has a text
// equal to the slice of the text between its offsets, and no pass cuts a finding down to nothing.
//
// A run uses it in this order:
//   auto entities = Entities::with_aliases(std::move(resolved), alias_of);
//   postprocessor.process(entities, normalized_text);
//   auto stage_copy = entities.to_vec();   // the stage's own record
//   normalize_labels(entities);
//   auto findings = entities.to_vec();     // positions holding one index are copies of one value
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "merovan_core/address_resources.hpp"
#include "merovan_core/entity.hpp"
#include "merovan_core/memory.hpp"
#include "merovan_core/regex_engine.hpp"

namespace merovan_core::address {

// The normalised text sliced by characters: the byte offset of every character, then the text's
// byte length. The viewed text must outlive the view.
class Text {
 public:
  explicit Text(std::string_view text);

  std::string_view str() const { return text_; }
  // Number of characters.
  size_t size() const { return (wide_.empty() ? narrow_.size() : wide_.size()) - 1; }
  // Byte offset of character `index`, clamped to the text's byte length.
  size_t byte_offset(size_t index) const { return offset(index < size() ? index : size()); }
  // Index of the first character that starts at or after `byte` (`size()` past the last one).
  size_t char_index(size_t byte) const;
  // The character at `index` (< size()).
  char32_t at(size_t index) const;
  // Characters [start, end): `end` is clamped to the text, and a start at or past it gives "".
  // Never fails.
  std::string_view slice(size_t start, size_t end) const;

 private:
  // Entry i of the byte offsets of the characters, then the byte length.
  size_t offset(size_t i) const { return wide_.empty() ? narrow_[i] : wide_[i]; }

  std::string_view text_;
  // The offsets in 32 bits, which every text below 4 GiB fits (half the memory of a long text);
  // a longer one keeps them in `wide_` and leaves `narrow_` empty.
  memory::LargeVector<uint32_t> narrow_;
  memory::LargeVector<size_t> wide_;
};

// The stage's entity list: distinct entities, and one position per finding naming its entity.
// Several positions may name one entity (resolver aliases): a change made to it in place is seen
// through all of them. Entities that no position names any more stay in `unique`, unseen.
struct Entities {
  std::vector<Entity> unique;
  std::vector<size_t> positions;

  // Takes over the resolver's entities. Entity i with alias_of[i] < i is a copy of an earlier one:
  // its position names the entity already given to position alias_of[i] (so a chain of aliases leads
  // to its first entity). An alias list shorter than the entities, or an entry not below its own
  // index, makes no copy.
  static Entities with_aliases(std::vector<Entity> entities, std::span<const size_t> alias_of);

  // The entity of position `p`.
  Entity& at(size_t p) { return unique[positions[p]]; }
  const Entity& at(size_t p) const { return unique[positions[p]]; }

  // The position indices 0 … |positions| − 1, stably sorted by the start of their entity.
  std::vector<size_t> sorted_positions() const;
  // One copy of its entity per position, in position order.
  std::vector<Entity> to_vec() const;
};

// An address entity: that text, label, `sub_label` = label, offsets, and the attributes
// {"source": source, "score": score} in that order.
Entity new_entity(std::string text, size_t start, size_t end, std::string_view label, std::string_view source,
                  entity::AttrValue score);

// Makes `e` the street `text` over [start, end): label and `sub_label` "ADDR_STREET", "source"
// "ADDR_POSTPROC_A" (kept at its place when present); "score" and every other attribute stay.
void to_street(Entity& e, std::string text, size_t start, size_t end);

// Renames the labels the pack's categories spell in another family ("ORG_CMPP" → "ETAB_CMPP",
// "PATHOLOGIE" → "PATHOLOGY", …): the label, or failing that the `sub_label`, decides, and both take
// the new name.
void normalize_labels(Entities& entities);

// Why the stage could not be built: "motif {} absent du pack" naming the first missing named
// pattern, or the compiler's text for a pattern neither engine compiles (it begins with the pattern).
struct AddressError {
  std::string text;
  const std::string& message() const { return text; }
};

class AddressPostprocessor {
 public:
  // The named patterns the passes use, in the order construction looks them up.
  static constexpr std::array<std::string_view, 22> kRequiredPatterns = {
      "contact_paren",     "contact_sep",    "a3_paren_cp",    "a2_left_number",  "a2_right_cp_city",
      "c2_sentence_break", "postcode",       "p0_de_suffix",   "a05_number_left", "sentence_end",
      "a_number_before",   "b_number_first", "d_token",        "digit",           "e_cp4_end",
      "e_parasite",        "f_range",        "p0_prefix_word", "p0_prefix_end",   "a_address_context",
      "a_number_street",   "e_city_comma",
  };

  // Compiles the 22 named patterns in the order above, then every "prefix_word" pattern in pack
  // order; the first failure is the error. Entries of "code" with other names are not compiled.
  static std::expected<AddressPostprocessor, AddressError> create(const pack::AddressResources& resources);

  // Runs every pass over `entities` in place; `text` is the normalised text their offsets point into.
  // After it, `entities.positions` is the stage's list of findings. Never fails.
  void process(Entities& entities, std::string_view text) const;
  // The same over a view of the normalised text the caller already holds.
  void process(Entities& entities, const Text& text) const;

  // For an "ADDR", "ADDR_FULL" or "ADDR_STREET" entity whose text goes on with contact details (a
  // bracketed or separated telephone, an e-mail address, …): appends to `unique` a copy cut before
  // them and returns its index; otherwise returns `index`. The entity at `index` is not changed.
  size_t truncate_contact_tail(Entities& entities, size_t index) const;

  // The named pattern `name`, one of `kRequiredPatterns`.
  const regex_engine::Engine& re(std::string_view name) const;

  const std::vector<std::string>& street_prefixes() const { return street_prefixes_; }
  const std::vector<regex_engine::Engine>& prefix_word() const { return prefix_word_; }
  const std::vector<std::string>& street_titles() const { return street_titles_; }
  const std::unordered_set<std::string>& geo_preps() const { return geo_preps_; }
  const std::unordered_set<std::string>& narrative_verbs() const { return narrative_verbs_; }

 private:
  AddressPostprocessor() = default;

  std::vector<std::string> street_prefixes_;
  std::vector<regex_engine::Engine> prefix_word_;
  std::vector<std::string> street_titles_;
  std::unordered_set<std::string> geo_preps_;
  std::unordered_set<std::string> narrative_verbs_;
  regex_engine::NamedEngines patterns_;
};

}  // namespace merovan_core::address
