// Spreading confirmed values to their other occurrences in the text.
#pragma once

#include <string_view>
#include <vector>

#include "merovan_core/entity.hpp"

namespace merovan_core::propagation {

// Every value confirmed as a person, place, organisation, establishment, address, e-mail, phone,
// social-security, family-allowance or case number is looked for again, as a whole word and byte for
// byte, and each occurrence that no entity claims yet becomes a copy of the first entity with that
// text, with "source" "PROPAGATION". Returns the input entities unchanged, then the copies in the
// order they were made. Offsets are bytes into `text`. Never fails.
std::vector<Entity> propagate_known_values(std::string_view text, std::vector<Entity> entities);

}  // namespace merovan_core::propagation
