// Stages 7 to 16 of the resolution run, not written yet: each leaves the combined list as it is, and
// the result gives every entity its own index.
#include "resolver_internal.hpp"

namespace merovan_core::resolver {

std::vector<Entity> Resolver::merge_adjacent_same_type(std::vector<Entity> candidates, const Text&) const {
  return candidates;
}

void merge_type_location(Run&) {}
void split_enumerations(Run&) {}
void refine_candidates(Run&) {}
void recover_organisations(Run&) {}
void trim_titles(Run&) {}
void refine_dates(Run&) {}
void compose_addr_full(Run&) {}
void refine_places(Run&) {}
void finalize_arbitrate(Run&) {}

Resolution finalize_result(Run& run) {
  Resolution out;
  out.entities = std::move(run.candidates);
  for (size_t i = 0; i < out.entities.size(); ++i) out.alias_of.push_back(i);
  return out;
}

}  // namespace merovan_core::resolver
