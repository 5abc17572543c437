// The rule detector's questions about fragments, answered by the run's model and gazetteer.
#include <gtest/gtest.h>

#include "gazetteer_fixtures.hpp"
#include "merovan_core/pipeline.hpp"
#include "pipeline_harness.hpp"

namespace merovan_core::pipeline {
namespace {

using testing::ScriptedNer;

TEST(Fragments, ModelAnswersAreCachedPerFragment) {
  ScriptedNer ner({{"Lens", "LOC"}, {"Centre", "ORG"}, {"Lens", "ORG"}});
  const auto gazetteer = merovan_core::testing::make_gazetteer();
  Fragments fragments(ner, gazetteer);
  // The model's order and duplicates are kept.
  const std::vector<std::string> expected = {"LOC", "ORG"};
  EXPECT_EQ(fragments.ner_labels("Lens"), expected);
  EXPECT_EQ(fragments.ner_labels("Lens"), expected);
  // The answers follow the text, not the script's list: Centre comes first, then both entries for
  // Lens in the order they were given.
  EXPECT_EQ(fragments.ner_labels("Centre de Lens"), (std::vector<std::string>{"ORG", "LOC", "ORG"}));
  EXPECT_TRUE(fragments.ner_labels("Arras").empty());
  EXPECT_TRUE(fragments.ner_labels("Arras").empty());  // an empty answer is an answer: cached too
  // Byte equality: a differently spelled fragment is another question.
  EXPECT_EQ(fragments.ner_labels("Lens "), expected);
  // Six questions reach the model as four calls; the second Lens and the second Arras come from
  // the cache.
  EXPECT_EQ(ner.calls, (std::vector<std::string>{"Lens", "Centre de Lens", "Arras", "Lens "}));
  EXPECT_FALSE(fragments.error());
}

TEST(Fragments, FailuresAreNotCachedAndTheFirstErrorIsKept) {
  ScriptedNer ner({{"Lens", "LOC"}});
  ner.fail_on = {"Douai", "Arras"};
  const auto gazetteer = merovan_core::testing::make_gazetteer();
  Fragments fragments(ner, gazetteer);
  // A failed call gives an empty list, just like a fragment without labels; error() is what tells
  // the two apart.
  EXPECT_TRUE(fragments.ner_labels("Douai").empty());
  EXPECT_TRUE(fragments.ner_labels("Arras").empty());
  EXPECT_TRUE(fragments.ner_labels("Douai").empty());
  // An earlier failure does not block later fragments: Lens still gets its answer.
  EXPECT_EQ(fragments.ner_labels("Lens"), (std::vector<std::string>{"LOC"}));
  EXPECT_EQ(ner.calls, (std::vector<std::string>{"Douai", "Arras", "Douai", "Lens"}));
  ASSERT_TRUE(fragments.error());
  // Arras failed after Douai, yet the message still names Douai.
  EXPECT_EQ(*fragments.error(), "ner: échec sur Douai");
}

TEST(Fragments, GazetteerLabelsInOrderWithoutCache) {
  const auto gazetteer = merovan_core::testing::make_gazetteer(
      {.cities = {{"lille", "Lille", "LOC_CITY"}, {"roubaix", "Roubaix", "LOC_CITY"}}});
  ScriptedNer ner;
  Fragments fragments(ner, gazetteer);
  // The expected labels come from the gazetteer itself, so this pins that Fragments passes its
  // findings on unchanged. The size check keeps two empty lists from agreeing.
  std::vector<std::string> expected;
  for (const auto& e : gazetteer.detect("Roubaix et Lille")) expected.push_back(e.label);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(fragments.gazetteer_labels("Roubaix et Lille"), expected);
  EXPECT_TRUE(fragments.gazetteer_labels("rien ici").empty());
  // Gazetteer questions neither call the model nor add to the time counted for it.
  EXPECT_TRUE(ner.calls.empty());
  EXPECT_EQ(fragments.ner_time(), Duration{0});
}

}  // namespace
}  // namespace merovan_core::pipeline
