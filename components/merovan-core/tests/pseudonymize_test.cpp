#include "merovan_core/pseudonymize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "entity_fixtures.hpp"
#include "merovan_core/literal.hpp"
#include "merovan_core/propagation.hpp"

namespace merovan_core::pseudonymize {
namespace {

Entity at(std::string_view text, std::string_view value, std::string label, size_t nth = 0) {
  Entity e = testing::entity_at(text, value, std::move(label), nth);
  return e;
}

struct Session {
  pack::StoreResources resources;
  store::Store store{resources};
  Session() = default;
  explicit Session(std::vector<std::string> stopwords) {
    for (auto& w : stopwords) resources.stopwords.insert(w);
  }
  Traced go(std::string_view text, std::vector<Entity>& list) {
    auto r = pseudonymize_text_traced(text, list, store);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or(Traced{});
  }
};

std::string status(const Entity& e) { return std::string(e.attr_str("pseudo_status")); }

TEST(Pseudonymize, NoEntitiesStillRunsThePostRules) {
  Session run;
  std::vector<Entity> none;
  Traced t = run.go("Dose 2,5 mg;ok", none);
  EXPECT_EQ(t.text, "Dose 2,5 mg; ok");
  EXPECT_EQ(t.counts, PseudoCounts{});
  EXPECT_TRUE(t.trace.empty());
}

TEST(Pseudonymize, NumbersValuesFromTheEndOfTheTextBackwards) {
  Session run;
  std::string text = "Paul Martin a vu Marie Durand.";
  std::vector<Entity> list = {at(text, "Paul Martin", "PER"), at(text, "Marie Durand", "PER")};
  Traced t = run.go(text, list);
  EXPECT_EQ(t.text, "<PER_2> a vu <PER_1>.");
  EXPECT_EQ(list[1].attr_str("pseudo"), "<PER_1>");
  EXPECT_EQ(t.trace, (std::vector<size_t>{1, 0}));
  EXPECT_EQ(t.counts.replaced, 2u);
}

TEST(Pseudonymize, NestedEntityIsCoveredAndSettledAfterItsContainer) {
  Session run;
  std::string text = "Jean Dupont habite ici.";
  std::vector<Entity> list = {at(text, "Dupont", "PER"), at(text, "Jean Dupont", "PER")};
  Traced t = run.go(text, list);
  EXPECT_EQ(t.text, "<PER_1> habite ici.");
  EXPECT_EQ(status(list[0]), "covered");
  EXPECT_EQ(list[0].attr_str("pseudo"), "<PER_1>");
  EXPECT_EQ(t.trace, (std::vector<size_t>{1, 0}));
  EXPECT_EQ(t.counts.replaced, 1u);
  EXPECT_EQ(t.counts.covered, 1u);
  // Status keys come after the existing attributes, in their fixed order.
  EXPECT_EQ(list[1].attrs.dump(),
            R"({"source":"RULES","pseudo_status":"replaced","pseudo":"<PER_1>","pseudo_reason":null})");
}

// Among entities that begin at the same byte the longest is settled first, whatever the input order;
// the shorter ones inside it are then covered instead of cutting it.
TEST(Pseudonymize, TheLongestOfEntitiesWithOneStartIsSettledFirst) {
  Session run;
  std::string text = "Jean Dupont Martin habite ici.";
  std::vector<Entity> list = {at(text, "Jean", "PER"), at(text, "Jean Dupont", "PER"),
                              at(text, "Jean Dupont Martin", "PER")};
  Traced t = run.go(text, list);
  EXPECT_EQ(t.text, "<PER_1> habite ici.");
  EXPECT_EQ(status(list[2]), "replaced");
  EXPECT_EQ(status(list[1]), "covered");
  EXPECT_EQ(status(list[0]), "covered");
  EXPECT_EQ(list[0].attr_str("pseudo"), "<PER_1>");
  EXPECT_EQ(t.trace, (std::vector<size_t>{2, 1, 0}));
}

TEST(Pseudonymize, StatusesOfOverlapsAndBadOffsets) {
  Session run({"foyer"});
  std::string text = "Marie Curie Durand vit au foyer Les Lilas.";
  Entity straddling = at(text, "Curie Durand", "ORG");
  Entity wrong = at(text, "Les Lilas", "LOC");
  wrong.text = "Les Roses";  // its offsets no longer designate its text
  Entity past_end = at(text, "Lilas", "LOC");
  past_end.start = text.size() - 2;
  past_end.end = text.size() + 3;
  Entity mid_char = at(text, "vit", "PER");
  std::string accented = "é" + text;
  std::vector<Entity> list = {at(text, "Marie Curie", "PER"), straddling, wrong, past_end,
                              at(text, "foyer", "ORG")};
  Traced t = run.go(text, list);
  EXPECT_EQ(status(list[0]), "replaced");
  EXPECT_EQ(status(list[1]), "rejected");
  EXPECT_EQ(list[1].attr_str("pseudo_reason"), "partial_overlap");
  EXPECT_TRUE(list[1].attr("pseudo")->is_null());
  EXPECT_EQ(list[2].attr_str("pseudo_reason"), "offset_mismatch");
  EXPECT_EQ(list[3].attr_str("pseudo_reason"), "offset_mismatch");
  EXPECT_EQ(status(list[4]), "preserved");
  EXPECT_EQ(list[4].attr_str("pseudo_reason"), "stopword");
  EXPECT_EQ(t.text, "<PER_1> Durand vit au foyer Les Lilas.");
  EXPECT_EQ(t.counts.replaced + t.counts.covered + t.counts.preserved + t.counts.rejected, list.size());

  // An offset inside a two-byte character is never a boundary.
  Session other;
  std::vector<Entity> bad = {mid_char};
  bad[0].start = 1;
  bad[0].end = 4;
  bad[0].text = accented.substr(1, 3);
  other.go(accented, bad);
  EXPECT_EQ(bad[0].attr_str("pseudo_reason"), "offset_mismatch");
}

TEST(Pseudonymize, EntityInsideAPreservedOneGetsItsOwnChance) {
  Session run;
  std::string text = "La maison de Dupont ferme.";
  // "La maison de Dupont" as ORG is refused by the store as a narrative phrase.
  run.resources.narrative_verbs.insert("maison");
  std::vector<Entity> list = {at(text, "La maison de Dupont", "PER"), at(text, "Dupont", "PER")};
  Traced t = run.go(text, list);
  EXPECT_EQ(status(list[0]), "preserved");
  EXPECT_EQ(status(list[1]), "replaced");
  EXPECT_EQ(t.text, "La maison de <PER_1> ferme.");
}

TEST(Pseudonymize, SameSpanTwiceAndPartialOverlapAfterAPreservedEntity) {
  Session run;
  std::string text = "Chez Paul Martin.";
  std::vector<Entity> list = {at(text, "Paul Martin", "PER"), at(text, "Paul Martin", "ORG")};
  Traced t = run.go(text, list);
  EXPECT_EQ(status(list[0]), "replaced");
  EXPECT_EQ(status(list[1]), "covered");
  EXPECT_EQ(list[1].attr_str("pseudo"), "<PER_1>");

  Session second;
  second.resources.stopwords.insert("chez paul");
  std::vector<Entity> overlap = {at(text, "Chez Paul", "PER"), at(text, "Paul Martin", "PER")};
  Traced u = second.go(text, overlap);
  EXPECT_EQ(status(overlap[0]), "preserved");
  EXPECT_EQ(status(overlap[1]), "replaced");
  EXPECT_EQ(u.text, "Chez <PER_1>.");
}

// A person that straddles a replacement keeps no clear rest: each part outside the replacements gets
// its own placeholder, the same one when it is a value already given one.
TEST(Pseudonymize, TheClearRestOfAStraddlingPersonIsReplaced) {
  struct Case {
    const char* text;
    const char* first;       // replaced first
    const char* straddling;  // a person that begins inside it and runs past it
    const char* expected;
    const char* status;          // of the straddling person
    const char* also = nullptr;  // another person found at its first occurrence
  };
  const Case cases[] = {
      {"Pour le requérant : MM. R. Reed, conseils.", "MM. R", "R. Reed",
       "Pour le requérant : <PER_1>. <PER_2>, conseils.", "covered"},
      {"Vu Anne Marlon Berthe hier.", "Anne Marlon", "n Berthe", "Vu <PER_1> <PER_2> hier.", "covered"},
      {"Vu Anne Marlon Berthe hier.", "Anne Marlon", "arlon Berthe", "Vu <PER_1> <PER_2> hier.", "covered"},
      // The rest is a value already replaced elsewhere: the same placeholder.
      {"Berthe, puis Anne Marlon Berthe.", "Anne Marlon", "Marlon Berthe", "<PER_2>, puis <PER_1> <PER_2>.",
       "covered", "Berthe"},
      // A rest too short to be a name stays in clear: the person remains rejected.
      {"Vu Anne Marlon B. hier.", "Anne Marlon", "Marlon B", "Vu <PER_1> B. hier.", "rejected"},
  };
  for (const Case& c : cases) {
    Session run;
    const std::string text = c.text;
    std::vector<Entity> list = {at(text, c.first, "PER"), at(text, c.straddling, "PER")};
    if (c.also != nullptr) list.push_back(at(text, c.also, "PER"));
    Traced t = run.go(text, list);
    EXPECT_EQ(t.text, c.expected) << c.text;
    EXPECT_EQ(status(list[1]), c.status) << c.text;
    EXPECT_EQ(t.counts.replaced + t.counts.covered + t.counts.preserved + t.counts.rejected, list.size());
    EXPECT_EQ(t.counts.residual, std::string_view(c.status) == "rejected" ? 1u : 0u) << c.text;
  }
}

// A placeholder already written in the text is never issued for a new value: its number is skipped.
TEST(Pseudonymize, APlaceholderOfTheTextIsNeverIssuedAgain) {
  Session run;
  std::string text = "Le courrier contenait <PER_1> et <PER_3>. Jean Dupont et Paul Martin sont venus.";
  std::vector<Entity> list = {at(text, "Jean Dupont", "PER"), at(text, "Paul Martin", "PER")};
  Traced t = run.go(text, list);
  EXPECT_EQ(t.text, "Le courrier contenait <PER_1> et <PER_3>. <PER_4> et <PER_2> sont venus.");
  EXPECT_EQ(*run.store.placeholder_of("Paul Martin"), "<PER_2>");
  EXPECT_EQ(*run.store.placeholder_of("Jean Dupont"), "<PER_4>");
}

// What the run leaves in clear is counted among the residual values: a preserved value, a rejected
// one and the clear rest of a finding that straddles a replacement; a preserved value whose words
// all ended up replaced is not.
TEST(Pseudonymize, ResidualCountsWhatIsLeftInClear) {
  Session run({"le centre"});
  std::string text = "Le Centre de Lille. Voir Lyon Part-Dieu et Jo.";
  Entity wrong = at(text, "Jo", "LOC");
  wrong.text = "Ja";
  std::vector<Entity> list = {at(text, "Le Centre", "ORG"), at(text, "Lille", "LOC"), at(text, "Lyon", "LOC"),
                              at(text, "Lyon Part-Dieu", "ORG"), wrong};
  list[3].start += 2;  // "on Part-Dieu" straddles "Lyon"
  list[3].text = list[3].text.substr(2);
  Traced t = run.go(text, list);
  EXPECT_EQ(status(list[0]), "preserved");
  EXPECT_EQ(status(list[3]), "rejected");
  EXPECT_EQ(status(list[4]), "rejected");
  // "Le Centre" (preserved, in clear), "Part-Dieu" (the straddling rest) and "Jo"'s text "Ja" (not
  // in the text: not counted).
  EXPECT_EQ(t.counts.residual, 2u) << t.text;

  Session covered({"le centre de lille"});
  std::vector<Entity> inner = {at(text, "Le Centre de Lille", "ORG"), at(text, "Lille", "LOC")};
  Traced u = covered.go(text, inner);
  EXPECT_EQ(status(inner[0]), "preserved");
  EXPECT_EQ(u.counts.residual, 0u) << u.text;
}

TEST(Pseudonymize, LineFeedsOfAReplacedSpanAreKept) {
  Session run;
  std::string text = "A: Jean\n\nDupont, fin";
  std::vector<Entity> list = {at(text, "Jean\n\nDupont", "PER")};
  Traced t = run.go(text, list);
  EXPECT_EQ(t.text, "A: <PER_1>\n\n, fin");
}

TEST(Pseudonymize, ResidualCountsDistinctValuesStillPresentAsWholeWords) {
  struct Case {
    std::string text;
    std::vector<std::string> found;  // each found at its first occurrence
    size_t residual;
  };
  const std::vector<Case> cases = {
      {"Jean Dupont vient. Plus tard Jean\nDupont repart.", {"Jean Dupont"}, 1},
      {"Dupont vient. Dupontel et Dupont_2 aussi.", {"Dupont"}, 0},
      {"Jean Dupont et Jean  Dupont, puis Jean Dupont.", {"Jean Dupont", "Jean  Dupont"}, 1},
      {"Rien à signaler.", {}, 0},
      // Values that begin with the same word are each looked for.
      {"Jean Dupont et Jean Martin. Puis Jean Martin, Jean Durand.", {"Jean Dupont", "Jean Martin"}, 1},
      {"Jean Martin et Jean Dupont. Puis Jean Martin, Jean Durand.", {"Jean Martin", "Jean Dupont"}, 1},
  };
  for (const Case& c : cases) {
    Session run;
    std::vector<Entity> list;
    for (const auto& f : c.found) list.push_back(at(c.text, f, "PER"));
    Traced t = run.go(c.text, list);
    EXPECT_EQ(t.counts.residual, c.residual) << c.text << " -> " << t.text;
  }
}

TEST(Pseudonymize, ExistingStatusKeysKeepTheirPosition) {
  Session run;
  std::string text = "Voir Jean Dupont.";
  Entity e = at(text, "Jean Dupont", "PER");
  e.set("pseudo_status", "old");
  e.set("score", "1");
  std::vector<Entity> list = {e};
  run.go(text, list);
  EXPECT_EQ(
      list[0].attrs.dump(),
      R"({"source":"RULES","pseudo_status":"replaced","score":"1","pseudo":"<PER_1>","pseudo_reason":null})");
}

TEST(Pseudonymize, APriorCorrespondenceKeepsItsPlaceholders) {
  pack::StoreResources res;
  store::Mapping prior{{{"Marie Durand", "<PER_7>"}}, {{"PER", 7}}};
  auto st = store::Store::with_mapping(res, prior);
  ASSERT_TRUE(st.has_value());
  std::string text = "Paul Martin a vu Marie Durand.";
  std::vector<Entity> list = {at(text, "Paul Martin", "PER"), at(text, "Marie Durand", "PER")};
  auto t = pseudonymize_text_traced(text, list, *st);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->text, "<PER_8> a vu <PER_7>.");
}

TEST(Pseudonymize, AnExhaustedCounterFailsTheCallInsteadOfLeavingTheValueInClear) {
  pack::StoreResources res;
  store::Mapping prior{{}, {{"PER", 4294967295u}}};
  auto st = store::Store::with_mapping(res, prior);
  ASSERT_TRUE(st.has_value());
  std::string text = "Voir Jean Dupont.";
  std::vector<Entity> list = {at(text, "Jean Dupont", "PER")};
  auto t = pseudonymize_text_traced(text, list, *st);
  ASSERT_FALSE(t.has_value());
  EXPECT_NE(t.error().find("PER"), std::string::npos) << t.error();
}

// Putting every replaced value back in place of its placeholder gives back the text, apart from the
// spaces that the post-processing rules add.
TEST(Pseudonymize, ReidentifyingGivesBackTheText) {
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> cases = {
      {"M. Jean Dupont (né le 03/03/1975) vit au 12 rue des Lilas, 75011 Paris ; tél. 06 12 34 56 78.",
       {{"Jean Dupont", "PER"},
        {"03/03/1975", "DATE"},
        {"12 rue des Lilas, 75011 Paris", "ADDR_FULL"},
        {"06 12 34 56 78", "PHONE"}}},
      {"Suivi par l'EHPAD Les Tilleuls de Lyon ;Marie Curie l'a vu à 14h30, dose 2,5 mg.",
       {{"EHPAD Les Tilleuls de Lyon", "ETAB"}, {"Marie Curie", "PER"}, {"14h30", "TIME"}}},
      {"Dupont12 et 3Durand", {{"Dupont", "PER"}, {"Durand", "PER"}}},
  };
  for (const auto& [text, found] : cases) {
    Session run;
    std::vector<Entity> list;
    for (const auto& [v, l] : found) list.push_back(at(text, v, l));
    list = propagation::propagate_known_values(text, std::move(list));
    Traced t = run.go(text, list);
    std::string back = t.text;
    for (const auto& [clear, ph] : run.store.by_value()) {
      for (size_t p = back.find(ph); p != std::string::npos; p = back.find(ph, p + clear.size())) {
        back.replace(p, ph.size(), clear);
      }
    }
    auto without_spaces = [](std::string s) {
      std::erase(s, ' ');
      return s;
    };
    EXPECT_EQ(without_spaces(back), without_spaces(text)) << t.text;
    EXPECT_EQ(t.counts.residual, 0u);
    for (const auto& [clear, ph] : run.store.by_value())
      EXPECT_EQ(t.text.find(clear), std::string::npos) << clear;
  }
}

TEST(PostRules, TableOfRewrites) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\" <PER_1> \"", "<PER_1>"},
      {"\"\t<PER_1>\u00a0\"", "<PER_1>"},
      {"<PER_1>2", "<PER_1> 2"},
      {"2<PER_1>", "2 <PER_1>"},
      {"M<PER_1>", "M <PER_1>"},
      {"<PER_1>rue", "<PER_1> rue"},
      {"<PER_1>Rue", "<PER_1> Rue"},
      {"<PER_1>Élise", "<PER_1> Élise"},
      {"<PER_1>\u212a", "<PER_1> \u212a"},
      {"<PER_1>ı", "<PER_1> ı"},
      {"<PER_1>ß", "<PER_1>ß"},
      {"\"<PER_1>\"2", "<PER_1> 2"},
      {"<PER_1><LOC_2>", "<PER_1><LOC_2>"},
      {"a;b", "a; b"},
      {"x>5", "x> 5"},
      {"5<x", "5 <x"},
      {",,a", ", ,a"},
      {"a, b", "a, b"},
      {"fin,", "fin,"},
      {"", ""},
      // Decimal numbers keep their comma.
      {"12,5", "12,5"},
      {"2,5 mg et 3,50 €", "2,5 mg et 3,50 €"},
      {"1,a", "1, a"},
      {"a,5", "a, 5"},
      {"1;2", "1; 2"},
      {"٣,٤", "٣,٤"},
  };
  for (const auto& [in, want] : cases) {
    auto got = apply_post(in);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, want) << in;
  }
}

