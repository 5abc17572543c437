#include "merovan_ner/backend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/ort_backend_detail.hpp"
#include "ner_test_support.hpp"

namespace merovan_ner::backend {
namespace {

using testing::generated_model;
using ::testing::HasSubstr;
using ::testing::Not;

// For models that must open. ASSERT macros cannot be used in a function that returns a value, so a
// failure is recorded first and the process then aborts, there being no backend to return.
OrtBackend open_model(std::string_view name, OrtBackendOptions options = {}) {
  auto backend = OrtBackend::open(generated_model(name), options);
  // The streamed operands are evaluated only when the expectation fails, so error() is not called
  // on a backend that opened.
  EXPECT_TRUE(backend.has_value()) << name << ": " << backend.error().message();
  if (!backend) std::abort();
  return std::move(*backend);
}

// Modulo 7 these give classes 0, 1, 2, 5 and 0. Their number is the 5 in the shapes that
// OutputChecks expects.
const std::vector<int64_t> kIds = {7, 8, 9, 12, 14};

TEST(OrtBackend, RunsTheModelWithAnAttentionMaskOfOnes) {
  auto backend = open_model("tagger");
  auto logits = backend.logits(kIds, 7);
  ASSERT_TRUE(logits.has_value()) << logits.error().message();
  // Token t scores 10 for class ids[t] mod 7 (times its mask entry), 0 elsewhere.
  std::vector<float> want(kIds.size() * 7, 0.0f);
  for (size_t t = 0; t < kIds.size(); ++t) want[t * 7 + static_cast<size_t>(kIds[t] % 7)] = 10.0f;
  // Exact comparison works since 10 and 0 are exact floats. A zero in the attention mask would
  // turn that token's 10 into 0.
  EXPECT_EQ(*logits, want);

  // Any length, one token included; the session is reused.
  auto one = backend.logits(std::vector<int64_t>{3}, 7);
  ASSERT_TRUE(one.has_value()) << one.error().message();
  EXPECT_EQ(one->size(), 7u);
  EXPECT_EQ((*one)[3], 10.0f);
}

TEST(OrtBackend, EveryOptimisationLevelAndThreadCountOpens) {
  for (uint8_t level : {0, 1, 2}) {
    for (uint64_t threads : {0u, 1u, 3u}) {
      // The options are given in the order threads, level. A thread count of 0 must be accepted
      // too.
      auto backend = OrtBackend::open(generated_model("tagger"), {threads, level});
      ASSERT_TRUE(backend.has_value()) << int(level) << "/" << threads << ": " << backend.error().message();
      EXPECT_TRUE(backend->logits(kIds, 7).has_value());
    }
  }
}

TEST(OrtBackend, OptimisationLevelIndexes) {
  EXPECT_EQ(detail::runtime_optimization_level(0), std::optional<int>(0));
  EXPECT_EQ(detail::runtime_optimization_level(1), std::optional<int>(1));
  EXPECT_EQ(detail::runtime_optimization_level(2),
            std::optional<int>(3));  // layout, not extended (2) nor all (99)
  // A level above 2 has no runtime equivalent; open must turn that into a Runtime error, as
  // checked just below, instead of choosing another level.
  EXPECT_EQ(detail::runtime_optimization_level(3), std::nullopt);

  auto backend = OrtBackend::open(generated_model("tagger"), {0, 3});
  ASSERT_FALSE(backend.has_value());
  EXPECT_EQ(backend.error().kind, NerError::Kind::Runtime);
}

TEST(OrtBackend, OpenFailures) {
  testing::TempDir dir;
  // The directory is new and nothing is written under this name, so the file cannot exist.
  const auto missing = dir.path() / "model.onnx";
  auto absent = OrtBackend::open(missing, {});
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().kind, NerError::Kind::Runtime);
  EXPECT_EQ(absent.error().message(), "onnx runtime : File at `" + missing.string() + "` does not exist");

  const auto garbage = dir.write("garbage.onnx", "ceci n'est pas un modèle");
  auto invalid = OrtBackend::open(garbage, {});
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().kind, NerError::Kind::Runtime);
  // Checked apart from the two that follow, which an empty text would also satisfy.
  EXPECT_FALSE(invalid.error().text.empty());
  // The runtime's message alone, without its error code.
  EXPECT_THAT(invalid.error().text, Not(HasSubstr("ONNXRuntimeError")));
  EXPECT_THAT(invalid.error().text, Not(HasSubstr("ORT_")));
}

