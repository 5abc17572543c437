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

TEST(Score, RecallCountsAValueOnlyWhenNoOccurrenceIsLeft) {
  // Vire is replaced where it is annotated but still readable further on.
  const std::string text = "Mme Léa Morel habite à Vire. Vire est loin.";
  Score s;
  add(s, doc(text, {{4, 13, "PER"}, {23, 27, "LOC_CITY"}}),
      Protected{"Mme <PER_1> habite à <LOC_1>. Vire est loin.", {{4, 13, "PER"}, {23, 27, "LOC"}}});
  EXPECT_EQ(s.recall["LOC_CITY"].protected_, 1u);
  EXPECT_EQ(s.recall["LOC_CITY"].cleared, 0u);
  EXPECT_EQ(s.recall["PER"].cleared, 1u);
  EXPECT_TRUE(s.uncovered.empty());
  ASSERT_EQ(s.leaks.size(), 1u);
  // A value cut in two pieces is uncovered without being readable whole.
  Score cut;
  add(cut, doc(kText, {{4, 13, "PER"}}), Protected{"Mme <PER_1> <PER_2> habite à Vire.", {{4, 7, "PER"}, {8, 13, "PER"}}});
  EXPECT_EQ(cut.recall["PER"].cleared, 0u);
  ASSERT_EQ(cut.uncovered.size(), 1u);
  EXPECT_EQ(cut.uncovered[0].value, "Léa Morel");
}

TEST(Score, AKeepPhraseSurvivesOnlyWhenNoReplacementTouchesIt) {
  // "Mme Léa Morel habite à Vire." — the keep phrase is "habite à" (14..22).
  const struct {
    std::vector<Span> replaced;
    bool survives;
  } cases[] = {
      {{{4, 13, "PER"}, {23, 27, "LOC"}}, true},  // the values around it, not the phrase
      {{{4, 20, "PER"}}, false},                  // a replacement running into it
      {{{21, 27, "LOC"}}, false},                 // one that begins inside it
      {{{14, 22, "PER"}}, false},                 // the phrase itself
      {{{13, 14, "PER"}}, true},                  // touching its edge only
  };
  for (const auto& c : cases) {
    Score s;
    Document d = doc(kText, {{4, 13, "PER"}, {23, 27, "LOC_CITY"}});
    d.keep = {{14, 22, ""}};
    add(s, d, Protected{"", c.replaced});
    EXPECT_EQ(s.keep.phrases, 1u);
    EXPECT_EQ(s.keep.survived, c.survives ? 1u : 0u);
    EXPECT_EQ(s.broken.size(), c.survives ? 0u : 1u);
    if (!c.survives) EXPECT_EQ(s.broken[0].phrase, "habite à");
  }
  // Two replacements of one family break a phrase once for that family.
  Score s;
  Document d = doc(kText, {});
  d.keep = {{0, 28, ""}};
  add(s, d, Protected{"", {{4, 7, "PER"}, {8, 13, "PER_X"}, {23, 27, "LOC"}}});
  EXPECT_EQ(s.broken_by["PER"], 1u);
  EXPECT_EQ(s.broken_by["LOC"], 1u);
  EXPECT_EQ(s.keep.survived, 0u);
}

