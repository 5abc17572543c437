#include "score.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

namespace quality {
namespace {

Document doc(std::string text, std::vector<Span> gold) {
  return Document{"d1", "note", std::move(text), std::move(gold)};
}

// "Mme Léa Morel habite à Vire." — code points: Léa Morel is 4..13, Vire is 23..27.
const char* const kText = "Mme Léa Morel habite à Vire.";

TEST(Score, AValueIsProtectedOnlyWhenOneReplacementCoversAllOfIt) {
  const struct {
    std::vector<Span> replaced;
    size_t protected_;
    size_t typed;
  } cases[] = {
      {{{4, 13, "PER"}}, 1, 1},
      {{{0, 13, "PER"}}, 1, 1},                 // the title with it
      {{{4, 13, "ORG"}}, 1, 0},                 // protected, under another family
      {{{4, 7, "PER"}, {8, 13, "PER"}}, 0, 0},  // two pieces: the space between them is not replaced
      {{{8, 13, "PER"}}, 0, 0},                 // the given name stays
      {{}, 0, 0},
  };
  for (const auto& c : cases) {
    Score s;
    add(s, doc(kText, {{4, 13, "PER"}}), Protected{"", c.replaced});
    EXPECT_EQ(s.recall["PER"].gold, 1u);
    EXPECT_EQ(s.recall["PER"].protected_, c.protected_);
    EXPECT_EQ(s.recall["PER"].typed, c.typed);
  }
}

TEST(Score, FamiliesGroupTheSubLabels) {
  EXPECT_EQ(family("LOC_CITY"), "LOC");
  EXPECT_EQ(family("LOC_DEPARTEMENT"), "LOC");
  EXPECT_EQ(family("ADDR_FULL"), "ADDR");
  EXPECT_EQ(family("ORG_CAF"), "ORG");
  EXPECT_EQ(family("ETAB_EHPAD"), "ETAB");
  EXPECT_EQ(family("PERSON"), "PERSON");  // a prefix without its underscore is another label
  EXPECT_EQ(family("DATE"), "DATE");
  Score s;
  add(s, doc(kText, {{23, 27, "LOC_CITY"}}), Protected{"", {{23, 27, "LOC"}}});
  EXPECT_EQ(s.recall["LOC_CITY"].typed, 1u);
}

TEST(Score, PrecisionCountsReplacementsThatTouchAnAnnotatedValue) {
  Score s;
  add(s, doc(kText, {{4, 13, "PER"}}), Protected{"", {{0, 5, "PER"}, {14, 20, "PER"}, {23, 27, "LOC"}}});
  EXPECT_EQ(s.precision["PER"].replaced, 2u);
  EXPECT_EQ(s.precision["PER"].correct, 1u);
  EXPECT_EQ(s.precision["LOC"].replaced, 1u);
  EXPECT_EQ(s.precision["LOC"].correct, 0u);
}

TEST(Score, ALeakIsTheValueStillReadableAsAWord) {
  const struct {
    const char* protected_text;
    bool leak;
  } cases[] = {
      {"<PER_1> habite à <LOC_1>.", false},      {"Mme <PER_1> habite à Vire.", true},
      {"Mme <PER_1> habite à VIRE.", true},       // whatever the case
      {"Mme <PER_1> habite à Virement.", false},  // inside a longer word
      {"Mme <PER_1> habite à Vire_2.", false},
  };
  for (const auto& c : cases) {
    Score s;
    add(s, doc(kText, {{23, 27, "LOC_CITY"}}), Protected{c.protected_text, {}});
    EXPECT_EQ(s.leaks.size(), c.leak ? 1u : 0u) << c.protected_text;
  }
  Score s;
  add(s, doc("Tél. 06 12 34 56 78", {{5, 19, "PHONE"}}), Protected{"Tél. 06 12 34 56 78", {}});
  ASSERT_EQ(s.leaks.size(), 1u);
  EXPECT_EQ(s.leaks[0].value, "06 12 34 56 78");
  EXPECT_TRUE(is_identifier(s.leaks[0].label));
  EXPECT_THAT(report(s, 1), ::testing::HasSubstr("[identifiant] d1 PHONE « 06 12 34 56 78 »"));
}

TEST(Score, TheReportShowsRecallAgainstTheTarget) {
  Score s;
  for (int i = 0; i < 20; ++i) add(s, doc(kText, {{4, 13, "PER"}}), Protected{"", {{4, 13, "PER"}}});
  add(s, doc(kText, {{4, 13, "PER"}, {23, 27, "LOC_CITY"}}), Protected{"", {}});
  std::string r = report(s, 21);
  EXPECT_THAT(r, ::testing::HasSubstr("21 documents"));
  EXPECT_THAT(r, ::testing::ContainsRegex("PER +21 +95\\.2 % +95\\.2 % +atteinte"));
  EXPECT_THAT(r, ::testing::ContainsRegex("LOC_CITY +1 +0\\.0 % +0\\.0 % +manquée"));
}

std::string write_temp(const std::string& content) {
  std::string path = ::testing::TempDir() + "/corpus.jsonl";
  std::ofstream(path) << content;
  return path;
}

TEST(Corpus, ReadsSpansInCodePoints) {
  auto docs = read_corpus(write_temp(
      R"({"id":"a","kind":"note","text":"Née à Évry.","spans":[{"start":6,"end":10,"label":"LOC_CITY","text":"Évry"}]})"
      "\n"));
  ASSERT_TRUE(docs) << docs.error();
  ASSERT_EQ(docs->size(), 1u);
  EXPECT_EQ((*docs)[0].gold[0].start, 6u);
}

TEST(Corpus, RefusesASpanThatDoesNotDesignateItsText) {
  const char* lines[] = {
      R"({"id":"a","kind":"note","text":"Née à Évry.","spans":[{"start":5,"end":9,"label":"LOC_CITY","text":"Évry"}]})",
      R"({"id":"a","kind":"note","text":"Évry","spans":[{"start":2,"end":9,"label":"LOC_CITY","text":"Évry"}]})",
      R"({"id":"a","text":"Évry","spans":[]})",
      "pas du JSON",
  };
  for (const char* line : lines) {
    auto docs = read_corpus(write_temp(std::string(line) + "\n"));
    EXPECT_FALSE(docs) << line;
  }
  EXPECT_FALSE(read_corpus("/nonexistent/corpus.jsonl"));
}

TEST(Corpus, TheCommittedCorpusIsLargeEnoughAndWellFormed) {
  const std::set<std::string> labels = {
      "PER", "ORG",   "ETAB",  "LOC_CITY", "LOC_DEPARTEMENT", "ADDR_FULL",  "ADDR_STREET", "DATE", "TIME",
      "AGE", "PHONE", "EMAIL", "NIR",      "CAF_NUM",         "ID_DOSSIER", "PATHOLOGY"};
  auto synthetic = read_corpus(QUALITY_CORPUS_DIR "/synthetic.jsonl");
  auto handwritten = read_corpus(QUALITY_CORPUS_DIR "/handwritten.jsonl");
  ASSERT_TRUE(synthetic) << synthetic.error();
  ASSERT_TRUE(handwritten) << handwritten.error();
  EXPECT_GE(synthetic->size(), 200u);
  EXPECT_GE(handwritten->size(), 20u);
  std::set<std::string> ids;
  for (const auto* set : {&*synthetic, &*handwritten}) {
    for (const auto& d : *set) {
      EXPECT_TRUE(ids.insert(d.id).second) << d.id;
      EXPECT_FALSE(d.gold.empty()) << d.id;
      for (const auto& g : d.gold) EXPECT_TRUE(labels.contains(g.label)) << d.id << " " << g.label;
    }
  }
}

}  // namespace
}  // namespace quality
