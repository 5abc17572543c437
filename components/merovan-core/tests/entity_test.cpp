#include "merovan_core/entity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace merovan_core::entity {
namespace {

std::vector<std::string> keys(const Entity& e) {
  std::vector<std::string> out;
  for (const auto& [k, v] : e.attrs.items()) out.push_back(k);
  return out;
}

Entity finding() {
  Entity e;
  e.text = "Jean Dupont";
  e.label = std::string(label::kPer);
  e.start = 4;
  e.end = 15;
  e.set(key::kSource, std::string(source::kRules));
  e.set_json(key::kScore, 1.0);
  e.set_json(key::kInputStart, 4u);
  return e;
}

TEST(Entity, NewEntityHasAnEmptyObjectOfAttributes) {
  Entity e;
  EXPECT_TRUE(e.attrs.is_object());
  EXPECT_TRUE(e.attrs.empty());
  EXPECT_FALSE(e.sub_label.has_value());
  EXPECT_EQ(e.attr("source"), nullptr);
  EXPECT_EQ(e.attr_str("source"), "");
}

TEST(Entity, SetAppendsNewKeysInOrder) {
  Entity e;
  e.set("b", std::string("1"));
  e.set("a", std::string_view("2"));
  e.set("c", "3");
  EXPECT_EQ(keys(e), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(e.attr_str("a"), "2");
  ASSERT_NE(e.attr("c"), nullptr);
  EXPECT_TRUE(e.attr("c")->is_string());
}

TEST(Entity, SettingAnExistingKeyReplacesInPlace) {
  Entity e = finding();
  e.set_json(key::kInputStart, 7u);
  EXPECT_EQ(keys(e), (std::vector<std::string>{"source", "score", "input_start"}));
  EXPECT_EQ(*e.attr("input_start"), 7u);

  e.set(key::kSource, "PROPAGATION");
  EXPECT_EQ(keys(e), (std::vector<std::string>{"source", "score", "input_start"}));
  EXPECT_EQ(e.attr_str("source"), "PROPAGATION");

  // A key can change type in place too (a string becomes null, a number becomes a string).
  e.set_json(key::kSource, nullptr);
  e.set(key::kScore, "x");
  EXPECT_EQ(keys(e), (std::vector<std::string>{"source", "score", "input_start"}));
  EXPECT_TRUE(e.attr("source")->is_null());
  EXPECT_EQ(e.attr_str("source"), "");
  EXPECT_EQ(e.attr_str("score"), "x");
  EXPECT_EQ(e.attrs.size(), 3u);
}

TEST(Entity, StagesWritingAttrsDirectlyFollowTheSameRule) {
  Entity e = finding();
  e.attrs["score"] = 0.9;
  e.attrs["reclassified"] = true;
  EXPECT_EQ(keys(e), (std::vector<std::string>{"source", "score", "input_start", "reclassified"}));
}

TEST(Entity, PseudonymiserKeysKeepTheirWritingOrder) {
  Entity e = finding();
  e.set(key::kPseudoStatus, "replaced");
  e.set(key::kPseudo, "<PER_1>");
  e.set_json(key::kPseudoReason, nullptr);
  // A second pass rewrites them without moving them.
  e.set(key::kPseudoStatus, "covered");
  EXPECT_EQ(keys(e), (std::vector<std::string>{"source", "score", "input_start", "pseudo_status", "pseudo",
                                               "pseudo_reason"}));
}

TEST(Entity, CloneIsDeepAndKeepsOrder) {
  Entity a = finding();
  a.sub_label = "NOM";
  Entity b = a.clone();
  EXPECT_EQ(b.text, a.text);
  EXPECT_EQ(b.label, a.label);
  EXPECT_EQ(b.sub_label, a.sub_label);
  EXPECT_EQ(b.start, a.start);
  EXPECT_EQ(b.end, a.end);
  EXPECT_EQ(b.attrs.dump(), a.attrs.dump());

  b.set(key::kSource, "NER");
  b.set_json("extra", 1);
  b.sub_label.reset();
  EXPECT_EQ(a.attr_str("source"), "RULES");
  EXPECT_EQ(a.attr("extra"), nullptr);
  EXPECT_EQ(a.sub_label, "NOM");

  std::vector<Entity> list{a, finding()};
  std::vector<Entity> copy = list;
  copy[0].set(key::kSource, "NER");
  EXPECT_EQ(list[0].attr_str("source"), "RULES");
  EXPECT_EQ(copy[1].attrs.dump(), list[1].attrs.dump());
}

TEST(Entity, EmptySpanIsAnOrdinaryValue) {
  Entity e = finding();
  e.start = e.end = 9;
  Entity c = e.clone();
  EXPECT_EQ(c.start, 9u);
  EXPECT_EQ(c.end, 9u);
}

TEST(Entity, NonObjectAttrsAreResetRatherThanThrowing) {
  Entity e = finding();
  Entity moved = std::move(e);
  e.attrs = nullptr;
  EXPECT_EQ(e.attr("source"), nullptr);
  e.set(key::kSource, "NER");
  EXPECT_EQ(keys(e), (std::vector<std::string>{"source"}));
  e.attrs = nlohmann::ordered_json::array();
  EXPECT_EQ(e.attr("source"), nullptr);
  EXPECT_NO_THROW(e.set(key::kSource, "NER"));
  EXPECT_EQ(e.attr_str("source"), "NER");
  EXPECT_EQ(moved.attr_str("source"), "RULES");
}

}  // namespace
}  // namespace merovan_core::entity
