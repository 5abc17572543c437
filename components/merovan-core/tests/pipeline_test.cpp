// The whole engine over the test pack: construction errors, the ways a run fails, and complete runs
// with a scripted model.
#include "merovan_core/pipeline.hpp"

#include <gtest/gtest.h>

#include "pipeline_harness.hpp"
#include "test_pack.hpp"

namespace merovan_core::pipeline {
namespace {

using merovan_core::testing::add_rule_category;
using merovan_core::testing::minimal_pack;
using merovan_core::testing::set_rule_code;
using nlohmann::ordered_json;
using testing::char_slice;
using testing::expect_sound_run;
using testing::placeholder_of;
using testing::ScriptedNer;

// A small pack that finds telephones, dates, one city and social-service designations.
ordered_json test_pack() {
  // Starts from the smallest pack and adds only what the texts below need, so each finding in a
  // test can be traced to one of these lines or to the scripted model.
  ordered_json doc = minimal_pack();
  set_rule_code(doc, "phone_separators", "[ .]");
  // A zero and one digit, then four pairs with at most one separator before each: "06 12 34 56 78"
  // is read as 06, 12, 34, 56, 78. The word boundaries keep it from matching inside a longer run
  // of digits.
  add_rule_category(doc, "phone_regex", "PHONE", {R"(\b0\d(?:[ .]?\d\d){4}\b)"});
  add_rule_category(doc, "date_regex", "DATE", {R"(\b\d{2}/\d{2}/\d{4}\b)"});
  // The longer articles come before the plain "de" so that "de la" is taken whole. For "service
  // social de Roubaix" this leaves the name, and the tests expect the model to be asked about
  // "Roubaix" alone.
  set_rule_code(doc, "service_social_split", R"((?i)^service social(?: (?:de la|de l'|du|des|de)\b| d')?)");
  // "d[eu]" accepts "de" or "du" followed by a single word, which covers both designations used
  // below, Roubaix and Touquet.
  add_rule_category(doc, "org_regex", "ORG_SERVICE_SOCIAL", {R"((?i)service social d[eu] [\p{Lu}][\p{L}]+)"});
  // Lille is the one city listed. Roubaix and Touquet must stay out of the list, since the tests
  // rely on the model being asked about them.
  doc["gazetteer"]["cities"] = ordered_json::array({ordered_json::array({"lille", "Lille", "LOC_CITY"})});
  return doc;
}

// Built on first use and shared by the tests that run texts. They get it as const, and a test that
// needs a different pack has to build its own, as the construction test does.
const Pipeline& test_pipeline() {
  static const std::unique_ptr<Pipeline> pipeline = testing::pipeline_from(test_pack());
  // A reference cannot express a failed build, so the process stops here rather than dereferencing
  // a null pointer in whichever test came first.
  if (!pipeline) std::abort();
  return *pipeline;
}

// Gives "LABEL:text" strings in list order, so one comparison checks labels, texts and the order
// of the findings.
std::vector<std::string> labels_of(const std::vector<Entity>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.label + ":" + e.text);
  return out;
}

// --- Construction ---

TEST(PipelineCreate, TheFirstFailingStageNamesItself) {
  // Each of these lambdas damages one section of the pack, which lets a case combine several
  // faults and see which one is reported.
  const auto break_gazetteer = [](ordered_json& d) {
    d["gazetteer"]["cities_candidate_first"] = {"a-z", "À-Ÿ"};
  };
  const auto break_rules = [](ordered_json& d) { d["rules"]["code"].erase("loc_extension"); };
  const auto break_resolver = [](ordered_json& d) { d["resolver"]["code"].erase("digits"); };
  const auto break_address = [](ordered_json& d) { d["address"]["code"].erase("contact_paren"); };
  struct Case {
    std::vector<std::function<void(ordered_json&)>> breaks;
    std::string error;
  };
  // Each row drops the earliest fault of the row above, which fixes the order of construction:
  // gazetteer, rules, resolver, address. With all four broken, only the gazetteer message comes
  // out.
  const Case cases[] = {
      {{break_gazetteer, break_rules, break_resolver, break_address},
       "gazetteer : classe initiale des candidats villes inattendue"},
      {{break_rules, break_resolver, break_address}, "règles : motif loc_extension absent du pack"},
      {{break_resolver, break_address}, "resolver : motif digits absent du pack"},
      {{break_address}, "adresses : motif contact_paren absent du pack"},
  };
  for (const auto& c : cases) {
    // A new document for each case, because the breaks edit it in place and would otherwise pile
    // up from row to row.
    ordered_json doc = test_pack();
    for (const auto& b : c.breaks) b(doc);
    auto built = testing::create_from(doc);
    ASSERT_FALSE(built) << c.error;
    EXPECT_EQ(built.error().message(), c.error);
  }
  // The undamaged pack builds, so the failures above come from the breaks and not from the pack
  // itself.
  EXPECT_TRUE(testing::create_from(test_pack()));
}

// --- Failing runs ---

TEST(PipelineRun, AnInvalidMappingFailsBeforeAnyDetector) {
  ScriptedNer ner({{"Alice Martin", "PER"}});
  // The first member holds the pairs of value and placeholder, the second the counters by label,
  // left empty here.
  const Mapping bad{{{"Alice Martin", "<PER_01>"}}, {}};
  auto out = test_pipeline().run_with_mapping("Alice Martin", ner, &bad);
  ASSERT_FALSE(out);
  Store reference(pack::StoreResources{});
  // The expected text is taken from the store itself, so the run has to pass the store's error on
  // without adding a prefix.
  EXPECT_EQ(out.error().message(), Store::with_mapping(pack::StoreResources{}, bad).error().message());
  // The scripted model records what it is asked, even for calls that fail, so an empty list proves
  // the mapping was refused before the model was reached.
  EXPECT_TRUE(ner.calls.empty());
}

TEST(PipelineRun, ModelErrorsEndTheRunWithTheirOwnText) {
  const std::string text = "Contact : service social de Roubaix, Mme Alice Martin.";
  {
    ScriptedNer ner;
    // Every call fails, including the first one, which carries the whole text.
    ner.fail_all = true;
    auto out = test_pipeline().run_with_mapping(text, ner);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "ner: échec sur " + text);
    EXPECT_EQ(ner.calls.size(), 1u);  // nothing after the whole-text call
  }
  {
    // Only the fragment fails: the rule stage runs to its end, then the run fails with that error.
    ScriptedNer ner({{"Alice Martin", "PER"}});
    // Matches the complete text of a call and not a part of it: the whole text also contains
    // "Roubaix", yet that first call succeeds.
    ner.fail_on = {"Roubaix"};
    auto out = test_pipeline().run_with_mapping(text, ner);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "ner: échec sur Roubaix");
    EXPECT_EQ(ner.calls, (std::vector<std::string>{text, "Roubaix"}));
  }
}

