// The state of one resolution run and its stages, in the order `Resolver::resolve_aliased` calls
// them. Each stage reads the lists the stage before it left and rewrites them in place.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_core/entity.hpp"
#include "merovan_core/gazetteer.hpp"
#include "merovan_core/resolver.hpp"
#include "merovan_core/store_resources.hpp"

namespace merovan_core::resolver {

// Everything a stage may read or change. The references outlive the run; the lists belong to it.
struct Run {
  const Resolver& resolver;
  const Text& text;                       // the normalised text, by characters
  const gazetteer::Gazetteer& gazetteer;  // `is_city`, `departements()`
  const pack::StoreResources& store;      // for the temporary store of the address composition
  std::vector<Entity> ner;                // model candidates, stages 1 to 5
  std::vector<Entity> rules;              // rule candidates, stages 3 to 6
  std::vector<Entity> gazetteer_found;    // gazetteer candidates, stages 3 to 6
  std::vector<Entity> candidates;         // the combined list, from stage 6 on
};

// The surface-artefact patterns, by name, as `Resolver::clean_surface_artifacts` knows them: every
// match of each holds one of the bytes " .,;:(-" or the en dash.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSurfacePatterns = {{
    {"surface_leading", R"(^[. ]+)"},
    {"surface_verbs",
     R"((?: (?:est|a|était|sont|ont|habite|habitait|vit|explique|indique|déclare|précise|souhaite|demande|dit|raconte|signale|évoque|rapporte|travaille))+$)"},
    {"surface_context",
     R"((?i)(?: (?:tél|tel|téléphone|portable|mobile|mail|courriel|né|née|domicilié|domiciliée|demeurant|âgé|âgée|date|classe|sexe|nationalité|prénoms?|adresse))+\.?$)"},
    {"surface_orphan",
     R"((?:[ ,;:(\-–]+(?:de|du|des|d'|la|le|les|l'|et|ou|à|au|aux|en|sur|par|pour|avec|chez))+[ ,;:(\-–]*$|[ ,;:(\-–]+$)"},
}};

// Stages 1 to 6: the three lists, then their join.
void cut_ner_at_identifiers(Run& run);  // 0: model spans never cut an identifier the rules found
void trim_ner_persons(Run& run);       // 0: model persons cut after their last name word
void join_elided_ner_spans(Run& run);  // 1: model spans split at an elision apostrophe
void widen_ner_places(Run& run);       // 2: postcode before and CEDEX after model places
void context_and_surface(Run& run);    // 3: address and service context, surface artefacts
void trim_rules_to_ner(Run& run);      // 4: rule organisations confirmed or cut by the model
void merge_adjacent(Run& run);         // 5: `merge_adjacent_same_type` on each list apart
void filter_join_exclude(Run& run);    // 6: rule filter, join into `candidates`, exclusions

// Stages 7 to 16, over `run.candidates`.
void merge_type_location(Run& run);    // 7: establishment type joined to the place after it
void split_enumerations(Run& run);     // 8: persons out of enumerations
void refine_candidates(Run& run);      // 9: categories, relabelling rules, sub-types, prefixes
void recover_organisations(Run& run);  // 10: organisations found as places
void trim_titles(Run& run);            // 11: long titles, abbreviations, trailing punctuation
void refine_dates(Run& run);           // 12: date prefixes and years
void compose_addr_full(Run& run);      // 13: full addresses
void refine_places(Run& run);          // 14: cities, street parts that are cities, départements
void finalize_arbitrate(Run& run);     // 15: undifferentiated values, order, arbitration
Resolution finalize_result(Run& run);  // 16: courtesy titles, alias list; the run's result

// Helpers shared by the stages.

// The "score" attribute when it is a JSON number (integers converted), else nothing.
std::optional<double> numeric_score(const Entity& e);
// The "source" attribute when it is a JSON string, else `fallback`.
std::string source_or(const Entity& e, std::string_view fallback);
// Whether the named pattern finds a match anywhere in `text`.
bool matches(const Resolver& resolver, std::string_view name, std::string_view text);

}  // namespace merovan_core::resolver
