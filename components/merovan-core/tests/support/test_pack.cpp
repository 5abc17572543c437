#include "test_pack.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <system_error>

#include "gazetteer_fixtures.hpp"

namespace merovan_core::testing {

nlohmann::ordered_json minimal_pack() {
  using nlohmann::ordered_json;
  ordered_json doc = ordered_json::object();
  doc["format_version"] = 8;
  doc["store"] = {{"stopwords", {"le", "la", "madame"}}, {"narrative_verbs", {"explique", "indique"}}};
  doc["gazetteer"] = minimal_gazetteer_section();
  doc["rules"] = ordered_json::object();
  doc["resolver"] = ordered_json::object();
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
  pack["address"]["code"][std::string(name)] = std::string(pattern);
}

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "merovan-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << tmpl;
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::write(std::string_view name, std::string_view content) const {
  const auto file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) ADD_FAILURE() << "could not write " << file;
  return file;
}

std::filesystem::path ScratchDir::write_pack(const nlohmann::ordered_json& doc, std::string_view name) const {
  return write(name, doc.dump(2));
}

}  // namespace merovan_core::testing