TEST(PipelineRun, TheFirstFragmentFailureIsTheRunsError) {
  const std::string text = "le service social de Roubaix puis le service social du Touquet";
  ScriptedNer ner;
  ner.fail_on = {"Roubaix", "Touquet"};
  auto out = test_pipeline().run_with_mapping(text, ner);
  ASSERT_FALSE(out);
  // The second fragment fails too, but its error must not replace the first one.
  EXPECT_EQ(out.error().message(), "ner: échec sur Roubaix");
  // Touquet is still asked about after Roubaix has failed, so a fragment's failure does not cut
  // the rule stage short.
  EXPECT_EQ(ner.calls, (std::vector<std::string>{text, "Roubaix", "Touquet"}));
}

// --- Complete runs ---

TEST(PipelineRun, EmptyTextStillRunsEveryStage) {
  // The second text holds nothing but blanks and normalises to the empty string, so both cases
  // must behave alike.
  for (const std::string text : {"", "  \n\t \n"}) {
    ScriptedNer ner;
    auto out = test_pipeline().run_with_mapping(text, ner);
    ASSERT_TRUE(out) << out.error().message();
    // The model is called once even when there is nothing to read; a shortcut for empty input
    // would break this.
    EXPECT_EQ(ner.calls, (std::vector<std::string>{""}));
    EXPECT_EQ(out->normalized_text, "");
    EXPECT_EQ(out->pseudonymized_text, "");
    EXPECT_TRUE(out->entities.empty());
    EXPECT_TRUE(out->forward.empty());
    EXPECT_EQ(out->counters.size(), 13u);  // the seeded labels, all at 0
    EXPECT_EQ(out->counts, pseudonymize::PseudoCounts{});
  }
}

