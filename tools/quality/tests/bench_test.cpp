// The engine over the committed corpus, with the shipped pack and no model: the three figures of the
// bench reach their targets (value recall overall and per label, precision, keep phrases).
#include <gtest/gtest.h>

#include "engine.hpp"
#include "score.hpp"

namespace quality {
namespace {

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
