// The rule detector built from the French pack shipped with the engine, on texts as the pipeline
// gives them (normalised).
#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <string>
#include <tuple>
#include <vector>

#include "merovan_core/normalize.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_core/rules.hpp"
#include "rules_call.hpp"
#include "rules_harness.hpp"

namespace merovan_core::rules {
namespace {

using testing::expect_texts_are_slices;
using testing::FakeFragments;
using testing::Seen;
using testing::seen;

// The detector of the shipped pack, built once; nullptr (and a failure of the asking test) when the
// pack does not load or build.
const Rules* shipped_rules() {
  // The static local runs this lambda once, on the first call, and keeps either the built rules or
  // the message as plain text. A failed load is therefore not retried: later callers meet the same
  // stored message.
  static const auto rules = []() -> std::expected<Rules, std::string> {
    auto pack = pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
    if (!pack) return std::unexpected(pack.error().message());
    auto built = Rules::create(pack->rules);
    if (!built) return std::unexpected(built.error().message());
    // `*built` names the value inside the expected, not a local variable, so it would not be moved
    // without the explicit `std::move`.
    return std::move(*built);
  }();
  if (!rules) {
    // ADD_FAILURE records the failure but does not leave the function, hence the separate return.
    // Callers stop on the null pointer with ASSERT_NE before they use it.
    ADD_FAILURE() << rules.error();
    return nullptr;
  }
  return &*rules;
}

// Compares label and whole text but not the category, so a finding that covers more or less than
// `text` does not count.
bool has(const std::vector<Seen>& found, std::string_view label, std::string_view text) {
  return std::any_of(found.begin(), found.end(),
                     [&](const Seen& s) { return s.label == label && s.text == text; });
}

TEST(RulesShippedPack, FindsTheFrenchFormatsAndEveryTextIsItsSlice) {
  const std::string input =
      "Objet : situation de M. Jean Dupont, né le 3 mars 1975\n"
      "\n"
      "Mme DURAND (tél. 06 12 34 56 78, courriel jean.dupont@exemple.fr) a été reçue le 12/01/2024 à 14h30.\n"
      "NIR : 1 85 05 78 006 084 36. N° allocataire CAF : 1234567.\n"
      "Son fils, âgé de 12 ans, est suivi depuis 3 ans par le CCAS de Lens.\n"
      "Domicile : 12 rue des Lilas, 59000 Lille. Dossier n° 2024-AB-1234.\n";
  const Rules* rules = shipped_rules();
  ASSERT_NE(rules, nullptr);
  // Findings carry byte offsets into the normalised text, so the slice check below must use
  // `normalized.text` and not `input`.
  const auto normalized = normalize::normalize(input);
  // With both tables empty the fake gives no label for any fragment, so the expectations below
  // hold on the rules alone.
  FakeFragments fragments;
  const auto findings = rules->detect(normalized.text, fragments);
  expect_texts_are_slices(normalized.text, findings);
  const auto found = seen(findings);
  EXPECT_TRUE(has(found, "PHONE", "06 12 34 56 78")) << ::testing::PrintToString(found);
  EXPECT_TRUE(has(found, "EMAIL", "jean.dupont@exemple.fr")) << ::testing::PrintToString(found);
  EXPECT_TRUE(has(found, "DATE", "3 mars 1975")) << ::testing::PrintToString(found);
  EXPECT_TRUE(has(found, "NIR", "1 85 05 78 006 084 36")) << ::testing::PrintToString(found);
  EXPECT_TRUE(has(found, "TIME", "14h30")) << ::testing::PrintToString(found);
  EXPECT_TRUE(has(found, "AGE", "12 ans")) << ::testing::PrintToString(found);
  EXPECT_FALSE(has(found, "AGE", "3 ans")) << ::testing::PrintToString(found);  // a duration
  EXPECT_TRUE(has(found, "ORG", "CCAS de Lens")) << ::testing::PrintToString(found);
  EXPECT_TRUE(has(found, "PER", "Mme DURAND")) << ::testing::PrintToString(found);
}

// A long text (its section patterns scanned on several threads) gives, paragraph by paragraph, what
// each paragraph gives alone (scanned on the calling thread), and the scans agree whatever the
// number of threads.
TEST(RulesShippedPack, ALongTextFindsWhatItsParagraphsFindAlone) {
  // Normalised once, before it is repeated, so that the copies are byte for byte the same and an
  // offset divided by the paragraph's size gives the copy's number.
  const std::string paragraph = normalize::normalize(
      "Mme DURAND (tél. 06 12 34 56 78, jean.dupont@exemple.fr) a été reçue le 12/01/2024 à 14h30 au CCAS "
      "de Lens avec Léa Morel, éducatrice. NIR 1 85 05 78 006 084 36, dossier n° 2024-AB-1234, domicile "
      "12 rue des Lilas, 59000 Lille. Kélian a quitté le groupe ; il a 12 ans.\n\n").text;
  const Rules* rules = shipped_rules();
  ASSERT_NE(rules, nullptr);
  FakeFragments fragments;
  const auto alone = rules->detect(paragraph, fragments);
  // Guards against an empty comparison: with no findings alone, the count check below would pass
  // as 0 == 0 * copies.
  ASSERT_GE(alone.size(), 8u) << ::testing::PrintToString(seen(alone));
  std::string text;
  while (text.size() < 80 * 1024) text += paragraph;  // above the length scanned on several threads
  // Exact, because only whole paragraphs are appended. With a paragraph of 300 bytes, the loop
  // stops at 274 copies, or 82200 bytes, the first multiple not below 81920.
  const size_t copies = text.size() / paragraph.size();

  auto found = rules->detect(text, fragments);
  // A match lost or added where two copies meet changes this total.
  ASSERT_EQ(found.size(), alone.size() * copies);
  // Within a stage, findings come pattern by pattern and then in text order: put them back in
  // paragraph order to compare each paragraph with the one found alone.
  std::vector<std::vector<std::tuple<size_t, size_t, std::string, std::string>>> by_copy(copies);
  for (const auto& f : found) {
    // With a paragraph of 300 bytes, a finding at 650 belongs to copy 2, whose base is 600, and is
    // stored with start 50.
    const size_t copy = f.start / paragraph.size();
    ASSERT_LT(copy, copies);
    const size_t base = copy * paragraph.size();
    by_copy[copy].emplace_back(f.start - base, f.end - base, f.label, f.text);
  }
  std::vector<std::tuple<size_t, size_t, std::string, std::string>> expected;
  for (const auto& f : alone) expected.emplace_back(f.start, f.end, f.label, f.text);
  // Vectors compare in order, so within a copy the findings must also come in the sequence that
  // the paragraph alone gives.
  for (size_t copy = 0; copy < copies; ++copy) EXPECT_EQ(by_copy[copy], expected) << "paragraph " << copy;

  // The scan on one thread is the reference for the scan on four.
  const auto serial = detail::scan_sections(*rules, text, 1);
  EXPECT_EQ(detail::scan_sections(*rules, text, 4), serial);
  for (const std::string_view name : pack::kDetectedRuleSections) {
    for (const auto& category : *rules->section(name)) {
      // Two scans that both left a pattern out would still be equal, so each pattern of the
      // detected sections must have a result.
      for (const size_t index : category.pattern_indices) EXPECT_TRUE(serial[index].has_value()) << name;
    }
  }
}

TEST(RulesShippedPack, EveryFrenchTelephoneFormIsFound) {
  const Rules* rules = shipped_rules();
  ASSERT_NE(rules, nullptr);
  // The whole number must be the finding's text, including a leading "+33" or "(0)"; a match on
  // its last digits alone would fail.
  for (const char* number : {"06 12 34 56 78", "06.12.34.56.78", "0612345678", "06-12-34-56-78",
                             "+33 6 12 34 56 78", "+33 (0)6 12 34 56 78", "+33612345678", "03 20 12 34 56"}) {
    const std::string text = std::string("Joignable au ") + number + " en semaine.";
    FakeFragments fragments;
    const auto findings = rules->detect(text, fragments);
    expect_texts_are_slices(text, findings);
    EXPECT_TRUE(has(seen(findings), "PHONE", number))
        << number << ": " << ::testing::PrintToString(seen(findings));
  }
}

TEST(RulesShippedPack, ASocialServiceIsKeptOnlyWhenItsNameIsRecognised) {
  const Rules* rules = shipped_rules();
  ASSERT_NE(rules, nullptr);
  const std::string text = "Orientée par le service social du Centre Hospitalier de Lens.";
  // Keeps the texts of one category only, so other findings in the sentence do not disturb the
  // exact comparisons. A finding without a sub_label never equals the string and is left out.
  const auto social_services = [](const std::vector<Entity>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) {
      if (f.sub_label == "ORG_SERVICE_SOCIAL") out.push_back(f.text);
    }
    return out;
  };

  FakeFragments unknown;
  EXPECT_EQ(social_services(rules->detect(text, unknown)), std::vector<std::string>{});
  // The question log fixes the protocol: the ner table is asked first, then the gazetteer, once
  // each. The fragment stops before "de Lens", although the finding kept below includes it.
  EXPECT_EQ(unknown.asked, (std::vector<std::string>{"ner:Centre Hospitalier", "gaz:Centre Hospitalier"}));

  FakeFragments known;
  // Only the gazetteer knows the name and the ner table stays empty, so one positive answer is
  // enough to keep the finding.
  known.gazetteer["Centre Hospitalier"] = {"ORG"};
  const auto findings = rules->detect(text, known);
  expect_texts_are_slices(text, findings);
  EXPECT_EQ(social_services(findings),
            (std::vector<std::string>{"service social du Centre Hospitalier de Lens"}));
}

}  // namespace
}  // namespace merovan_core::rules
