/*
 * Moves entity offsets between bytes and characters of the normalised text, and finally back to
 * characters of the input. The conversions work through a table or a character index, while the
 * input step reads the normalisation map, whole or reduced to its shifts. Alias groups are settled
 * while the list still has the order that the trace and positions refer to.
 */
#include <algorithm>
#include <unordered_map>

#include "merovan_core/pipeline.hpp"
#include "merovan_unicode/unicode.hpp"
#include "pipeline_steps.hpp"

namespace merovan_core::pipeline {

// Ends with the text's size, so exclusive ends convert too and the table is never empty: "bé"
// gives 0, 1, 3.
std::vector<size_t> char_to_byte(std::string_view text) {
  std::vector<size_t> table;
  table.reserve(text.size() + 1);
  size_t pos = 0;
  while (pos < text.size()) {
    table.push_back(pos);
    merovan_unicode::decode_at(text, pos);
  }
  table.push_back(text.size());
  return table;
}

namespace {

// Index of the first entry of `table` not below `value` (the equal entry when there is one), at most
// the last index.
size_t first_not_below(std::span<const size_t> table, size_t value) {
  // An offset inside a character rounds up: in 0, 1, 3, byte 2 gives index 2.
  const auto it = std::lower_bound(table.begin(), table.end(), value);
  const size_t index = static_cast<size_t>(it - table.begin());
  return std::min(index, table.size() - 1);
}

}  // namespace

std::vector<Entity> to_chars(std::vector<Entity> entities, std::span<const size_t> table) {
  for (auto& e : entities) {
    e.start = first_not_below(table, e.start);
    e.end = first_not_below(table, e.end);
  }
  return entities;
}

std::vector<Entity> to_bytes(std::vector<Entity> entities, std::span<const size_t> table) {
  const size_t n = table.size() - 1;
  for (auto& e : entities) {
    // An index past the last character is clamped to the table's final entry.
    e.start = table[std::min(e.start, n)];
    e.end = table[std::min(e.end, n)];
  }
  return entities;
}

InputMap::InputMap(std::vector<uint32_t> offsets, std::string_view text, const CharIndex& chars)
    : size_(offsets.size()), chars_(&chars) {
  if (offsets.size() == chars.size()) {
    // Past this many changes the changes would take more room than half the map.
    const size_t most = offsets.size() / 6;
    size_t pos = 0;
    bool few = true;
    for (size_t i = 0; i < offsets.size() && few; ++i) {
      // Signed, as normalised text can be longer than its input. Offsets 0, 3 for "ab" give shifts
      // 0 and 2.
      const int64_t shift = static_cast<int64_t>(offsets[i]) - static_cast<int64_t>(pos);
      if (shifts_.empty() || shift != shifts_.back()) {
        // The first change is accepted even when `most` is 0, so a short map with one constant
        // shift stays compact. With 12 entries `most` is 2, and the third change ends the attempt.
        few = changes_.size() < most || changes_.empty();
        changes_.push_back(static_cast<uint32_t>(i));
        shifts_.push_back(shift);
      }
      merovan_unicode::decode_at(text, pos);
    }
    if (few) {
      changes_.shrink_to_fit();
      shifts_.shrink_to_fit();
      return;
    }
  }
  // Swapping with empty vectors releases their memory, which clear() need not do.
  std::vector<uint32_t>().swap(changes_);
  std::vector<int64_t>().swap(shifts_);
  whole_ = std::move(offsets);
}

uint64_t InputMap::operator[](size_t i) const {
  if (!whole_.empty()) return whole_[i];
  // The last change at or before i applies; the first being 0, the subtraction cannot wrap. With
  // changes 0 and 4, i = 3 gives k = 0 and i = 4 gives k = 1.
  const size_t k =
      static_cast<size_t>(std::upper_bound(changes_.begin(), changes_.end(), i) - changes_.begin()) - 1;
  return static_cast<uint64_t>(static_cast<int64_t>(chars_->byte_of(i)) + shifts_[k]);
}

std::vector<Entity> to_chars(std::vector<Entity> entities, const CharIndex& index) {
  for (auto& e : entities) {
    e.start = index.chars_before(e.start);
    e.end = index.chars_before(e.end);
  }
  return entities;
}

std::vector<Entity> to_bytes(std::vector<Entity> entities, const CharIndex& index) {
  for (auto& e : entities) {
    e.start = index.byte_of(e.start);
    e.end = index.byte_of(e.end);
  }
  return entities;
}

Duration elapsed(Clock::time_point start, Clock::time_point end) {
  if (end < start) return Duration{0};
  return std::chrono::duration_cast<Duration>(end - start);
}

void settle_alias_groups(std::vector<Entity>& list, std::span<const size_t> trace,
                         std::span<const size_t> positions) {
  // A propagated copy's key is the complement of its index, which no position's value can equal.
  const auto key = [&](size_t i) { return i < positions.size() ? positions[i] : ~i; };
  std::unordered_map<size_t, size_t> last_marked;
  last_marked.reserve(trace.size());
  // Later marks overwrite earlier ones: with positions 0, 1, 0 and trace 0, 1, 2, entry 0 receives
  // the whole of entry 2, offsets included.
  for (const size_t t : trace) last_marked[key(t)] = t;
  // A group's last-marked member is never overwritten (its own lookup names itself), so every
  // member copies from an entry that still holds its record: no copy of the whole list is needed.
  for (size_t m = 0; m < list.size(); ++m) {
    const auto found = last_marked.find(key(m));
    if (found != last_marked.end() && found->second != m && found->second < list.size()) {
      list[m] = list[found->second];
    }
  }
}

namespace {

template <class Map>
void set_input_offsets_from(std::vector<Entity>& entities, const Map* offsets, std::string_view input) {
  const CharIndex input_index(input);
  for (auto& e : entities) {
    entity::AttrValue start;
    entity::AttrValue end;
    // Testing start < end first also keeps `e.end - 1` from wrapping at zero.
    if (e.start < e.end && offsets && e.end <= offsets->size()) {
      start = input_index.chars_before((*offsets)[e.start]);
      // Goes one past the last character's origin instead of reading the entry at e.end, so input
      // dropped after the finding stays outside. Offsets 0, 1, 4 over ASCII input turn [0, 2) into
      // 0 and 2, not 4.
      end = 1 + input_index.chars_before((*offsets)[e.end - 1]);
    }
    e.set_json(entity::key::kInputStart, start);
    e.set_json(entity::key::kInputEnd, end);
  }
}

}  // namespace

void set_input_offsets(std::vector<Entity>& entities, const std::optional<std::vector<size_t>>& offsets,
                       std::string_view input) {
  set_input_offsets_from(entities, offsets ? &*offsets : nullptr, input);
}

void set_input_offsets(std::vector<Entity>& entities, const std::vector<uint32_t>& offsets,
                       std::string_view input) {
  set_input_offsets_from(entities, &offsets, input);
}

void set_input_offsets(std::vector<Entity>& entities, const InputMap& offsets, std::string_view input) {
  set_input_offsets_from(entities, &offsets, input);
}

}  // namespace merovan_core::pipeline
