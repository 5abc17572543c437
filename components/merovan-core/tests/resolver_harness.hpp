// Shared helpers of the resolver tests: a resolver built from the minimal section with chosen named
// patterns and lists, candidates placed in a text, and the invariant every candidate the resolver
// hands on keeps (its text is the slice of its offsets).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_core/resolver.hpp"
#include "merovan_json/json_reader.hpp"
#include "merovan_unicode/unicode.hpp"
#include "test_pack.hpp"

namespace merovan_core::resolver::testing {

using nlohmann::ordered_json;

// The section as the pack loader reads it.
inline pack::ResolverResources read_section(const ordered_json& section) {
  auto r = merovan_json::read_document<pack::ResolverResources>(section.dump());
  EXPECT_TRUE(r) << r.error().message();
  return r ? std::move(*r) : pack::ResolverResources{};
}

// The minimal section (every named pattern never matching, empty lists) with these named patterns
// set, then changed by `edit`.
inline ordered_json section_with(std::initializer_list<std::pair<const char*, std::string_view>> code,
                                 const std::function<void(ordered_json&)>& edit = {}) {
  ordered_json section = merovan_core::testing::minimal_resolver();
  for (const auto& [name, pattern] : code) {
    section["code"][name] = merovan_core::testing::rule_variant(pattern);
  }
  if (edit) edit(section);
  return section;
}

inline Resolver make_resolver(const ordered_json& section) {
  auto r = Resolver::create(read_section(section));
  if (!r) {
    ADD_FAILURE() << r.error().message();
    return std::move(*Resolver::create(read_section(merovan_core::testing::minimal_resolver())));
  }
  return std::move(*r);
}

inline Resolver make_resolver(std::initializer_list<std::pair<const char*, std::string_view>> code,
                              const std::function<void(ordered_json&)>& edit = {}) {
  return make_resolver(section_with(code, edit));
}

// A candidate over the first occurrence of `surface` in `text` (at or after character `from`), in
// characters; "source" then "score" as given (no "score" when `score` is empty).
inline Entity place(std::string_view text, std::string_view surface, std::string_view label,
                    std::string_view source, std::optional<double> score = 1.0,
                    std::optional<std::string> sub_label = std::nullopt, size_t from = 0) {
  namespace u = merovan_unicode;
  size_t from_byte = 0;
  for (size_t i = 0; i < from && from_byte < text.size(); ++i) u::decode_at(text, from_byte);
  const size_t at = text.find(surface, from_byte);
  EXPECT_NE(at, std::string_view::npos) << surface;
  Entity e;
  e.text = std::string(surface);
  e.label = std::string(label);
  e.sub_label = std::move(sub_label);
  e.start = u::char_count(text.substr(0, at));
  e.end = e.start + u::char_count(surface);
  e.set("source", source);
  if (score) e.set_json("score", *score);
  return e;
}

// Every candidate's text is the slice of `text` between its offsets.
inline void expect_slices(std::string_view text, const std::vector<Entity>& list) {
  const Text view(text);
  for (const auto& e : list) {
    EXPECT_EQ(e.text, view.slice(e.start, e.end)) << e.label << " [" << e.start << ", " << e.end << ")";
  }
}

// (text, label, start, end) of each candidate, for compact comparisons.
struct Brief {
  std::string text;
  std::string label;
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(const Brief&, const Brief&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Brief& b) {
    return os << "{" << b.text << ", " << b.label << ", " << b.start << ", " << b.end << "}";
  }
};

inline std::vector<Brief> briefs(const std::vector<Entity>& list) {
  std::vector<Brief> out;
  for (const auto& e : list) out.push_back({e.text, e.label, e.start, e.end});
  return out;
}

}  // namespace merovan_core::resolver::testing
