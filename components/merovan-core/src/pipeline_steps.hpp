// The two closing steps of a run, after pseudonymisation.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "merovan_core/entity.hpp"

namespace merovan_core::pipeline {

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

}  // namespace merovan_core::pipeline
