/*
 * Reads the resolver's section of a pack from JSON into plain structures, each JSON key bound to
 * one member. The `Tag` parameter selects the overload for the type being read. Patterns are taken
 * as text only: `Resolver::create` compiles them later, so a malformed expression is reported
 * there, whereas an unusable target category is already refused here.
 */
#include "merovan_core/resolver_resources.hpp"

#include <fmt/format.h>

#include "merovan_core/store.hpp"

namespace merovan_core::pack {

namespace {

// The target category becomes a label and `sub_label`, and so possibly a placeholder label: a name the
// placeholder grammar refuses fails at load, positioned on the name.
merovan_json::Result<std::string> read_target_category(merovan_json::Reader& in) {
  auto name = in.read_string("a string");
  if (!name) return name;
  // "ETAB_EANM" has the required form; "Etab" does not, because lower-case letters follow its
  // capital.
  if (!store::valid_placeholder_label(*name)) {
    return std::unexpected(in.error_here(fmt::format(
        "catégorie cible {} d'une règle de reclassement : ce nom ne peut pas servir de libellé de "
        "placeholder (une majuscule A-Z, puis des majuscules, des chiffres ou « _ »)",
        store::quoted_text(*name))));
  }
  return name;
}

}  // namespace

merovan_json::Result<ReclassifyRule> read_json(merovan_json::Reader& in, merovan_json::Tag<ReclassifyRule>) {
  using R = ReclassifyRule;
  // The extra argument on `target_category` puts the label check in place of the plain string
  // read. `source_label` gets no such check, since it only selects the findings a rule applies to.
  return merovan_json::read_record<R>(
      in, "ReclassifyRule", merovan_json::field("source_label", &R::source_label),
      merovan_json::field("pattern", &R::pattern),
      merovan_json::field("target_category", &R::target_category, &read_target_category));
}

merovan_json::Result<ResolverResources> read_json(merovan_json::Reader& in,
                                                  merovan_json::Tag<ResolverResources>) {
  using R = ResolverResources;
  // The quoted names are the pack's keys, so renaming one changes the file format, while renaming
  // a member does not.
  return merovan_json::read_record<R>(
      in, "ResolverResources", merovan_json::field("priorities", &R::priorities),
      merovan_json::field("simple_measures", &R::simple_measures),
      merovan_json::field("generic_establishments", &R::generic_establishments),
      merovan_json::field("designation_patterns", &R::designation_patterns),
      merovan_json::field("reclassify", &R::reclassify), merovan_json::field("exclusions", &R::exclusions),
      merovan_json::field("code", &R::code), merovan_json::field("service_name", &R::service_name),
      merovan_json::field("narrative_break", &R::narrative_break),
      merovan_json::field("poi_prefixes", &R::poi_prefixes),
      merovan_json::field("reclassify_cities", &R::reclassify_cities));
}

}  // namespace merovan_core::pack
