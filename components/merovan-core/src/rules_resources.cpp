#include "merovan_core/rules_resources.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "merovan_core/store.hpp"

namespace merovan_core::pack {

namespace {

// A category name with the position of its closing quote.
struct PositionedName {
  std::string text;
  json::Position at;
};

json::Result<PositionedName> read_positioned_name(json::Reader& in) {
  auto text = in.read_string("a string");
  if (!text) return std::unexpected(text.error());
  return PositionedName{std::move(*text), in.position()};
}

struct CategoryRecord {
  PositionedName category;
  std::vector<RuleVariant> patterns;
};

}  // namespace

bool is_detected_rule_section(std::string_view section) {
  return std::find(kDetectedRuleSections.begin(), kDetectedRuleSections.end(), section) !=
         kDetectedRuleSections.end();
}

json::Result<RuleCategory> read_json(json::Reader& in, json::Tag<RuleCategory>) {
  auto record = json::read_record<CategoryRecord>(
      in, "RuleCategory", json::field("category", &CategoryRecord::category, &read_positioned_name),
      json::field("patterns", &CategoryRecord::patterns));
  if (!record) return std::unexpected(record.error());
  return RuleCategory{std::move(record->category.text), std::move(record->patterns), record->category.at};
}

json::Result<RuleSection> read_json(json::Reader& in, json::Tag<RuleSection>) {
  auto section =
      json::read_record<RuleSection>(in, "RuleSection", json::field("section", &RuleSection::section),
                                     json::field("categories", &RuleSection::categories));
  if (!section) return section;
  // Checked once the whole record is read: in the object form the section's name may come after its
  // categories.
  if (is_detected_rule_section(section->section)) {
    for (const auto& category : section->categories) {
      if (!store::valid_placeholder_label(category.category)) {
        return std::unexpected(json::Reader::error_at(
            category.category_position,
            fmt::format("catégorie {} de la section {} : ce nom ne peut pas servir de libellé de "
                        "placeholder (une majuscule A-Z, puis des majuscules, des chiffres ou « _ »)",
                        store::quoted_text(category.category), section->section)));
      }
    }
  }
  return section;
}

json::Result<RulesResources> read_json(json::Reader& in, json::Tag<RulesResources>) {
  return json::read_record<RulesResources>(
      in, "RulesResources", json::field("sections", &RulesResources::sections),
      json::field("code", &RulesResources::code),
      json::field("id_structured_formats", &RulesResources::id_structured_formats));
}

}  // namespace merovan_core::pack
