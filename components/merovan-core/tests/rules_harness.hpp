// Building a rule detector from a test pack document, running it with fake fragment detectors, and
// checking what every finding must satisfy.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/rules.hpp"
#include "merovan_json/json_reader.hpp"
#include "test_pack.hpp"

namespace merovan_core::rules::testing {

// Answers from fixed tables and records every question, in order ("ner:" or "gaz:" then the fragment).
class FakeFragments : public FragmentDetectors {
 public:
  std::map<std::string, std::vector<std::string>, std::less<>> ner;
  std::map<std::string, std::vector<std::string>, std::less<>> gazetteer;
  std::vector<std::string> asked;

  std::vector<std::string> ner_labels(std::string_view fragment) override {
    asked.push_back("ner:" + std::string(fragment));
    const auto found = ner.find(fragment);
    return found == ner.end() ? std::vector<std::string>{} : found->second;
  }
  std::vector<std::string> gazetteer_labels(std::string_view fragment) override {
    asked.push_back("gaz:" + std::string(fragment));
    const auto found = gazetteer.find(fragment);
    return found == gazetteer.end() ? std::vector<std::string>{} : found->second;
  }
};

// The pack's rules section read by the real reader.
inline pack::RulesResources rules_resources(const nlohmann::ordered_json& pack_doc) {
  auto resources = merovan_json::read_document<pack::RulesResources>(pack_doc.at("rules").dump());
  EXPECT_TRUE(resources) << resources.error().message();
  return resources ? std::move(*resources) : pack::RulesResources{};
}

inline std::expected<Rules, RulesError> build_rules(const nlohmann::ordered_json& pack_doc) {
  return Rules::create(rules_resources(pack_doc));
}

// Every finding's text is the slice of the text between its byte offsets.
inline void expect_texts_are_slices(std::string_view text, const std::vector<Entity>& findings) {
  for (const auto& f : findings) {
    ASSERT_LE(f.start, f.end) << f.text;
    ASSERT_LE(f.end, text.size()) << f.text;
    EXPECT_EQ(text.substr(f.start, f.end - f.start), f.text) << "finding " << f.label << " at " << f.start;
  }
}

// The (label, sub_label, text) of each finding, for compact expectations.
struct Seen {
  std::string label;
  std::string category;
  std::string text;
  friend bool operator==(const Seen&, const Seen&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.label << ", " << s.category << ", \"" << s.text << "\"}";
  }
};

inline std::vector<Seen> seen(const std::vector<Entity>& findings) {
  std::vector<Seen> out;
  for (const auto& f : findings) out.push_back({f.label, f.sub_label.value_or("(none)"), f.text});
  return out;
}

// Builds the detector from `doc` once per call and runs it on `text`, checking every finding.
inline std::vector<Entity> detect(const nlohmann::ordered_json& doc, std::string_view text,
                                  FragmentDetectors* fragments = nullptr) {
  auto rules = build_rules(doc);
  EXPECT_TRUE(rules) << rules.error().message();
  if (!rules) return {};
  FakeFragments none;
  auto findings = rules->detect(text, fragments != nullptr ? *fragments : none);
  expect_texts_are_slices(text, findings);
  return findings;
}

}  // namespace merovan_core::rules::testing
