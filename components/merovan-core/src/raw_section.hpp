// Reading of a pack section whose typed record is not declared yet.
#pragma once

#include <string_view>
#include <utility>

#include "merovan_core/json_reader.hpp"

namespace merovan_core::pack {

// The next value as a positioned tree when it is a JSON object or array (the two forms of a record);
// any other type is "invalid type: …, expected struct {name}".
json::Result<json::Value> read_raw_value(json::Reader& in, std::string_view name);

// A section record S whose only member is that tree.
template <class S>
json::Result<S> read_raw_section(json::Reader& in, std::string_view name) {
  auto raw = read_raw_value(in, name);
  if (!raw) return std::unexpected(raw.error());
  return S{std::move(*raw)};
}

}  // namespace merovan_core::pack
