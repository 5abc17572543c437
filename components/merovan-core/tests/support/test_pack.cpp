/*
 * Assembles a pack document as JSON in memory and writes test files to a temporary directory. The
 * section builders give every named pattern a text that matches nothing, and the setters then
 * replace single entries in the caller's document. Rules and resolver patterns are objects made by
 * `rule_variant`, while address patterns are plain strings, so each section needs its own setter.
 * Paths returned by `ScratchDir` are good only while that object lives, since its destructor
 * deletes the directory.
 */
#include "test_pack.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <system_error>

#include "gazetteer_fixtures.hpp"
#include "merovan_core/resolver.hpp"

namespace merovan_core::testing {

nlohmann::ordered_json minimal_pack() {
  using nlohmann::ordered_json;
  ordered_json doc = ordered_json::object();
  doc["format_version"] = 8;
  // The JSON library makes an object of a braced list only when every element is a pair starting
  // with a string; {"explique", "indique"} holds bare strings, so it stays an array.
  doc["store"] = {{"stopwords", {"le", "la", "madame"}}, {"narrative_verbs", {"explique", "indique"}}};
  doc["gazetteer"] = minimal_gazetteer_section();
  doc["rules"] = minimal_rules();
  doc["resolver"] = minimal_resolver();
  doc["address"] = minimal_address();
  return doc;
}

nlohmann::ordered_json minimal_address() {
  using nlohmann::ordered_json;
  ordered_json code = ordered_json::object();
  for (const char* name :
       {"contact_paren",     "contact_sep",    "a3_paren_cp",    "a2_left_number",  "a2_right_cp_city",
        "c2_sentence_break", "postcode",       "p0_de_suffix",   "a05_number_left", "sentence_end",
        "a_number_before",   "b_number_first", "d_token",        "digit",           "e_cp4_end",
        "e_parasite",        "f_range",        "p0_prefix_word", "p0_prefix_end",   "a_address_context",
        "a_number_street",   "e_city_comma"}) {
    code[name] = kNeverMatches;
  }
  return {{"street_prefixes", ordered_json::array()}, {"prefix_word", ordered_json::array()},
          {"street_titles", ordered_json::array()},   {"geo_preps", ordered_json::array()},
          {"narrative_verbs", ordered_json::array()}, {"code", code}};
}

void set_address_code(nlohmann::ordered_json& pack, std::string_view name, std::string_view pattern) {
  // operator[] creates a missing key, so a misspelt name adds an entry and leaves the intended
  // pattern at `kNeverMatches`.
  pack["address"]["code"][std::string(name)] = std::string(pattern);
}

nlohmann::ordered_json rule_variant(std::string_view exact) {
  return {{"python", std::string(exact)}, {"ignorecase", false}, {"exact", std::string(exact)}};
}

nlohmann::ordered_json minimal_rules() {
  using nlohmann::ordered_json;
  ordered_json code = ordered_json::object();
  for (const char* name :
       {"loc_extension", "phone_candidate", "phone_paren_zero", "phone_separators", "service_social_split",
        "id_cleanup", "id_dossier_anchor", "id_special_anchor", "id_siret", "id_finess", "id_phone_like",
        "id_postal_code", "id_short_alnum", "age_number", "age_address"}) {
    code[name] = rule_variant(kNeverMatches);
  }
  return {
      {"sections", ordered_json::array()}, {"code", code}, {"id_structured_formats", ordered_json::array()}};
}

void set_rule_code(nlohmann::ordered_json& pack, std::string_view name, std::string_view exact) {
  pack["rules"]["code"][std::string(name)] = rule_variant(exact);
}

void add_rule_category(nlohmann::ordered_json& pack, std::string_view section, std::string_view category,
                       std::initializer_list<std::string_view> patterns) {
  auto& sections = pack["rules"]["sections"];
  nlohmann::ordered_json* target = nullptr;
  for (auto& s : sections) {
    // The loop runs on after a match, so a later section of the same name wins.
    if (s["section"] == section) target = &s;
  }
  if (target == nullptr) {
    sections.push_back({{"section", std::string(section)}, {"categories", nlohmann::ordered_json::array()}});
    // The pointer is taken after the push_back, because growing the array can move its elements.
    target = &sections.back();
  }
  nlohmann::ordered_json variants = nlohmann::ordered_json::array();
  for (const auto p : patterns) variants.push_back(rule_variant(p));
  (*target)["categories"].push_back({{"category", std::string(category)}, {"patterns", variants}});
}

nlohmann::ordered_json minimal_resolver() {
  using nlohmann::ordered_json;
  ordered_json code = ordered_json::object();
  // The names come from the resolver's own list, so a name added there gets its entry here without
  // an edit.
  for (const auto name : resolver::kNamedPatterns) code[std::string(name)] = rule_variant(kNeverMatches);
  // Each member below receives its own copy of this array, so a test can fill one and leave the
  // others empty.
  const auto none = ordered_json::array();
  return {{"priorities", ordered_json::object()},
          {"simple_measures", none},
          {"generic_establishments", none},
          {"designation_patterns", none},
          {"reclassify", none},
          {"exclusions", none},
          {"code", code},
          {"service_name", none},
          {"narrative_break", none},
          {"poi_prefixes", none},
          {"reclassify_cities", none}};
}

void set_resolver_code(nlohmann::ordered_json& pack, std::string_view name, std::string_view exact) {
  pack["resolver"]["code"][std::string(name)] = rule_variant(exact);
}

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "merovan-test-XXXXXX").string();
  // mkdtemp creates the directory and overwrites the six X characters in place, which is why
  // `tmpl` is a mutable string and is read again afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << tmpl;
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports a filesystem error without throwing; an exception leaving a
  // destructor would end the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::write(std::string_view name, std::string_view content) const {
  // `name` must be relative, since joining an absolute path discards `path_`.
  const auto file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) ADD_FAILURE() << "could not write " << file;
  // The stream closes as it goes out of scope, so its buffered bytes are flushed before the caller
  // opens the file.
  return file;
}

std::filesystem::path ScratchDir::write_pack(const nlohmann::ordered_json& doc, std::string_view name) const {
  return write(name, doc.dump(2));
}

}  // namespace merovan_core::testing
