/*
 * Turns a JSON section into a gazetteer by dumping it to text, reading that into resources and
 * handing these to `Gazetteer::create`, with each failed step recorded against the current test.
 */
#include "gazetteer_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "merovan_json/json_reader.hpp"

namespace merovan_core::testing {
namespace {

gazetteer::Gazetteer build_or_abort(const pack::GazetteerResources& section) {
  auto g = gazetteer::Gazetteer::create(section);
  if (!g) {
    ADD_FAILURE() << "gazetteer: " << g.error().message();
    // ADD_FAILURE only records the failure and carries on, and there is no gazetteer to return, so
    // the process has to stop here.
    std::abort();
  }
  return std::move(*g);
}

}  // namespace

nlohmann::ordered_json minimal_gazetteer_section() {
  using nlohmann::ordered_json;
  ordered_json s = ordered_json::object();
  s["ahocorasick"] = ordered_json::array();
  s["regex"] = ordered_json::array();
  s["regex_boundary_folded"] = ordered_json::array();
  s["cities_candidate_pattern"] = R"((?<![\p{L}\p{N}_])[A-ZÀ-Ÿ][\p{L}']*(?:[ -][A-ZÀ-Ÿ][\p{L}']*)*)";
  s["cities_candidate_anchored"] = R"(^[A-ZÀ-Ÿ][\p{L}']*$)";
  s["cities_candidate_first"] = {"A-Z", "À-Ÿ"};
  // There is no closing $, so a match may stop inside the text: "Villeneuve sur Lot" matches whole
  // because " sur " before a capital continues the name, while "Paris la Nuit" gives "Paris".
  s["cities_candidate_dfa"] =
      R"(^(?:(?:Le|La|Les) |L')?\p{Lu}\p{L}*(?:-(?:(?:sur|sous|lès|les|le|la|en|de|du|des|aux|au|et)-)*(?:d'|l')?\p{Lu}\p{L}*|'\p{Lu}\p{L}*| (?:sur|sous|lès|en) \p{Lu}\p{L}*)*)";
  s["cities"] = ordered_json::array();
  s["cities_normalized"] = ordered_json::array();
  s["departements"] = ordered_json::array();
  return s;
}

pack::GazetteerResources read_gazetteer_section(const nlohmann::ordered_json& section) {
  auto r = merovan_json::read_document<pack::GazetteerResources>(section.dump());
  if (!r) {
    ADD_FAILURE() << "gazetteer section refused: " << r.error().message();
    return {};
  }
  return std::move(*r);
}

gazetteer::Gazetteer make_gazetteer(const GazetteerTables& tables) {
  // The tables are put in after the read, so they skip the reader and are first examined by
  // `Gazetteer::create`.
  pack::GazetteerResources section = read_gazetteer_section(minimal_gazetteer_section());
  section.cities = tables.cities;
  section.cities_normalized = tables.cities_normalized;
  section.departements = tables.departements;
  return build_or_abort(section);
}

gazetteer::Gazetteer make_gazetteer_from(const nlohmann::ordered_json& section) {
  return build_or_abort(read_gazetteer_section(section));
}

}  // namespace merovan_core::testing
