// Construction of the rule detector and the small services every detection stage uses.
#include "merovan_core/rules.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "merovan_core/rules_prefix.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::rules {

// Compiles only the variant's `exact` form. A compile error is returned as a `RulesError` carrying
// the engine's message, so `Rules::create` can pass it on unchanged.
std::expected<Pattern, RulesError> Pattern::create(const pack::RuleVariant& variant) {
  auto engine = regex_engine::compile_engine(variant.exact);
  if (!engine) return std::unexpected(RulesError{engine.error().message()});
  return Pattern{std::move(*engine)};
}

// The offsets are stored as given. During a detection call they are character indices, which
// `Rules::detect` turns into byte offsets at the end. Each rule finding gets the source `kRules`
// and a score of 1.0.
Entity entity(size_t start, size_t end, std::string text, std::string_view label, std::string_view category) {
  Entity e;
  e.text = std::move(text);
  e.label = std::string(label);
  e.sub_label = std::string(category);
  e.set(entity::key::kSource, std::string(entity::source::kRules));
  e.set_json(entity::key::kScore, 1.0);
  e.start = start;
  e.end = end;
  return e;
}

// Works in a fixed order: section patterns, required named patterns, start-position tables, then
// structured formats. The tables are built by walking the sections again in the same order, so
// both walks must visit the same variants for `index` to designate the right entry of `patterns_`.
// The first pattern that fails to compile ends construction with its error.
std::expected<Rules, RulesError> Rules::create(const pack::RulesResources& resources) {
  Rules rules;
  for (const auto& section : resources.sections) {
    std::vector<RuleCategoryC> categories;
    categories.reserve(section.categories.size());
    for (const auto& category : section.categories) {
      RuleCategoryC compiled{category.category, {}};
      compiled.pattern_indices.reserve(category.patterns.size());
      for (const auto& variant : category.patterns) {
        auto pattern = Pattern::create(variant);
        if (!pattern) return std::unexpected(std::move(pattern.error()));
        // The size before the push is the position the pattern is about to take.
        compiled.pattern_indices.push_back(rules.patterns_.size());
        rules.patterns_.push_back(std::move(*pattern));
      }
      categories.push_back(std::move(compiled));
    }
    rules.sections_.insert_or_assign(section.section, std::move(categories));
  }

  // A missing name fails here, which is what lets `code` look names up without checking.
  for (const auto name : kRequiredNames) {
    const auto found = resources.code.find(std::string(name));
    if (found == resources.code.end()) {
      return std::unexpected(RulesError{fmt::format("motif {} absent du pack", name)});
    }
    auto pattern = Pattern::create(found->second);
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    rules.code_.insert_or_assign(std::string(name), std::move(*pattern));
  }

  // The required prefixes of the section patterns that the backtracking engine holds, in one
  // automaton for `match_starts`; prefixes too many for the automaton's numbering are not used.
  std::vector<std::string> prefixes;
  rules.prefixed_.assign(rules.patterns_.size(), false);
  size_t index = 0;
  for (const auto& section : resources.sections) {
    for (const auto& category : section.categories) {
      for (const auto& variant : category.patterns) {
        // The linear engine reads the text once whatever: it gains nothing from them.
        if (rules.patterns_[index].engine.is_linear()) {
          // Neutral entries keep these tables aligned with `patterns_`; skipping them would shift
          // the data of every later pattern.
          rules.start_classes_.push_back(prefix::StartClass::kNone);
          rules.run_anchors_.emplace_back();
          rules.literal_leads_.emplace_back();
          rules.lead_classes_.emplace_back();
          ++index;
          continue;
        }
        // `prefix_pattern_` grows in step with `prefixes`, so an automaton match number leads back
        // to its pattern. If pattern 4 has two prefixes, two successive entries hold 4.
        for (std::string& p : prefix::required_prefixes(variant.exact)) {
          prefixes.push_back(std::move(p));
          rules.prefix_pattern_.push_back(static_cast<uint32_t>(index));
          rules.prefixed_[index] = true;
        }
        rules.start_classes_.push_back(prefix::start_class(variant.exact));
        // A run anchor is looked for only when neither a prefix nor a start class is known.
        rules.run_anchors_.push_back(rules.prefixed_[index] ||
                                             rules.start_classes_.back() != prefix::StartClass::kNone
                                         ? std::nullopt
                                         : prefix::run_anchor(variant.exact));
        rules.literal_leads_.emplace_back();
        rules.lead_classes_.emplace_back();
        if (rules.prefixed_[index] || rules.start_classes_.back() != prefix::StartClass::kNone ||
            rules.run_anchors_.back()) {
          ++index;
          continue;
        }
        // Otherwise a literal met past a lead, found in the same pass as the prefixes, or else the
        // classes of the first characters.
        if (auto anchor = prefix::literal_anchor(variant.exact)) {
          // These literals share the numbering of the prefixes, but `prefixed_` stays false: their
          // occurrences lie past the lead and must still be converted into match starts.
          for (std::string& l : anchor->literals) {
            prefixes.push_back(std::move(l));
            rules.prefix_pattern_.push_back(static_cast<uint32_t>(index));
          }
          rules.literal_leads_.back() = anchor->lead;
        } else {
          rules.lead_classes_.back() = prefix::lead_classes(variant.exact);
        }
        ++index;
      }
    }
  }
  if (auto matcher = aho_corasick::Matcher::build(prefixes)) {
    rules.prefixes_ = std::move(*matcher);
  } else {
    // With both tables cleared, `match_starts` falls back to a pattern's start class if it has
    // one, and otherwise leaves it to be tried everywhere.
    rules.prefixed_.assign(rules.patterns_.size(), false);
    rules.literal_leads_.assign(rules.patterns_.size(), std::nullopt);
  }

  rules.id_structured_formats_.reserve(resources.id_structured_formats.size());
  for (const auto& variant : resources.id_structured_formats) {
    auto pattern = Pattern::create(variant);
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    rules.id_structured_formats_.push_back(std::move(*pattern));
  }
  return rules;
}

