#include "merovan_core/resolver_resources.hpp"

namespace merovan_core::pack {

json::Result<ReclassifyRule> read_json(json::Reader& in, json::Tag<ReclassifyRule>) {
  using R = ReclassifyRule;
  return json::read_record<R>(in, "ReclassifyRule", json::field("source_label", &R::source_label),
                              json::field("pattern", &R::pattern),
                              json::field("target_category", &R::target_category));
}

json::Result<ResolverResources> read_json(json::Reader& in, json::Tag<ResolverResources>) {
  using R = ResolverResources;
  return json::read_record<R>(
      in, "ResolverResources", json::field("priorities", &R::priorities),
      json::field("simple_measures", &R::simple_measures),
      json::field("generic_establishments", &R::generic_establishments),
      json::field("designation_patterns", &R::designation_patterns),
      json::field("reclassify", &R::reclassify), json::field("exclusions", &R::exclusions),
      json::field("code", &R::code), json::field("service_name", &R::service_name),
      json::field("narrative_break", &R::narrative_break), json::field("poi_prefixes", &R::poi_prefixes),
      json::field("reclassify_cities", &R::reclassify_cities));
}

}  // namespace merovan_core::pack