TEST(PipelineRun, FindsReplacesAndReportsEveryValue) {
  // Accents before every finding, so that characters and bytes differ.
  const std::string text =
      "Réunion du 12/03/2024 à Lille : Mme Hélène Dubreuil, joignable au 06 12 34 56 78, est suivie par "
      "le service social de Roubaix. Hélène Dubreuil viendra à Lille.";
  // The name is found in the whole text, while "Roubaix" also answers the separate question about
  // the fragment.
  ScriptedNer ner({{"Hélène Dubreuil", "PER"}, {"Roubaix", "LOC"}});
  auto out = test_pipeline().run_with_mapping(text, ner);
  ASSERT_TRUE(out) << out.error().message();
  expect_sound_run(text, *out);
  // The text is already in normalised form, which is why the checks below can slice it with
  // offsets that refer to the normalised text.
  EXPECT_EQ(out->normalized_text, text);

  for (const std::string value : {"12/03/2024", "Lille", "Hélène Dubreuil", "06 12 34 56 78"}) {
    EXPECT_NE(placeholder_of(*out, value), "") << value;
    // Having a placeholder is not enough: no mention of the value may remain in the output,
    // including the second "Lille" and the second "Hélène Dubreuil".
    EXPECT_EQ(out->pseudonymized_text.find(value), std::string::npos) << out->pseudonymized_text;
  }
  // One placeholder for both mentions of the person and of the city.
  const std::string per = placeholder_of(*out, "Hélène Dubreuil");
  size_t mentions = 0;
  for (size_t p = out->pseudonymized_text.find(per); p != std::string::npos;
       p = out->pseudonymized_text.find(per, p + 1)) {
    ++mentions;
  }
  EXPECT_EQ(mentions, 2u) << out->pseudonymized_text;

  // The model was asked about the whole text, then about the fragment once.
  EXPECT_EQ(ner.calls, (std::vector<std::string>{text, "Roubaix"}));

  // The snapshots are in characters although the detectors gave bytes.
  ASSERT_FALSE(out->stages.ner.empty());
  // Slicing by characters has to give back each entity's text at every stage, so a list left in
  // byte offsets would drift after the first accent.
  for (const auto* stage : {&out->stages.ner, &out->stages.gazetteer, &out->stages.rules,
                            &out->stages.resolved, &out->stages.address, &out->stages.propagated}) {
    for (const auto& e : *stage) EXPECT_EQ(char_slice(text, e.start, e.end), e.text) << e.label;
  }
  EXPECT_EQ(out->stages.ner[0].text, "Hélène Dubreuil");
  // "Réunion du 12/03/2024 à Lille : Mme " is 36 characters but 38 bytes, because "é" and "à" take
  // two bytes each.
  EXPECT_EQ(out->stages.ner[0].start, 36u);
  // One alias entry for each resolved entity.
  EXPECT_EQ(out->stages.aliases.size(), out->stages.resolved.size());
  // The rule stage does not list its findings in text order: the designation comes first although
  // the date stands earlier. The ORG_SERVICE_SOCIAL category is reported under the label ORG.
  EXPECT_EQ(
      labels_of(out->stages.rules),
      (std::vector<std::string>{"ORG:service social de Roubaix", "DATE:12/03/2024", "PHONE:06 12 34 56 78"}));
  // The propagated snapshot holds the final list's entities before they are marked.
  ASSERT_EQ(out->stages.propagated.size(), out->entities.size());
  for (const auto& e : out->stages.propagated) EXPECT_FALSE(e.attr("pseudo_status"));

  // Counts add up to the final list; counters are the store's, seeded labels first.
  const auto& c = out->counts;
  // Each entity ends with exactly one of the four statuses, so nothing is counted twice or
  // forgotten.
  EXPECT_EQ(c.replaced + c.covered + c.preserved + c.rejected, out->entities.size());
  EXPECT_EQ(out->counters.front().first, "PER");
  // The model time spent inside the rule stage is part of that stage's time; equality is allowed.
  EXPECT_LE(out->timings.rules_ner, out->timings.rules);
}

