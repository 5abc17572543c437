// The resolver: merges and arbitrates the candidate findings of the named-entity model, the pattern
// rules and the gazetteers into one list of entities.
//
// A `Resolver` is built once from the pack's "resolver" section (every pattern is compiled then) and
// is read-only afterwards; runs borrow it. `resolve_aliased` is the one run: the pipeline calls it
// once per text, after the rule detector and before the address stage.
//
// Every offset of the resolver is a character (code point) offset into the text being resolved, end
// exclusive. Nothing here fails once built: a backtracking pattern that reaches its match limit counts
// as not matching, and offsets outside the text are clamped by `Text::slice`.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_core/address.hpp"
#include "merovan_core/entity.hpp"
#include "merovan_core/gazetteer.hpp"
#include "merovan_core/regex_engine.hpp"
#include "merovan_core/resolver_resources.hpp"
#include "merovan_core/store_resources.hpp"

namespace merovan_core::resolver {

// The text being resolved, sliced by characters (the same view the address stage uses).
using Text = address::Text;

// Why the resolver could not be built: "motif {} absent du pack" naming the first missing named
// pattern, or the compiler's text for the first pattern neither engine compiles (it begins with the
// pattern).
struct ResolverError {
  std::string text;
  const std::string& message() const { return text; }
};

// The named patterns the resolver requires, in the order construction looks them up and compiles
// them. "prep_ou" is required although no step consults it.
inline constexpr std::array<std::string_view, 43> kNamedPatterns = {
    "digits",
    "street_word",
    "temporal_tail",
    "date_prefix",
    "date_has_month",
    "date_has_year",
    "date_year_after",
    "surface_leading",
    "surface_verbs",
    "surface_context",
    "surface_orphan",
    "strong_punct",
    "prep_a",
    "prep_situe",
    "prep_de",
    "prep_ou",
    "prep_a_or_situe",
    "name_pattern",
    "enum_pattern",
    "par",
    "street_prefix_before",
    "mission_locale",
    "csapa",
    "unapei",
    "social_security_orgs",
    "excluded_acronym_suffix",
    "followed_by_place",
    "sentence_break",
    "eanm_savs_before",
    "digit",
    "postcode",
    "contact_segment",
    "loc_extension_word",
    "addr_boundary_markers",
    "postcode_before_city",
    "cedex_after_city",
    "address_context",
    "sigle_CAF",
    "sigle_CPAM",
    "sigle_MSA",
    "sigle_URSSAF",
    "sigle_CARSAT",
    "sigle_CNAV",
};

// One compiled relabelling rule.
struct ReclassifyRuleC {
  std::vector<std::string> source_labels;
  regex_engine::Engine pattern;
  std::string target_category;
};

// What a run returns: the resolved entities in final order, and one entry per entity in `alias_of`:
// an entry i holding an index below i marks entity i as a copy of that earlier entity; otherwise it
// holds i.
struct Resolution {
  std::vector<Entity> entities;
  std::vector<size_t> alias_of;
};

// A resolver-made candidate: that text, offsets and label; `sub_label` = `sub_label` (present even
// when empty); attributes "source" = `source` then "score" = `score` (JSON null when not finite).
Entity new_entity(std::string text, size_t start, size_t end, std::string_view label,
                  std::string_view sub_label, double score, std::string_view source);

// Compiles the patterns in order; the first that neither engine compiles ends the call with its
// error text, and nothing is returned.
std::expected<std::vector<regex_engine::Engine>, std::string> compile_all(
    const std::vector<std::string>& patterns);

// A rule organisation confirmed (or cut) by the model: the characters [start, end) of `text`, label
// "ORG", that `sub_label` and `source`, and the score of `confirming` (its "score" when that is a JSON
// number, else 1.0).
Entity trim_rules_to_ner(const Text& text, std::string_view sub_label, size_t start, size_t end,
                         std::string_view source, const Entity& confirming);

class Resolver {
 public:
  // Compiles the 43 named patterns (in `kNamedPatterns` order), copies the priorities, builds the
  // sets and compiles the pattern lists and the relabelling rules, in the section's order. The first
  // failure ends construction (see `ResolverError`). The section is only read.
  static std::expected<Resolver, ResolverError> create(const pack::ResolverResources& resources);

  // The named pattern `name`, one of `kNamedPatterns` (construction guarantees their presence; any
  // other name is a programming error).
  const regex_engine::Engine& re(std::string_view name) const;

  // The first match of the named pattern `name` anywhere in `text`, as byte offsets into `text`.
  std::optional<std::pair<size_t, size_t>> search(std::string_view name, std::string_view text) const;

