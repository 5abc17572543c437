/*
 * Turns the pack's pattern texts, word lists and priorities into a ready Resolver, and holds the
 * small lookups its stages share. `create` compiles every pattern up front, and the first one
 * missing or refused ends the construction with an error, so no half-filled resolver gets out.
 * From then on the stages reach a pattern by name: `search` and `matches` both go through `re`.
 * `priority` ranks a finding from its source and label, first by the pack's table and then by
 * built-in defaults.
 */
#include "merovan_core/resolver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "resolver_internal.hpp"

namespace merovan_core::resolver {

namespace rx = regex_engine;

Entity new_entity(std::string text, size_t start, size_t end, std::string_view label,
                  std::string_view sub_label, double score, std::string_view source) {
  Entity e;
  e.text = std::move(text);
  e.label = std::string(label);
  e.sub_label = std::string(sub_label);
  e.start = start;
  e.end = end;
  e.set(entity::key::kSource, source);
  // A score that is NaN or infinite has no JSON number form, so a default-constructed value takes
  // its place.
  e.set_json(entity::key::kScore, std::isfinite(score) ? entity::AttrValue(score) : entity::AttrValue());
  return e;
}

// All or nothing: the first pattern that fails gives its message and the engines already compiled
// are dropped. Engines keep the order of `patterns`, and an empty list gives an empty vector.
std::expected<std::vector<rx::Engine>, std::string> compile_all(const std::vector<std::string>& patterns) {
  std::vector<rx::Engine> out;
  out.reserve(patterns.size());
  for (const auto& p : patterns) {
    auto engine = rx::compile_engine(p);
    if (!engine) return std::unexpected(engine.error().message());
    out.push_back(std::move(*engine));
  }
  return out;
}

namespace {

// Duplicate words collapse and their order is lost, which is enough for membership tests.
gazetteer::StringSet to_set(const std::vector<std::string>& words) { return {words.begin(), words.end()}; }

}  // namespace

std::expected<Resolver, ResolverError> Resolver::create(const pack::ResolverResources& resources) {
  Resolver r;
  // Checking every required name here turns an incomplete pack into a load error; without it the
  // gap would show only as an abort in `re` during a run.
  for (const auto name : kNamedPatterns) {
    const auto it = resources.code.find(std::string(name));
    if (it == resources.code.end()) {
      return std::unexpected(ResolverError{fmt::format("motif {} absent du pack", name)});
    }
    auto engine = rx::compile_engine(it->second.exact);
    if (!engine) return std::unexpected(ResolverError{engine.error().message()});
    r.patterns_.emplace(std::string(name), std::move(*engine));
  }
  r.priorities_.insert(resources.priorities.begin(), resources.priorities.end());
  r.simple_measures_ = to_set(resources.simple_measures);

  // The member is assigned only once its whole list has compiled.
  const auto compile_into = [](const std::vector<std::string>& texts,
                               std::vector<rx::Engine>& into) -> std::expected<void, ResolverError> {
    auto compiled = compile_all(texts);
    if (!compiled) return std::unexpected(ResolverError{std::move(compiled.error())});
    into = std::move(*compiled);
    return {};
  };
  if (auto c = compile_into(resources.generic_establishments, r.generic_establishments_); !c) {
    return std::unexpected(c.error());
  }
  if (auto c = compile_into(resources.designation_patterns, r.designation_patterns_); !c) {
    return std::unexpected(c.error());
  }
  for (const auto& rule : resources.reclassify) {
    auto engine = rx::compile_engine(rule.pattern);
    if (!engine) return std::unexpected(ResolverError{engine.error().message()});
    // Rules stay in the pack's order.
    r.reclassify_.push_back(ReclassifyRuleC{rule.source_label, std::move(*engine), rule.target_category});
  }
  // `is_excluded` looks these up with the candidate's lower-cased text, while entries go in as the
  // pack writes them: one holding a capital letter can match nothing.
  r.exclusions_ = to_set(resources.exclusions);
  if (auto c = compile_into(resources.service_name, r.service_name_); !c) return std::unexpected(c.error());
  if (auto c = compile_into(resources.narrative_break, r.narrative_break_); !c)
    return std::unexpected(c.error());
  if (auto c = compile_into(resources.poi_prefixes, r.poi_prefixes_); !c) return std::unexpected(c.error());
  r.reclassify_cities_ = to_set(resources.reclassify_cities);
  // True only if the pack's surface patterns are character for character those of
  // `kSurfacePatterns`. `clean_surface_artifacts` then skips the engines for a text without any of
  // the listed bytes; one changed pattern breaks that reasoning, so the flag goes false and every
  // candidate is run through them.
  r.known_surface_patterns_ = std::all_of(kSurfacePatterns.begin(), kSurfacePatterns.end(), [&](const auto& p) {
    const auto it = resources.code.find(std::string(p.first));
    return it != resources.code.end() && it->second.exact == p.second;
  });
  return r;
}

const rx::Engine& Resolver::re(std::string_view name) const {
  const auto it = patterns_.find(name);
  // Construction guarantees the 43 names; asking for any other one is a programming error.
  if (it == patterns_.end()) std::abort();
  return it->second;
}

// The pair holds byte offsets into `text`, end exclusive. Callers working in character positions
// must convert them, as `widen_ner_places` does with `chars_before`.
std::optional<std::pair<size_t, size_t>> Resolver::search(std::string_view name,
                                                          std::string_view text) const {
  const auto span = rx::find(re(name), text);
  if (!span) return std::nullopt;
  return std::pair{span->start, span->end};
}

// The key uses the finest name available, the defaults only the label. A rule finding with
// sub-label "ORG_CAF" is looked up as "RULES_ORG_CAF"; if the pack has no such entry, its
// organisation label gives 3.0.
double Resolver::priority(const Entity& entity) const {
  // A missing or non-string "source" reads as "", which matches none of the named sources.
  const std::string_view source = entity.attr_str(entity::key::kSource);
  const std::string_view label = entity.label;
  std::string key;
  if (source == entity::source::kRules) {
    // An empty sub-label counts as none, otherwise the key would be a bare "RULES_".
    const bool sub = entity.sub_label && !entity.sub_label->empty();
    key = fmt::format("RULES_{}", sub ? std::string_view(*entity.sub_label) : label);
  } else if (source == entity::source::kGazetteer) {
    key = fmt::format("GAZETTEER_{}", label);
  } else if (source == "MERGED_TYPE_LOC") {
    key = "MERGED_TYPE_LOC_ETAB";
  } else if (source == "AHOCORASICK_PRENOM") {
    key = "AHOCORASICK_PRENOM";
  } else {
    // Any other source lands here, "ENHANCED" included, so its 4.5 below applies only when the
    // pack has no "NER_" entry for the label.
    key = fmt::format("NER_{}", label);
  }
  if (const auto it = priorities_.find(key); it != priorities_.end()) return it->second;

  if (source == entity::source::kRules) {
    if (label == entity::label::kNir || label == entity::label::kDate || label == entity::label::kTime ||
        label == entity::label::kEmail || label == entity::label::kPhone) {
      return 4.0;
    }
    return label == entity::label::kEtab ? 3.5 : 3.0;
  }
  if (source == entity::source::kGazetteer) return 5.0;
  if (source == "ENHANCED") return 4.5;
  // The merged-type and first-name sources also end here when the pack does not list their keys.
  return label == entity::label::kPer ? 2.0 : 1.0;
}

// ---------------------------------------------------------------------------------------------
// Helpers of the run's stages

std::optional<double> numeric_score(const Entity& e) {
  const auto score = e.attr(entity::key::kScore);
  // The type is checked before the read, so callers can tell "no usable score" from a real 0 and
  // choose their own fallback, such as 1.0 in `trim_rules_to_ner`.
  if (!score || !score->is_number()) return std::nullopt;
  return score->get_double();
}

// A source that is present but empty is returned as it is, not replaced by `fallback`.
std::string source_or(const Entity& e, std::string_view fallback) {
  const auto source = e.attr(entity::key::kSource);
  if (!source || !source->is_string()) return std::string(fallback);
  return std::string(source->get_string());
}

// An unknown name aborts through `re`; it does not read as "no match".
bool matches(const Resolver& resolver, std::string_view name, std::string_view text) {
  return rx::is_match(resolver.re(name), text);
}

}  // namespace merovan_core::resolver
