// Building findings for tests.
#pragma once

#include <string>
#include <string_view>

#include "merovan_core/entity.hpp"

namespace merovan_core::testing {

// An entity with "source" "RULES" over the `nth` occurrence (from 0) of `value` in `text`, in byte
// offsets. Fails the current test when there is no such occurrence.
Entity entity_at(std::string_view text, std::string_view value, std::string label, size_t nth = 0);

// The same in character (code point) offsets, the unit of the resolver and the address stage.
Entity entity_at_chars(std::string_view text, std::string_view value, std::string label, size_t nth = 0);

}  // namespace merovan_core::testing
