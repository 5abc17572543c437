/*
 * Turns the JSON of the detection rules into sections, categories and patterns, with one read_json
 * overload per level and the first error handed back to the caller. A category name in one of the
 * sections listed in kDetectedRuleSections must also pass store::valid_placeholder_label. That
 * check needs the section's name, so it runs at section level, and each category carries the
 * position of its name until then for the error to point at.
 */
#include "merovan_core/rules_resources.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "merovan_core/store.hpp"

namespace merovan_core::pack {

namespace {

// A category name with the position of its closing quote.
struct PositionedName {
  std::string text;
  merovan_json::Position at;
};

merovan_json::Result<PositionedName> read_positioned_name(merovan_json::Reader& in) {
  auto text = in.read_string("a string");
  if (!text) return std::unexpected(text.error());
  return PositionedName{std::move(*text), in.position()};
}

// Stands between the JSON and RuleCategory: the record has two fields, while RuleCategory also
// holds a position that comes from the reader and not from a field.
struct CategoryRecord {
  PositionedName category;
  std::vector<RuleVariant> patterns;
};

}  // namespace

// Compares the whole name, case included. A section for which this is false may name its
// categories freely.
bool is_detected_rule_section(std::string_view section) {
  return std::find(kDetectedRuleSections.begin(), kDetectedRuleSections.end(), section) !=
         kDetectedRuleSections.end();
}

merovan_json::Result<RuleCategory> read_json(merovan_json::Reader& in, merovan_json::Tag<RuleCategory>) {
  auto record = merovan_json::read_record<CategoryRecord>(
      in, "RuleCategory", merovan_json::field("category", &CategoryRecord::category, &read_positioned_name),
      merovan_json::field("patterns", &CategoryRecord::patterns));
  if (!record) return std::unexpected(record.error());
  return RuleCategory{std::move(record->category.text), std::move(record->patterns), record->category.at};
}

merovan_json::Result<RuleSection> read_json(merovan_json::Reader& in, merovan_json::Tag<RuleSection>) {
  auto section = merovan_json::read_record<RuleSection>(
      in, "RuleSection", merovan_json::field("section", &RuleSection::section),
      merovan_json::field("categories", &RuleSection::categories));
  if (!section) return section;
  // Checked once the whole record is read: in the object form the section's name may come after its
  // categories.
  if (is_detected_rule_section(section->section)) {
    // Stops at the first bad name: "PER_2" passes, while "per" or "2PER" fails the whole section.
    for (const auto& category : section->categories) {
      if (!store::valid_placeholder_label(category.category)) {
        return std::unexpected(merovan_json::Reader::error_at(
            category.category_position,
            fmt::format("catégorie {} de la section {} : ce nom ne peut pas servir de libellé de "
                        "placeholder (une majuscule A-Z, puis des majuscules, des chiffres ou « _ »)",
                        store::quoted_text(category.category), section->section)));
      }
    }
  }
  return section;
}

merovan_json::Result<RulesResources> read_json(merovan_json::Reader& in, merovan_json::Tag<RulesResources>) {
  return merovan_json::read_record<RulesResources>(
      in, "RulesResources", merovan_json::field("sections", &RulesResources::sections),
      merovan_json::field("code", &RulesResources::code),
      merovan_json::field("id_structured_formats", &RulesResources::id_structured_formats));
}

}  // namespace merovan_core::pack
