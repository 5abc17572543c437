// Shared helpers of the tests of the later resolution stages: a small section whose patterns are the
// kind the shipped pack holds, candidates placed on a text, and one stage run on its own.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entity_fixtures.hpp"
#include "gazetteer_fixtures.hpp"
#include "merovan_core/resolver.hpp"
#include "merovan_core/store_resources.hpp"
#include "resolver_harness.hpp"
#include "resolver_internal.hpp"
#include "test_pack.hpp"

namespace merovan_core::resolver::testing {

using nlohmann::ordered_json;

// The minimal section with the named patterns and lists the later stages read, written the way the
// shipped pack writes them (shorter word lists).
inline ordered_json stage_section() {
  ordered_json s = merovan_core::testing::minimal_resolver();
  const auto set = [&](std::string_view name, std::string_view pattern) {
    s["code"][std::string(name)] = merovan_core::testing::rule_variant(pattern);
  };
  set("strong_punct", R"([.;:!?()\[\]"]|—|–)");
  set("prep_a", R"((?:^|\s)(?:à|au|aux)(?:\s|$))");
  set("prep_situe", "situé|située|implanté|implantée");
  set("prep_de", "^(?:de|du|des|d'|de la|de l')$");
  set("prep_a_or_situe", R"((?:^|\s)(?:à|au|aux)(?:\s|$)|situé|située)");
  set("par", "(?i) (?:représentée?s? par|présidée?s? par|dirigée?s? par)[ ]");
  set("name_pattern",
      R"((?:(?:M\.|Mme|Madame|Monsieur) )?\p{Lu}[\p{Ll}'-]+(?: (?:de |du |d')?\p{Lu}[\p{L}'-]+)+)");
  set("enum_pattern",
      R"((\p{Lu}[\p{Ll}'-]+) (\p{Lu}[\p{L}'-]+) (?:et|ou|,) (\p{Lu}[\p{Ll}'-]+) (\p{Lu}[\p{L}'-]+))");
  set("street_prefix_before",
      R"((?i)(?:\d{1,4}(?: ?(?:bis|ter))?,? )?(?:avenue|chemin|place|route|rue|bd)(?: (?:de la|de l'|du|des|de|d'))? ?$)");
  set("mission_locale", "missions? locales?");
  set("csapa", R"(\bcsapa\b)");
  set("unapei", R"((?i)\b(?:unapei|adapei|apei)\b|papillons blancs)");
  set("social_security_orgs", R"(\b(?:CAF|CPAM|MSA|URSSAF|CARSAT|CNAV)\b)");
  for (const char* sigle : {"CAF", "CPAM", "MSA", "URSSAF", "CARSAT", "CNAV"}) {
    set(std::string("sigle_") + sigle, std::string(R"(\b)") + sigle + R"(\b)");
  }
  set("temporal_tail",
      R"((?i)(?:^|[^\p{L}])(?:depuis|jusqu'|hier|lundi|mardi)(?:$|[^\p{L}])|\b(?:en|le|du|au) \d)");
  set("date_prefix", "(?i)^(?:depuis le |à partir du |le |du |au |l')");
  set("date_has_month",
      "(?i)janvier|février|mars|avril|mai|juin|juillet|août|septembre|octobre|novembre|décembre");
  set("date_has_year", R"(\b(?:19|20)\d{2}\b|\d{1,2}[/.-]\d{1,2}[/.-]\d{2}\b)");
  set("date_year_after", R"(^,? ?(?:19|20)\d{2}\b)");
  set("postcode", R"(\b(?:0[1-9]|[1-8]\d|9[0-8])\d{3}\b)");
  set("addr_boundary_markers",
      R"((?i)(?:^|\s)(?:et|ou|puis|chez|avec|pour|depuis|qui|que)(?:\s|$)|[.;!?()])");
  set("contact_segment", R"((?i)t[ée]l|portable|courriel|e-?mail|@|\d{2}[ .]\d{2}[ .]\d{2})");
  set("loc_extension_word", R"(^(?:\d{5}|\p{Lu}))");
  set("digit", R"(\d)");
  s["narrative_break"] = {R"((?i) (?:depuis|afin|car|mais|qui|que|est|sont)(?:$|[^\p{L}]))",
                          R"((?i) (?:le|du|au) \d{1,2}(?:er)?(?:$|[^\p{N}]))"};
  s["poi_prefixes"] = {R"((?i)^(?:gare(?: sncf)?|mairie|quartier|place) (?:de la |de l'|du |des |de |d')?)"};
  return s;
}

inline pack::StoreResources store_words() {
  return {{"le", "la", "madame"}, {"explique", "indique", "habite"}};
}

// A candidate over the `nth` occurrence of `value` in `text` (character offsets), with that label,
// `sub_label` and "source" (none when empty) and, when given, a "score".
inline Entity cand(std::string_view text, std::string_view value, std::string label,
                   std::optional<std::string> sub_label = std::nullopt, std::string_view source = "NER",
                   std::optional<double> score = std::nullopt, size_t nth = 0) {
  Entity e = merovan_core::testing::entity_at_chars(text, value, std::move(label), nth);
  e.sub_label = std::move(sub_label);
  e.attrs = {};
  if (!source.empty()) e.set(entity::key::kSource, source);
  if (score) e.set_json(entity::key::kScore, *score);
  return e;
}

// Runs one stage over `candidates` as the combined list of a run on `text`.
struct StageRunner {
  Resolver resolver = make_resolver(stage_section());
  gazetteer::Gazetteer gazetteer = merovan_core::testing::make_gazetteer();
  pack::StoreResources store = store_words();

  std::vector<Entity> run(void (*stage)(Run&), std::string_view text, std::vector<Entity> candidates) const {
    const Text view(text);
    Run r{resolver, view, gazetteer, store, {}, {}, {}, std::move(candidates)};
    stage(r);
    return std::move(r.candidates);
  }
};

// A runner over `stage_section()`, built once.
inline const StageRunner& runner() {
  static const StageRunner r;
  return r;
}

// A runner whose resolver is built from `section`.
inline StageRunner runner_for(const ordered_json& section) {
  StageRunner r;
  r.resolver = make_resolver(section);
  return r;
}

// (text, label) of each entity, in order.
inline std::vector<std::pair<std::string, std::string>> texts_and_labels(const std::vector<Entity>& list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Entity& e : list) out.emplace_back(e.text, e.label);
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace merovan_core::resolver::testing
