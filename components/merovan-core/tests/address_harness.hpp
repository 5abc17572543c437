// Shared helpers of the address-stage tests: building the stage from a pack section, and checking
// the invariant every output entity of the stage keeps (its text is the slice of its offsets).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "address_passes.hpp"
#include "merovan_core/address.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_json/json_reader.hpp"
#include "test_pack.hpp"

namespace merovan_core::address::testing {

using nlohmann::ordered_json;

// The pack section as the loader reads it.
inline pack::AddressResources read_section(const ordered_json& section) {
  auto r = merovan_json::read_document<pack::AddressResources>(section.dump());
  EXPECT_TRUE(r) << r.error().message();
  return r ? std::move(*r) : pack::AddressResources{};
}

// The minimal section with the given named patterns set.
inline ordered_json section_with(std::initializer_list<std::pair<const char*, std::string_view>> code) {
  ordered_json section = merovan_core::testing::minimal_address();
  for (const auto& [name, pattern] : code) section["code"][name] = std::string(pattern);
  return section;
}

// A small French section of the tests' own, shaped like the shipped pack's (street types, postcodes,
// house numbers with "bis"/"ter", CEDEX), so that each pass can be shown on readable French text
// without depending on the shipped pack's exact wording.
inline ordered_json french_section() {
  ordered_json section = merovan_core::testing::minimal_address();
  section["street_prefixes"] = {"rue",   "avenue", "av.",     "boulevard", "bd",
                                "place", "chemin", "impasse", "allée"};
  section["prefix_word"] = {R"((?i)(?:^|[^\p{L}])(?:rue|avenue|boulevard|bd|place|chemin|impasse|allée)[ ])"};
  section["street_titles"] = {"saint", "général", "docteur"};
  section["geo_preps"] = {"-", "à", "de", "cedex", "en", "sur"};
  section["narrative_verbs"] = {"est", "habite", "vit", "a"};
  const std::pair<const char*, const char*> code[] = {
      {"contact_paren", R"(\((?i:t[ée]l|port|mail)[^)]*\)?)"},
      {"contact_sep", R"([-–—] ?(?:\+33|0[1-9])[ .]?\d|(?i:t[ée]l\.? ?:)|\S+@\S+)"},
      {"a3_paren_cp", R"(^ ?\(\d{5}\))"},
      {"a2_left_number", R"((\d{1,4}(?: ?(?:bis|ter))?,? )\z)"},
      {"a2_right_cp_city", R"(^,? ?\d{5} \p{Lu}[\p{L}'-]*(?: (?i:cedex)(?: \d{1,2})?)?)"},
      {"c2_sentence_break", R"([.!?;](?:\s|$)|\n)"},
      {"postcode", R"(\b\d{5}\b)"},
      {"p0_de_suffix", R"((?:rue|avenue|place) [^\n]{0,15}(?:de la|du|des|de) ?$)"},
      {"a05_number_left", R"(\d{1,4}(?: ?(?:bis|ter)\b)?,? ?\z)"},
      {"sentence_end", R"([.!?](?:\s|$)|\n)"},
      {"a_number_before", R"(\d{1,4}(?: ?(?:bis|ter)\b)?,? ?\z)"},
      {"b_number_first",
       R"(\b\d{1,4}(?: ?(?:bis|ter)\b)?,? (?i:rue|avenue|boulevard|bd|place|chemin|impasse) (?:de la |du |des |de |d')?\p{Lu}[\p{L}'-]*(?: \p{Lu}[\p{L}'-]*)*)"},
      {"d_token", R"([\p{L}'-]+)"},
      {"digit", R"(\d)"},
      {"e_cp4_end", R"((?:^|\D)\d{4}$)"},
      {"e_parasite", R"(^(.*\b\d{5} \p{Lu}[\p{L}'-]*)[ ,]+(?:et|qui|depuis|pour|avec|chez)(?:$|[^\p{L}]))"},
      {"f_range", R"(\d{1,4} ?(?:-|à|au|et) ?$)"},
      {"p0_prefix_word", R"((?:rue|avenue|place)(?: (?:de la|du|des|de))? ?$)"},
      {"p0_prefix_end", R"((?:^|[^\p{L}])(?:rue|avenue|place)(?: (?:de la|du|des|de))? ?$)"},
      {"a_address_context", R"(domicili|demeur|habit|adresse)"},
      {"a_number_street",
       R"(\d{1,4}(?: ?(?:bis|ter)\b)?,? (?i:rue|avenue|boulevard|bd|place|chemin|impasse)(?:$|[^\p{L}]))"},
      {"e_city_comma", R"(^(.*\b\d{5} \p{Lu}[\p{L}'-]*(?: (?i:cedex)(?: \d{1,2})?)?),)"},
  };
  for (const auto& [name, pattern] : code) section["code"][name] = pattern;
  return section;
}

inline AddressPostprocessor build(const ordered_json& section) {
  auto pp = AddressPostprocessor::create(read_section(section));
  if (!pp) {
    ADD_FAILURE() << pp.error().message();
    pp = AddressPostprocessor::create(read_section(merovan_core::testing::minimal_address()));
  }
  return std::move(*pp);
}

// The stage built from the shipped pack (resources/artefacts/pack/pack.json), loaded once.
inline const AddressPostprocessor& shipped_stage() {
  static const AddressPostprocessor pp = [] {
    auto pack = pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
    if (!pack) {
      ADD_FAILURE() << pack.error().message();
      return build(merovan_core::testing::minimal_address());
    }
    auto stage = AddressPostprocessor::create(pack->address);
    if (!stage) {
      ADD_FAILURE() << stage.error().message();
      return build(merovan_core::testing::minimal_address());
    }
    return std::move(*stage);
  }();
  return pp;
}

// The stage built from the tests' own French section, built once.
inline const AddressPostprocessor& fixture_stage() {
  static const AddressPostprocessor pp = build(french_section());
  return pp;
}

// Every entity a position names has the text of its slice.
inline void expect_texts_are_slices(const Entities& es, std::string_view text) {
  const Text view(text);
  for (size_t p = 0; p < es.positions.size(); ++p) {
    const Entity& e = es.at(p);
    EXPECT_EQ(e.text, view.slice(e.start, e.end))
        << "position " << p << " (" << e.label << " [" << e.start << ", " << e.end << "))";
  }
}

// The entities of the positions, in order, as "LABEL:text".
inline std::vector<std::string> described(const Entities& es) {
  std::vector<std::string> out;
  for (size_t p = 0; p < es.positions.size(); ++p) out.push_back(es.at(p).label + ":" + es.at(p).text);
  return out;
}

using Pass = void (*)(const AddressPostprocessor&, Entities&, const Text&);

// Runs one pass over the entities (no aliases) and checks the invariant on its output.
inline Entities run_pass(Pass pass, const AddressPostprocessor& pp, std::string_view text,
                         std::vector<Entity> entities) {
  auto es = Entities::with_aliases(std::move(entities), {});
  pass(pp, es, Text(text));
  expect_texts_are_slices(es, text);
  return es;
}

// The same for the whole stage.
inline Entities run_process(const AddressPostprocessor& pp, std::string_view text,
                            std::vector<Entity> entities) {
  auto es = Entities::with_aliases(std::move(entities), {});
  pp.process(es, text);
  expect_texts_are_slices(es, text);
  return es;
}

}  // namespace merovan_core::address::testing
