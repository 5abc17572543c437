// The model pieces chained the way the engine chains them (windows, one model run per window,
// aggregation, span collection), on a generated model whose answers are known and on the shipped
// model directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "merovan_ner/aggregate.hpp"
#include "merovan_ner/backend.hpp"
#include "merovan_ner/collect.hpp"
#include "merovan_ner/labels.hpp"
#include "merovan_ner/tokenizer.hpp"
#include "merovan_ner/windows.hpp"
#include "ner_test_support.hpp"

namespace merovan_ner {
namespace {

const std::filesystem::path kModelDir =
    std::filesystem::path(VANTREL_RESOURCES_DIR) / "artefacts" / "ner7l_fp32";

// What detect needs to go from text to spans. The backend is held through its base class, and
// `labels` must have one entry per class of that backend, because its size is passed as the label
// count.
struct Model {
  Tokenizer tokenizer;
  std::vector<std::string> labels;
  std::unique_ptr<backend::Backend> backend;
};

// Loaded on the first call and then shared by the ShippedModel tests, so the model is opened once
// per process. A failed load aborts the process: there is no Model to return, and a fatal
// assertion cannot be used in a function that returns a value.
Model& shipped() {
  static Model model = [] {
    auto tokenizer = load_tokenizer(kModelDir);
    auto labels = load_labels(kModelDir);
    auto backend = backend::OrtBackend::open(kModelDir / "model.onnx", {0, 0});
    if (!tokenizer || !labels || !backend) {
      ADD_FAILURE() << "the shipped model directory does not load";
      std::abort();
    }
    return Model{std::move(*tokenizer), std::move(*labels),
                 std::make_unique<backend::OrtBackend>(std::move(*backend))};
  }();
  return model;
}

// Runs the windows in order and appends their spans, so the result is ordered by window index. The
// first error ends the run and discards the spans found so far. Nothing is deduplicated here: a
// name seen by two overlapping windows is reported once because collect_spans keeps it only for
// the window that owns its start.
std::expected<std::vector<collect::Span>, NerError> detect(Model& model, std::string_view text,
                                                           uint64_t budget = 400) {
  // The variable may share the namespace's name, since the lookup of a name before `::` ignores
  // variables.
  auto windows = windows::split_windows(model.tokenizer, text, budget, {});
  if (!windows) return std::unexpected(windows.error());
  std::vector<collect::Span> spans;
  for (size_t k = 0; k < windows->size(); ++k) {
    const auto& [window, encoding] = (*windows)[k];
    // The tokenizer gives 32-bit ids and the backend takes 64-bit ones, hence the copy.
    const std::vector<int64_t> ids(encoding.ids.begin(), encoding.ids.end());
    auto logits = model.backend->logits(ids, model.labels.size());
    if (!logits) return std::unexpected(logits.error());
    const auto groups =
        aggregate::aggregate_simple(encoding.offsets, encoding.special_tokens_mask, *logits, model.labels);
    // The groups' offsets are relative to the window's text, but the full text is passed so that a
    // word cut by the window's edge can be widened beyond it. `k` becomes the window index of each
    // span.
    auto found = collect::collect_spans(text, window, k, groups);
    spans.insert(spans.end(), found.begin(), found.end());
  }
  return spans;
}

std::string text_of(std::string_view text, const collect::Span& s) {
  return std::string(text.substr(s.start, s.end - s.start));
}

// Words outside the vocabulary and punctuation become "[UNK]", id 0, which is class 0, "O", so
// each sentence yields one PER and one LOC.
TEST(ModelRun, GeneratedTaggerOverManyWindows) {
  // Ids 8, 9 and 12 are classes 1 (B-PER), 2 (I-PER) and 5 (B-LOC) for the tagger model.
  const std::pair<std::string, uint32_t> vocab[] = {{"Jean", 8}, {"Dupont", 9}, {"Lyon", 12}};
  auto tokenizer = Tokenizer::from_json(testing::word_tokenizer_json(vocab));
  ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error().message();
  auto backend = backend::OrtBackend::open(testing::generated_model("tagger"), {});
  ASSERT_TRUE(backend.has_value()) << backend.error().message();
  Model model{std::move(*tokenizer), testing::seven_labels(),
              std::make_unique<backend::OrtBackend>(std::move(*backend))};

  std::string text;
  for (int i = 0; i < 50; ++i) text += "Jean Dupont, de Lyon, écrit. ";
  // A sentence has 8 tokens, so the 50 make 400, and at 16 tokens a window at least 25 windows are
  // needed.
  auto spans = detect(model, text, 16);
  ASSERT_TRUE(spans.has_value()) << spans.error().message();
  ASSERT_EQ(spans->size(), 100u);
  uint64_t previous_window = 0;
  for (size_t i = 0; i < spans->size(); ++i) {
    const auto& s = (*spans)[i];
    // Spans come in pairs, one pair per sentence: i = 3 gives sentence 30 and "Lyon" at 46 to 50.
    const uint64_t sentence = 30 * (i / 2);  // "Jean Dupont, de Lyon, écrit. " is 30 bytes
    if (i % 2 == 0) {
      // The span's own window and score are put into the expected value, so this compares only
      // label and range; the other two are checked below.
      EXPECT_EQ(s, (collect::Span{"PER", sentence, sentence + 11, s.window, s.score})) << i;
    } else {
      EXPECT_EQ(s, (collect::Span{"LOC", sentence + 16, sentence + 20, s.window, s.score})) << i;
    }
    EXPECT_NEAR(s.score, 1.0f, 1e-3f);
    EXPECT_GE(s.window, previous_window);
    previous_window = s.window;
  }
  EXPECT_GT(previous_window, 10u);
}

TEST(ShippedModel, FindsThePersonAndTheCityOfAFrenchSentence) {
  const std::string text = "Jean Dupont habite à Lyon.";
  auto spans = detect(shipped(), text);
  ASSERT_TRUE(spans.has_value()) << spans.error().message();
  ASSERT_EQ(spans->size(), 2u);
  EXPECT_EQ((*spans)[0].label, "PER");
  EXPECT_EQ(text_of(text, (*spans)[0]), "Jean Dupont");
  EXPECT_EQ((*spans)[1].label, "LOC");
  EXPECT_EQ(text_of(text, (*spans)[1]), "Lyon");
  for (const auto& s : *spans) {
    EXPECT_EQ(s.window, 0u);
    EXPECT_GT(s.score, 0.5f);
    EXPECT_LE(s.score, 1.0f);
  }
}

TEST(ShippedModel, EmptyAndBlankTextsGiveNothing) {
  // No characters at all, and characters that are all white space: both must succeed with an empty
  // list, not fail.
  for (const char* text : {"", "  \n\t "}) {
    auto spans = detect(shipped(), text);
    ASSERT_TRUE(spans.has_value()) << spans.error().message();
    EXPECT_TRUE(spans->empty());
  }
}

TEST(ShippedModel, OverlappingWindowsReportEachFindingOnce) {
  // Many windows of 40 tokens: every name lies in two windows' token ranges, in one's owned range.
  std::string text;
  for (int i = 0; i < 12; ++i) text += "Jean Dupont habite à Lyon depuis deux ans avec sa fille. ";
  auto spans = detect(shipped(), text, 40);
  ASSERT_TRUE(spans.has_value()) << spans.error().message();
  std::set<std::pair<uint64_t, uint64_t>> ranges;
  std::set<uint64_t> windows;
  size_t people = 0;
  for (const auto& s : *spans) {
    // insert reports false for a range already present, whatever its label, so a name kept by two
    // windows fails here.
    EXPECT_TRUE(ranges.insert({s.start, s.end}).second) << "twice: " << text_of(text, s);
    windows.insert(s.window);
    if (s.label == "PER") {
      EXPECT_EQ(text_of(text, s), "Jean Dupont");
      ++people;
    }
  }
  // Guards the test itself: with too few windows the text would hardly overlap and the check for
  // repeats would prove little.
  EXPECT_GT(windows.size(), 3u);
  EXPECT_EQ(people, 12u);
}

}  // namespace
}  // namespace merovan_ner
