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

#include "merovan_core/address.hpp"
#include "merovan_core/json_reader.hpp"
#include "test_pack.hpp"

namespace merovan_core::address::testing {

using nlohmann::ordered_json;

// The pack section as the loader reads it.
inline pack::AddressResources read_section(const ordered_json& section) {
  auto r = json::read_document<pack::AddressResources>(section.dump());
  EXPECT_TRUE(r) << r.error().message();
  return r ? std::move(*r) : pack::AddressResources{};
}

// The minimal section with the given named patterns set.
inline ordered_json section_with(std::initializer_list<std::pair<const char*, std::string_view>> code) {
  ordered_json section = merovan_core::testing::minimal_address();
  for (const auto& [name, pattern] : code) section["code"][name] = std::string(pattern);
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

// Every entity a position names has the text of its slice.
inline void expect_texts_are_slices(const Entities& es, std::string_view text) {
  const Text view(text);
  for (size_t p = 0; p < es.positions.size(); ++p) {
    const Entity& e = es.at(p);
    EXPECT_EQ(e.text, view.slice(e.start, e.end))
        << "position " << p << " (" << e.label << " [" << e.start << ", " << e.end << "))";
  }
}

// The entities of the positions, in order, as (text, label) pairs.
inline std::vector<std::pair<std::string, std::string>> texts_and_labels(const Entities& es) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t p = 0; p < es.positions.size(); ++p) out.emplace_back(es.at(p).text, es.at(p).label);
  return out;
}

}  // namespace merovan_core::address::testing