TEST(PipelineRun, TheSameMappingContinuesOverASecondText) {
  const std::string first = "Mme Hélène Dubreuil habite Lille. Tél. 06 12 34 56 78.";
  const std::string second = "Hélène Dubreuil a appelé Paul Ferrand le 01/02/2025 depuis Lille.";
  ScriptedNer ner({{"Hélène Dubreuil", "PER"}, {"Paul Ferrand", "PER"}});
  auto one = test_pipeline().run_with_mapping(first, ner);
  ASSERT_TRUE(one) << one.error().message();
  expect_sound_run(first, *one);
  // Turns the result of the first run into the mapping for the next. It is passed by pointer, so
  // it has to outlive the call.
  const Mapping carried = testing::mapping_of(*one);
  auto two = test_pipeline().run_with_mapping(second, ner, &carried);
  ASSERT_TRUE(two) << two.error().message();
  expect_sound_run(second, *two);

  // Earlier pairs first, unchanged; the same values keep their placeholders.
  ASSERT_GE(two->forward.size(), one->forward.size());
  // This form of std::equal reads as many pairs from the second list as the first one holds, so
  // the size check before it has to stop the test when the second is shorter.
  EXPECT_TRUE(std::equal(one->forward.begin(), one->forward.end(), two->forward.begin()));
  EXPECT_EQ(placeholder_of(*two, "Hélène Dubreuil"), placeholder_of(*one, "Hélène Dubreuil"));
  EXPECT_EQ(placeholder_of(*two, "Lille"), placeholder_of(*one, "Lille"));
  EXPECT_NE(two->pseudonymized_text.find(placeholder_of(*one, "Hélène Dubreuil")), std::string::npos);
  // A new person continues the counter.
  EXPECT_EQ(placeholder_of(*one, "Hélène Dubreuil"), "<PER_1>");
  // Number 1 is already held by the carried pair, so the new person takes 2.
  EXPECT_EQ(placeholder_of(*two, "Paul Ferrand"), "<PER_2>");

  // Without the mapping, numbering starts afresh and nothing of the first text is carried.
  auto fresh = test_pipeline().run_with_mapping(second, ner);
  ASSERT_TRUE(fresh);
  for (const auto& pair : fresh->forward) EXPECT_NE(pair.first, "06 12 34 56 78");
  // Values are numbered from the end of the text backwards, so without a mapping Paul Ferrand, the
  // later of the two people, gets number 1.
  EXPECT_EQ(placeholder_of(*fresh, "Paul Ferrand"), "<PER_1>");
}

TEST(PipelineRun, InputOffsetsPointIntoTheCallersText) {
  // Leading blanks, a doubled space and a decomposed accent are normalised away.
  const std::string text = "  Suivi de Mme  He\xCC\x81le\xCC\x80ne Dubreuil,\t\ttél. 06 12 34 56 78.";
  // The script holds the composed spelling because the model is given the normalised text, not the
  // caller's.
  ScriptedNer ner({{"Hélène Dubreuil", "PER"}});
  auto out = test_pipeline().run_with_mapping(text, ner);
  ASSERT_TRUE(out) << out.error().message();
  expect_sound_run(text, *out);
  EXPECT_EQ(out->normalized_text, "Suivi de Mme Hélène Dubreuil, tél. 06 12 34 56 78.");
  // One slot per label is enough here because the text has one person and one telephone; a second
  // entity with the same label would overwrite the first.
  std::map<std::string, std::string> by_label;
  for (const auto& e : out->entities) {
    // These attributes count characters of the original input, unlike start and end. The name
    // begins at character 13 of the normalised text but at 16 of the input, after two leading
    // blanks and a doubled space.
    by_label[e.label] = char_slice(text, e.attr("input_start")->get_uint(), e.attr("input_end")->get_uint());
  }
  // The combining accents are still there, which shows that the slice comes from the caller's
  // text.
  EXPECT_EQ(by_label["PER"], "He\xCC\x81le\xCC\x80ne Dubreuil");
  EXPECT_EQ(by_label["PHONE"], "06 12 34 56 78");
}

