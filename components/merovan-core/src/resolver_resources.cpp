#include "merovan_core/resolver_resources.hpp"

#include <fmt/format.h>

#include "merovan_core/store.hpp"

namespace merovan_core::pack {

namespace {

// The target category becomes a label and `sub_label`, and so possibly a placeholder label: a name the
// placeholder grammar refuses fails at load, positioned on the name.
json::Result<std::string> read_target_category(json::Reader& in) {
  auto name = in.read_string("a string");
  if (!name) return name;
  if (!store::valid_placeholder_label(*name)) {
    return std::unexpected(in.error_here(fmt::format(
        "catégorie cible {} d'une règle de reclassement : ce nom ne peut pas servir de libellé de "
        "placeholder (une majuscule A-Z, puis des majuscules, des chiffres ou « _ »)",
        store::quoted_text(*name))));
  }
  return name;
}

}  // namespace

json::Result<ReclassifyRule> read_json(json::Reader& in, json::Tag<ReclassifyRule>) {
  using R = ReclassifyRule;
  return json::read_record<R>(in, "ReclassifyRule", json::field("source_label", &R::source_label),
                              json::field("pattern", &R::pattern),
                              json::field("target_category", &R::target_category, &read_target_category));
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
