// The finding record exchanged by every stage of the engine.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_core::entity {

// Insertion-ordered attribute map; setting an existing key keeps its position.
using Attrs = nlohmann::ordered_json;

// One finding of personal data. Offsets are bytes or characters depending on the stage (each stage
// states its unit); `end` is exclusive. An entity with start >= end covers nothing but is carried on.
struct Entity {
  std::string text;
  std::string label;
  std::optional<std::string> sub_label;
  Attrs attrs = Attrs::object();
  size_t start = 0;
  size_t end = 0;

  // Stores `value` as a JSON string under `key`: replaced in place when present, else appended.
  void set(std::string_view key, std::string value);
  void set(std::string_view key, std::string_view value) { set(key, std::string(value)); }
  void set(std::string_view key, const char* value) { set(key, std::string(value)); }
  // Same rule for any JSON value (numbers, booleans, null).
  void set_json(std::string_view key, nlohmann::ordered_json value);

  // The attribute under `key`, or nullptr.
  const nlohmann::ordered_json* attr(std::string_view key) const;
  // The attribute as a string when it is one, else empty.
  std::string_view attr_str(std::string_view key) const;

  // Deep copy (same attributes in the same order).
  Entity clone() const { return *this; }
};

}  // namespace merovan_core::entity

namespace merovan_core {
using entity::Entity;
}  // namespace merovan_core