TEST(PipelineRun, OnePipelineServesSuccessiveRuns) {
  const std::string text = "Mme Hélène Dubreuil, 06 12 34 56 78, Lille.";
  ScriptedNer ner({{"Hélène Dubreuil", "PER"}});
  auto a = test_pipeline().run_with_mapping(text, ner);
  // No mapping is passed, so any number or value left in the pipeline by the first run would show
  // up as a difference here.
  auto b = test_pipeline().run_with_mapping(text, ner);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->pseudonymized_text, b->pseudonymized_text);
  EXPECT_EQ(a->forward, b->forward);
  ASSERT_EQ(a->entities.size(), b->entities.size());
  for (size_t i = 0; i < a->entities.size(); ++i) EXPECT_EQ(a->entities[i].attrs, b->entities[i].attrs);
}

// A run that keeps no stage copies gives the same output in every other respect, whatever the
// text: repeated values (aliases and propagated copies), accents, a mapping carried on.
TEST(PipelineRun, WithoutStageCopiesTheOutputIsTheSame) {
  const std::string first = "Mme Hélène Dubreuil, 06 12 34 56 78, Lille.";
  ScriptedNer seed({{"Hélène Dubreuil", "PER"}});
  auto earlier = test_pipeline().run_with_mapping(first, seed);
  ASSERT_TRUE(earlier) << earlier.error().message();
  const Mapping carried = testing::mapping_of(*earlier);
  // A null pointer means a run without a mapping. The last case carries one and also brings in a
  // new person.
  const std::vector<std::pair<std::string, const Mapping*>> cases = {
      {"", nullptr},
      {first, nullptr},
      {"Réunion du 12/03/2024 à Lille : Mme Hélène Dubreuil, joignable au 06 12 34 56 78, est suivie par "
       "le service social de Roubaix. Hélène Dubreuil viendra à Lille. Dubreuil et Hélène Dubreuil.",
       nullptr},
      {"Hélène Dubreuil rappelle Paul Martin au 06 12 34 56 78.", &carried},
  };
  for (const auto& [text, mapping] : cases) {
    // Two separate models with the same script, so the calls made by one run cannot affect the
    // other.
    ScriptedNer ner_a({{"Hélène Dubreuil", "PER"}, {"Paul Martin", "PER"}, {"Roubaix", "LOC"}});
    ScriptedNer ner_b({{"Hélène Dubreuil", "PER"}, {"Paul Martin", "PER"}, {"Roubaix", "LOC"}});
    auto kept = test_pipeline().run_with_mapping(text, ner_a, mapping);
    auto spared = test_pipeline().run_with_mapping(text, ner_b, mapping, {.keep_stages = false});
    ASSERT_TRUE(kept && spared) << text;
    // Makes sure the comparison means something: the run that keeps stages really did fill them.
    // The empty text is left out because it has no entities to keep.
    if (!text.empty()) EXPECT_FALSE(kept->stages.resolved.empty()) << text;
    for (const auto* stage :
         {&spared->stages.ner, &spared->stages.gazetteer, &spared->stages.rules, &spared->stages.resolved,
          &spared->stages.address, &spared->stages.propagated}) {
      EXPECT_TRUE(stage->empty()) << text;
    }
    EXPECT_TRUE(spared->stages.aliases.empty());
    EXPECT_EQ(spared->normalized_text, kept->normalized_text);
    EXPECT_EQ(spared->pseudonymized_text, kept->pseudonymized_text);
    EXPECT_EQ(spared->forward, kept->forward);
    EXPECT_EQ(spared->counters, kept->counters);
    EXPECT_EQ(spared->counts, kept->counts);
    ASSERT_EQ(spared->entities.size(), kept->entities.size()) << text;
    for (size_t i = 0; i < kept->entities.size(); ++i) {
      const Entity& a = kept->entities[i];
      const Entity& b = spared->entities[i];
      EXPECT_EQ(std::tie(a.text, a.label, a.sub_label, a.start, a.end),
                std::tie(b.text, b.label, b.sub_label, b.start, b.end));
      // Comparing the dumped text checks the order of the attributes as well as their values.
      EXPECT_EQ(a.attrs.dump(), b.attrs.dump()) << a.text;
    }
  }
}

}  // namespace
}  // namespace merovan_core::pipeline
