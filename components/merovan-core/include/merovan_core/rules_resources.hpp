// The pack's "rules" section: the pattern rules of the rule detector, as the file gives them.
//
// Pattern texts are kept exactly as written (nothing is folded, trimmed or compiled here); the rule
// detector (rules.hpp) compiles them. Every record reads from a JSON object (keys in any order,
// unknown keys skipped) or from a JSON array of its values in declaration order.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/rule_variant.hpp"
#include "merovan_json/json_reader.hpp"

namespace merovan_core::pack {

// The sections the rule detector consults, in the order it runs them. A section of any other name is
// compiled and never searched.
inline constexpr std::array<std::string_view, 12> kDetectedRuleSections = {
    "org_regex",     "etab_categories", "addr_regex", "date_regex",  "phone_regex",        "nir_regex",
    "caf_num_regex", "time_regex",      "age_regex",  "email_regex", "per_initiale_regex", "id_dossier_regex",
};

// Whether the detector consults a section of that name.
bool is_detected_rule_section(std::string_view section);

// One category of a section: its name (the `sub_label` of every finding it produces) and its
// patterns, in file order.
struct RuleCategory {
  std::string category;
  std::vector<RuleVariant> patterns;
  // Where the category's name stands in the file (its closing quote), for the reader's messages.
  merovan_json::Position category_position;
};

struct RuleSection {
  std::string section;
  std::vector<RuleCategory> categories;
};

struct RulesResources {
  std::vector<RuleSection> sections;               // in file order
  NamedPatterns code;                              // named patterns; the detector requires 15 names
  std::vector<RuleVariant> id_structured_formats;  // formats of structured case identifiers
};

// Record readers ("struct RulesResources with 3 elements", "struct RuleSection with 2 elements",
// "struct RuleCategory with 2 elements" for a short array form).
//
// The name of every category of a consulted section becomes the `sub_label`, and so possibly the
// placeholder label, of its findings: a name the placeholder grammar refuses (a capital A-Z, then
// capitals, digits or underscores) fails the section with an error that names the category and its
// section, positioned on the name.
merovan_json::Result<RulesResources> read_json(merovan_json::Reader& in, merovan_json::Tag<RulesResources>);
merovan_json::Result<RuleSection> read_json(merovan_json::Reader& in, merovan_json::Tag<RuleSection>);
merovan_json::Result<RuleCategory> read_json(merovan_json::Reader& in, merovan_json::Tag<RuleCategory>);

}  // namespace merovan_core::pack
