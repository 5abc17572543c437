// The engine over the committed corpus, with the shipped pack and no model: the three figures of the
// bench reach their targets (value recall overall and per label, precision, keep phrases).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine.hpp"
#include "merovan_core/entity.hpp"
#include "score.hpp"

namespace quality {
namespace {

// A model that finds every occurrence of one name, as the model adapter reports it.
class OneName final : public merovan_core::NerDetector {
 public:
  explicit OneName(std::string name) : name_(std::move(name)) {}

  std::expected<std::vector<merovan_core::Entity>, std::string> detect_entities(std::string_view text) override {
    std::vector<merovan_core::Entity> out;
    for (size_t at = text.find(name_); at != std::string_view::npos; at = text.find(name_, at + 1)) {
      merovan_core::Entity e;
      e.text = name_;
      e.label = "PER";
      e.set(merovan_core::entity::key::kSource, merovan_core::entity::source::kNer);
      e.set_json(merovan_core::entity::key::kScore, 0.9);
      e.set_json(merovan_core::entity::key::kChunk, 0u);
      e.start = at;
      e.end = at + name_.size();
      out.push_back(std::move(e));
    }
    return out;
  }

 private:
  std::string name_;
};

TEST(Bench, AModelsFindingsAreReplacedAndReportedInCodePoints) {
  // "é" before the name: byte and code-point offsets differ.
  const std::string text = "Le référent a reçu Zélindor Quastrevane ce matin.";
  auto alone = protect(text);
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_NE(alone->text.find("Quastrevane"), std::string::npos) << alone->text;

  OneName model("Zélindor Quastrevane");
  auto with_model = protect(text, model);
  ASSERT_TRUE(with_model) << with_model.error();
  EXPECT_EQ(with_model->text.find("Quastrevane"), std::string::npos) << with_model->text;
  ASSERT_EQ(with_model->replaced.size(), 1u);
  EXPECT_EQ(with_model->replaced[0].start, 19u);
  EXPECT_EQ(with_model->replaced[0].end, 39u);
  EXPECT_EQ(family(with_model->replaced[0].label), "PER");
}

TEST(Bench, TheCommittedCorpusMeetsTheTargets) {
  Score score;
  size_t documents = 0;
  for (const char* name : {"handwritten.jsonl", "synthetic.jsonl", "secteur.jsonl"}) {
    auto docs = read_corpus(std::string(QUALITY_CORPUS_DIR) + "/" + name);
    ASSERT_TRUE(docs) << docs.error();
    for (const auto& doc : *docs) {
      auto result = protect(doc.text);
      ASSERT_TRUE(result) << doc.id << ": " << result.error();
      add(score, doc, *result);
      ++documents;
    }
  }
  EXPECT_TRUE(on_target(score)) << report(score, documents);
  EXPECT_GT(score.keep.phrases, 0u);
}

}  // namespace
}  // namespace quality
