#include "merovan_core/entity.hpp"

#include <utility>

namespace merovan_core::entity {

void Entity::set(std::string_view key, std::string value) {
  set_json(key, nlohmann::ordered_json(std::move(value)));
}

void Entity::set_json(std::string_view key, nlohmann::ordered_json value) {
  // `attrs` is an object by construction; anything else (a moved-from, null value, say) is replaced
  // by an empty object rather than letting the JSON library throw.
  // The ordered map replaces an existing key's value in place and appends a new key at the end.
  if (!attrs.is_object()) attrs = Attrs::object();
  attrs[key] = std::move(value);
}

const nlohmann::ordered_json* Entity::attr(std::string_view key) const {
  if (!attrs.is_object()) return nullptr;
  auto it = attrs.find(key);
  return it == attrs.end() ? nullptr : &*it;
}

std::string_view Entity::attr_str(std::string_view key) const {
  const nlohmann::ordered_json* v = attr(key);
  if (v == nullptr || !v->is_string()) return {};
  return v->get_ref<const std::string&>();
}

}  // namespace merovan_core::entity