// A null entry means the pattern is tried over the whole text, whereas an empty list means it can
// start nowhere. The passes run from prefixes and literals to start classes, run anchors and lead
// classes, each leaving alone the entries already filled.
Rules::Starts Rules::match_starts(std::string_view text) const {
  Starts starts(patterns_.size());
  // Positions take four bytes: a longer text has every pattern tried everywhere.
  if (text.size() > prefix::kMaxText) return starts;
  if (prefixes_) {
    std::vector<prefix::Positions> found(patterns_.size());
    // Positions found in the folded copy are used as offsets into `text`, so folding has to
    // preserve byte positions.
    prefixes_->for_each_overlapping(prefix::fold_ascii(text), [&](const aho_corasick::Match& m) {
      found[prefix_pattern_[m.pattern]].push_back(static_cast<uint32_t>(m.start));
    });
    for (size_t i = 0; i < patterns_.size(); ++i) {
      if (!prefixed_[i] && !literal_leads_[i]) continue;
      // Occurrences come by end: those of prefixes of different lengths interleave.
      std::sort(found[i].begin(), found[i].end());
      // In "abcd", the prefix "bc" ends before "abcd" does, giving starts 1 then 0, sorted to 0,
      // 1. Prefixes "ab" and "abc" would both give 0, kept once.
      found[i].erase(std::unique(found[i].begin(), found[i].end()), found[i].end());
      starts[i] = std::make_shared<const prefix::Positions>(
          prefixed_[i] ? std::move(found[i]) : prefix::literal_starts(text, *literal_leads_[i], found[i]));
    }
  }
  // Patterns of the same class share one list, computed on first need. The class value is the
  // index, so any class other than `kNone` must be below 2.
  std::shared_ptr<const prefix::Positions> by_class[2];
  for (size_t i = 0; i < patterns_.size(); ++i) {
    const prefix::StartClass c = start_classes_[i];
    if (starts[i] || c == prefix::StartClass::kNone) continue;
    auto& shared = by_class[static_cast<size_t>(c)];
    if (!shared) shared = std::make_shared<const prefix::Positions>(prefix::class_starts(text, c));
    starts[i] = shared;
  }
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (starts[i] || !run_anchors_[i]) continue;
    starts[i] = std::make_shared<const prefix::Positions>(prefix::anchor_starts(text, *run_anchors_[i]));
  }
  // `by_lead[k]` is the pattern whose classes are `leads[k]`, and `lead_found` is read back in
  // that same order.
  std::vector<size_t> by_lead;
  std::vector<const std::vector<prefix::ByteClass>*> leads;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (starts[i] || lead_classes_[i].empty()) continue;
    by_lead.push_back(i);
    leads.push_back(&lead_classes_[i]);
  }
  auto lead_found = prefix::lead_starts(text, leads);
  for (size_t k = 0; k < by_lead.size(); ++k) {
    starts[by_lead[k]] = std::make_shared<const prefix::Positions>(std::move(lead_found[k]));
  }
  return starts;
}

const Pattern& Rules::code(std::string_view name) const {
  // Only the 15 required names are asked for, and construction has compiled each of them.
  return code_.find(name)->second;
}

// Returns null for an absent section, which callers treat as having no patterns. The list belongs
// to the `Rules` object.
const std::vector<RuleCategoryC>* Rules::section(std::string_view name) const {
  const auto found = sections_.find(name);
  return found == sections_.end() ? nullptr : &found->second;
}

// After both replacements, "+33612345678" leaves nine characters past "+33" and is accepted, as is
// the ten-character "0612345678". "+330612345678" leaves ten and is refused, as is a number with
// any other beginning.
bool Rules::valid_phone(std::string_view value) const {
  const std::string without_zero = regex_engine::replace_all(code(kPhoneParenZero).engine, value);
  const std::string digits = regex_engine::replace_all(code(kPhoneSeparators).engine, without_zero);
  const std::string_view d = digits;
  if (d.size() >= 3 && d.starts_with("+33")) return merovan_unicode::char_count(d.substr(3)) == 9;
  if (d.starts_with('0')) return merovan_unicode::char_count(d) == 10;
  return false;
}

}  // namespace merovan_core::rules
