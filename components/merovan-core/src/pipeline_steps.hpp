// The two closing steps of a run, after pseudonymisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "merovan_core/char_index.hpp"
#include "merovan_core/entity.hpp"

namespace merovan_core::pipeline {

// The character ↔ byte correspondence of a text, as `char_to_byte` gives it (characters as
// `decode_at` steps through the text): `chars_before` is what `to_chars` gives for a byte offset,
// `byte_of` what `to_bytes` gives for a character index.
using merovan_core::CharIndex;

// The normalisation map of a text below 4 GiB (one input byte offset per character of the normalised
// text) without an entry per character where it can: in most of a text the input offset of a
// character is its byte offset in the normalised text plus a shift that normalisation changes only
// here and there, so only the characters where the shift changes are kept. A map that changes too
// often to gain from this (or that does not match the text's characters) is kept whole.
class InputMap {
 public:
  // `offsets` as `normalize_compact` gives them for the text that `chars` indexes.
  InputMap(std::vector<uint32_t> offsets, std::string_view text, const CharIndex& chars);

  size_t size() const { return size_; }
  // Entry `i` (< size()) of the map it was made from.
  uint64_t operator[](size_t i) const;

 private:
  size_t size_ = 0;
  const CharIndex* chars_;
  std::vector<uint32_t> whole_;    // the map itself, when kept whole
  std::vector<uint32_t> changes_;  // characters where the shift changes, the first being 0
  std::vector<int64_t> shifts_;    // the shift from changes_[k] on
};

// `to_chars` and `to_bytes` through a character index instead of a table: the same offsets.
std::vector<Entity> to_chars(std::vector<Entity> entities, const CharIndex& index);
std::vector<Entity> to_bytes(std::vector<Entity> entities, const CharIndex& index);

// Makes every member of an alias group carry the record of its last-marked member. `list` is the
// pseudonymised list (the address stage's findings, one per position, then the propagated copies),
// `trace` the indices of `list` in the order they were marked, `positions` the address stage's
// positions (positions[i] is the unique entity position i shares with its aliases). An index past
// `positions` (a propagated copy) is a group of its own; an index the trace never names is unchanged.
void settle_alias_groups(std::vector<Entity>& list, std::span<const size_t> trace,
                         std::span<const size_t> positions);

// Sets "input_start" and "input_end" (in that order) on every entity, whose offsets are characters
// of the normalised text: the characters of `input` the finding came from, end exclusive, through
// the normalisation map `offsets` (one input byte offset per normalised character). Both are null
// when the entity is empty, when there is no map, or when its offsets lie outside the map.
void set_input_offsets(std::vector<Entity>& entities, const std::optional<std::vector<size_t>>& offsets,
                       std::string_view input);
// The same with a map, held in 32 bits, or kept by its changes.
void set_input_offsets(std::vector<Entity>& entities, const std::vector<uint32_t>& offsets,
                       std::string_view input);
void set_input_offsets(std::vector<Entity>& entities, const InputMap& offsets, std::string_view input);

}  // namespace merovan_core::pipeline