// The output buffer is sized for a quarter more than the input; a text that grows more takes the
// second attempt.
TEST(PostRules, TextThatGrowsBeyondTheFirstBuffer) {
  std::string in;
  std::string want;
  for (int i = 0; i < 100; ++i) {
    in += "a;";
    want += i + 1 < 100 ? "a; " : "a;";
  }
  auto got = apply_post(in);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, want);
}

TEST(PostRules, FirstUseFromManyThreadsAtOnce) {
  std::vector<std::jthread> threads;
  std::vector<std::string> out(8);
  for (size_t i = 0; i < out.size(); ++i) {
    threads.emplace_back([&out, i] { out[i] = apply_post("a,b<PER_1>2").value_or("erreur"); });
  }
  threads.clear();
  for (const auto& s : out) EXPECT_EQ(s, "a, b <PER_1> 2");
}

TEST(Literal, WordCharacters) {
  std::string text = "a_é ²-";
  EXPECT_TRUE(literal::word_at(text, 0));
  EXPECT_TRUE(literal::word_at(text, 1));
  EXPECT_TRUE(literal::word_at(text, 2));   // é
  EXPECT_FALSE(literal::word_at(text, 4));  // space
  EXPECT_TRUE(literal::word_at(text, 5));   // superscript two is numeric
  EXPECT_FALSE(literal::word_at(text, 7));  // hyphen
  EXPECT_FALSE(literal::word_at(text, text.size()));
  EXPECT_FALSE(literal::word_before(text, 0));
  EXPECT_TRUE(literal::word_before(text, 4));  // after é
  EXPECT_FALSE(literal::word_before(text, 5));
}

}  // namespace
}  // namespace merovan_core::pseudonymize