  // The arbitration priority of an entity (higher wins). The key is built from "source": "RULES" gives
  // "RULES_" + the `sub_label` (or the label when it is absent or empty), "GAZETTEER" gives
  // "GAZETTEER_" + the label, "MERGED_TYPE_LOC" gives "MERGED_TYPE_LOC_ETAB", "AHOCORASICK_PRENOM"
  // itself, anything else (no source included) "NER_" + the label. The pack's number for the key,
  // else a built-in default by source and label: RULES 4.0 (NIR, DATE, TIME, EMAIL, PHONE), 3.5
  // (ETAB), 3.0 (others); GAZETTEER 5.0; ENHANCED 4.5; otherwise 2.0 for PER, 1.0 for the rest.
  double priority(const Entity& entity) const;

  // One resolution run over the three detectors' candidates (character offsets into `text`, taken
  // over), in the order the pipeline hands them: model, rules, gazetteer. `gazetteer` gives the city
  // test and the départements; `store` the word lists of the temporary store used to compose full
  // addresses. Never fails.
  Resolution resolve_aliased(std::vector<Entity> ner, std::vector<Entity> rules,
                             std::vector<Entity> gazetteer_found, std::string_view text,
                             const gazetteer::Gazetteer& gazetteer, const pack::StoreResources& store) const;
  // The same over a view of the normalised text the caller already holds.
  Resolution resolve_aliased(std::vector<Entity> ner, std::vector<Entity> rules,
                             std::vector<Entity> gazetteer_found, const Text& text,
                             const gazetteer::Gazetteer& gazetteer, const pack::StoreResources& store) const;

  // Auxiliary passes over one candidate list (taken over), in list order.
  //
  // A LOC or LOC_CITY whose 60 preceding characters (lower-cased, cut after their first
  // `sentence_break`) end in an `address_context`, with no comma among its 5 preceding characters,
  // becomes ADDR_STREET (label and `sub_label`), "source" "CONTEXT_ADDR", "address_context_detected"
  // true. Offsets and text stay.
  std::vector<Entity> detect_address_context(std::vector<Entity> candidates, const Text& text) const;
  // A LOC or LOC_CITY whose 10 preceding characters match `eanm_savs_before` becomes ETAB_EANM (label
  // and `sub_label`), "source" "RECLASSIF_LOC_ETAB".
  std::vector<Entity> reclassify_loc_to_etab(std::vector<Entity> candidates, const Text& text) const;
  // Cuts the surface artefacts (leading dots and spaces, trailing verbs, contact words and orphan
  // linking words) off each candidate's text and drops: places whose cleaned text names a service,
  // street findings that are only a known city, and anything left with fewer than 3 characters. A
  // shortened candidate's offsets move by exactly the characters cut at each end, so that its text is
  // still the slice of the resolved text between them.
  std::vector<Entity> clean_surface_artifacts(std::vector<Entity> candidates,
                                              const gazetteer::Gazetteer& gazetteer) const;
  // Joins neighbouring ORG (or LOC) candidates separated by a short gap into one; returns the list in
  // order of start.
  std::vector<Entity> merge_adjacent_same_type(std::vector<Entity> candidates, const Text& text) const;

  const gazetteer::StringMap<double>& priorities() const { return priorities_; }
  const gazetteer::StringSet& simple_measures() const { return simple_measures_; }
  const std::vector<regex_engine::Engine>& generic_establishments() const { return generic_establishments_; }
  const std::vector<regex_engine::Engine>& designation_patterns() const { return designation_patterns_; }
  const std::vector<ReclassifyRuleC>& reclassify() const { return reclassify_; }
  const gazetteer::StringSet& exclusions() const { return exclusions_; }
  const std::vector<regex_engine::Engine>& service_name() const { return service_name_; }
  const std::vector<regex_engine::Engine>& narrative_break() const { return narrative_break_; }
  const std::vector<regex_engine::Engine>& poi_prefixes() const { return poi_prefixes_; }
  const gazetteer::StringSet& reclassify_cities() const { return reclassify_cities_; }

 private:
  Resolver() = default;

  gazetteer::StringMap<regex_engine::Engine> patterns_;
  gazetteer::StringMap<double> priorities_;
  gazetteer::StringSet simple_measures_;
  std::vector<regex_engine::Engine> generic_establishments_;
  std::vector<regex_engine::Engine> designation_patterns_;
  std::vector<ReclassifyRuleC> reclassify_;
  gazetteer::StringSet exclusions_;
  std::vector<regex_engine::Engine> service_name_;
  std::vector<regex_engine::Engine> narrative_break_;
  std::vector<regex_engine::Engine> poi_prefixes_;
  gazetteer::StringSet reclassify_cities_;
  // Whether the four surface-artefact patterns are the ones `clean_surface_artifacts` knows, each
  // of whose matches holds one of a few bytes: a candidate without them is left as the patterns
  // would leave it, without running them.
  bool known_surface_patterns_ = false;
};

}  // namespace merovan_core::resolver

namespace merovan_core {
using resolver::Resolver;
}  // namespace merovan_core
