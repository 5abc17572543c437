#include <algorithm>
#include <unordered_map>

#include "merovan_core/pipeline.hpp"
#include "merovan_unicode/unicode.hpp"
#include "pipeline_steps.hpp"

namespace merovan_core::pipeline {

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
    e.start = table[std::min(e.start, n)];
    e.end = table[std::min(e.end, n)];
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
  for (const size_t t : trace) last_marked[key(t)] = t;
  const std::vector<Entity> marked = list;
  for (size_t m = 0; m < list.size(); ++m) {
    const auto found = last_marked.find(key(m));
    if (found != last_marked.end() && found->second != m && found->second < marked.size()) {
      list[m] = marked[found->second];
    }
  }
}

void set_input_offsets(std::vector<Entity>& entities, const std::optional<std::vector<size_t>>& offsets,
                       std::string_view input) {
  const std::vector<size_t> input_table = char_to_byte(input);
  for (auto& e : entities) {
    nlohmann::ordered_json start = nullptr;
    nlohmann::ordered_json end = nullptr;
    if (e.start < e.end && offsets && e.end <= offsets->size()) {
      start = first_not_below(input_table, (*offsets)[e.start]);
      end = 1 + first_not_below(input_table, (*offsets)[e.end - 1]);
    }
    e.set_json(entity::key::kInputStart, std::move(start));
    e.set_json(entity::key::kInputEnd, std::move(end));
  }
}

}  // namespace merovan_core::pipeline