TEST(OrtBackend, OutputChecks) {
  struct Case {
    const char* model;
    size_t label_count;
    NerError::Kind kind;
    std::string message;
  };
  // Too many and too few labels are both refused. With no_classes and 0 labels the shape does
  // match, [1, 5, 0], so only a separate check for an empty class dimension can catch it.
  const Case cases[] = {
      {"tagger", 8, NerError::Kind::Model, "modèle : forme des logits [1, 5, 7], attendu [1, 5, 8]"},
      {"tagger", 6, NerError::Kind::Model, "modèle : forme des logits [1, 5, 7], attendu [1, 5, 6]"},
      {"tagger", 0, NerError::Kind::Model, "modèle : forme des logits [1, 5, 7], attendu [1, 5, 0]"},
      {"flat_logits", 7, NerError::Kind::Model, "modèle : forme des logits [5, 7], attendu [1, 5, 7]"},
      {"no_classes", 7, NerError::Kind::Model, "modèle : forme des logits [1, 5, 0], attendu [1, 5, 7]"},
      {"no_classes", 0, NerError::Kind::Model, "modèle : le modèle ne produit aucune classe"},
      {"int32_logits", 7, NerError::Kind::Runtime,
       "onnx runtime : Cannot extract Tensor<f32> from Tensor<i32>"},
      {"sequence_logits", 7, NerError::Kind::Runtime,
       "onnx runtime : Cannot extract a Tensor<f32> from Sequence<Tensor<f32>>"},
      {"no_logits", 7, NerError::Kind::Model, "modèle : le modèle n'a pas de sortie « logits »"},
  };
  for (const auto& c : cases) {
    // Opening succeeds for all these models, even the one without a logits output: the fault is
    // reported by logits.
    auto backend = open_model(c.model);
    auto logits = backend.logits(kIds, c.label_count);
    ASSERT_FALSE(logits.has_value()) << c.model << "/" << c.label_count;
    EXPECT_EQ(logits.error().kind, c.kind) << c.model << "/" << c.label_count;
    EXPECT_EQ(logits.error().message(), c.message) << c.model << "/" << c.label_count;
  }
}

TEST(OrtBackend, RunFailureIsARuntimeError) {
  // The model's inputs are named "ids" and "mask": the run itself fails.
  auto backend = open_model("other_inputs");
  // The backend feeds its ids under the name input_ids, which this model lacks. Only that name is
  // looked for, as the rest of the wording belongs to the runtime.
  auto logits = backend.logits(kIds, 7);
  ASSERT_FALSE(logits.has_value());
  EXPECT_EQ(logits.error().kind, NerError::Kind::Runtime);
  EXPECT_THAT(logits.error().message(), HasSubstr("input_ids"));
}

TEST(OrtBackend, MovedBackendKeepsItsSession) {
  auto backend = open_model("tagger");
  OrtBackend moved = std::move(backend);
  // Running after the move shows that the session went along with the object; a successful move
  // alone would not prove it.
  EXPECT_TRUE(moved.logits(kIds, 7).has_value());
}

TEST(ScriptedBackend, AnswersFromItsScriptAndRecordsCalls) {
  testing::ScriptedBackend scripted(
      [](size_t call, std::span<const int64_t> ids, size_t c) -> testing::ScriptedBackend::Answer {
        // Calls are numbered from 0, so the first one answers 5 ids times 2 labels = 10 scores and
        // the second one fails.
        if (call == 1) return std::unexpected(NerError::runtime("panne"));
        return std::vector<float>(ids.size() * c, 1.0f);
      });
  // Called through the interface, as code that only knows Backend would do.
  Backend& backend = scripted;
  EXPECT_EQ(backend.logits(kIds, 2)->size(), 10u);
  EXPECT_EQ(backend.logits(kIds, 2).error().message(), "onnx runtime : panne");
  // The failed call is recorded too.
  ASSERT_EQ(scripted.calls().size(), 2u);
  EXPECT_EQ(scripted.calls()[0].ids, kIds);
  EXPECT_EQ(scripted.calls()[0].label_count, 2u);
}

}  // namespace
}  // namespace merovan_ner::backend
