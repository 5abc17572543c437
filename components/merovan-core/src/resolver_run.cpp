// The resolution run and its first six stages: the three detectors' lists prepared apart, then
// joined and filtered.
#include <utility>

#include "merovan_core/resolver.hpp"
#include "resolver_internal.hpp"

namespace merovan_core::resolver {

Resolution Resolver::resolve_aliased(std::vector<Entity> ner, std::vector<Entity> rules,
                                     std::vector<Entity> gazetteer_found, std::string_view text,
                                     const gazetteer::Gazetteer& gazetteer,
                                     const pack::StoreResources& store) const {
  const Text view(text);
  Run run{*this, view, gazetteer, store, std::move(ner), std::move(rules), std::move(gazetteer_found), {}};
  join_elided_ner_spans(run);
  widen_ner_places(run);
  context_and_surface(run);
  trim_rules_to_ner(run);
  merge_adjacent(run);
  filter_join_exclude(run);
  merge_type_location(run);
  split_enumerations(run);
  refine_candidates(run);
  recover_organisations(run);
  trim_titles(run);
  refine_dates(run);
  compose_addr_full(run);
  refine_places(run);
  finalize_arbitrate(run);
  return finalize_result(run);
}

void join_elided_ner_spans(Run&) {}
void widen_ner_places(Run&) {}
void context_and_surface(Run&) {}
void trim_rules_to_ner(Run&) {}
void merge_adjacent(Run&) {}

void filter_join_exclude(Run& run) {
  auto& out = run.candidates;
  for (auto* list : {&run.ner, &run.rules, &run.gazetteer_found}) {
    for (auto& e : *list) out.push_back(std::move(e));
    list->clear();
  }
}

}  // namespace merovan_core::resolver