TEST(Score, TheReportShowsTheThreeFiguresAgainstTheirTargets) {
  Score s;
  Document kept = doc(kText, {{4, 13, "PER"}});
  kept.keep = {{14, 22, ""}};
  for (int i = 0; i < 20; ++i) add(s, kept, Protected{"<PER_1>", {{4, 13, "PER"}}});
  add(s, doc(kText, {{4, 13, "PER"}, {23, 27, "LOC_CITY"}}), Protected{"Vire", {{14, 22, "PER"}}});
  std::string r = report(s, 21);
  EXPECT_THAT(r, ::testing::HasSubstr("21 documents"));
  EXPECT_THAT(r, ::testing::ContainsRegex("PER +21 +95\\.2 % +95\\.2 % +manquée"));
  EXPECT_THAT(r, ::testing::ContainsRegex("LOC_CITY +1 +0\\.0 % +0\\.0 % +manquée"));
  EXPECT_THAT(r, ::testing::ContainsRegex("PER +21 +95\\.2 % +100\\.0 %"));  // precision, phrases kept
  EXPECT_THAT(r, ::testing::HasSubstr("rappel des valeurs : 90.9 % (cible 99 %, manquée)"));
  EXPECT_THAT(r, ::testing::HasSubstr("précision : 95.2 % (cible 90 %, atteinte)"));
  EXPECT_THAT(r, ::testing::HasSubstr("phrases gardées : 20 sur 20, 100.0 % (cible 97 %, atteinte)"));
  EXPECT_THAT(r, ::testing::HasSubstr("d1 PER « habite à »"));  // the false finding
  EXPECT_FALSE(on_target(s));
  Score good;
  for (int i = 0; i < 400; ++i) add(good, kept, Protected{"<PER_1>", {{4, 13, "PER"}}});
  EXPECT_TRUE(on_target(good));
  // 96 of 100 values of one label is under that label's target, though 99.2 % of all are cleared.
  Score one_label = good;
  for (int i = 0; i < 4; ++i) add(one_label, doc(kText, {{23, 27, "LOC_CITY"}}), Protected{"Vire", {}});
  for (int i = 0; i < 96; ++i) add(one_label, doc(kText, {{23, 27, "LOC_CITY"}}), Protected{"", {{23, 27, "LOC"}}});
  EXPECT_FALSE(on_target(one_label));
}

// A corpus file of its own for the running test: the test runner starts tests in parallel processes.
std::string write_temp(const std::string& content) {
  std::string path = ::testing::TempDir() + "/corpus-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl";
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

TEST(Corpus, ReadsKeepPhrasesAndRefusesOneOverAValue) {
  auto docs = read_corpus(write_temp(
      R"({"id":"a","kind":"note","text":"Née à Évry.","spans":[{"start":6,"end":10,"label":"LOC_CITY","text":"Évry"}],)"
      R"("keep":[{"start":0,"end":5,"text":"Née à"}]})"
      "\n"));
  ASSERT_TRUE(docs) << docs.error();
  ASSERT_EQ((*docs)[0].keep.size(), 1u);
  EXPECT_EQ((*docs)[0].keep[0].end, 5u);
  auto over = read_corpus(write_temp(
      R"({"id":"a","kind":"note","text":"Née à Évry.","spans":[{"start":6,"end":10,"label":"LOC_CITY","text":"Évry"}],)"
      R"("keep":[{"start":4,"end":10,"text":"à Évry"}]})"
      "\n"));
  ASSERT_FALSE(over);
  EXPECT_THAT(over.error(), ::testing::HasSubstr("recouvre une valeur annotée"));
}

TEST(Corpus, TheCommittedCorpusIsLargeEnoughAndWellFormed) {
  const std::set<std::string> labels = {
      "PER", "ORG",   "ETAB",  "LOC_CITY", "LOC_DEPARTEMENT", "ADDR_FULL",  "ADDR_STREET", "DATE", "TIME",
      "AGE", "PHONE", "EMAIL", "NIR",      "CAF_NUM",         "ID_DOSSIER", "PATHOLOGY"};
  auto synthetic = read_corpus(QUALITY_CORPUS_DIR "/synthetic.jsonl");
  auto handwritten = read_corpus(QUALITY_CORPUS_DIR "/handwritten.jsonl");
  auto sector = read_corpus(QUALITY_CORPUS_DIR "/secteur.jsonl");
  ASSERT_TRUE(synthetic) << synthetic.error();
  ASSERT_TRUE(handwritten) << handwritten.error();
  ASSERT_TRUE(sector) << sector.error();
  EXPECT_GE(synthetic->size(), 200u);
  EXPECT_GE(handwritten->size(), 20u);
  EXPECT_GE(sector->size(), 30u);
  size_t phrases = 0;
  for (const auto& d : *sector) phrases += d.keep.size();
  EXPECT_GE(phrases, 300u);
  std::set<std::string> ids;
  for (const auto* set : {&*synthetic, &*handwritten, &*sector}) {
    for (const auto& d : *set) {
      EXPECT_TRUE(ids.insert(d.id).second) << d.id;
      EXPECT_FALSE(d.gold.empty()) << d.id;
      for (const auto& g : d.gold) EXPECT_TRUE(labels.contains(g.label)) << d.id << " " << g.label;
    }
  }
}

}  // namespace
}  // namespace quality
