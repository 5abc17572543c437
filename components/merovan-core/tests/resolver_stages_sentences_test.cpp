// The whole resolution run on sentences of the kind social workers write: the three detectors'
// candidates go in, the arbitrated entities come out in order, each with its own alias entry and a
// text equal to the slice of its offsets.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "merovan_core/pack.hpp"
#include "resolver_stages_harness.hpp"

namespace merovan_core::resolver {
namespace {

using testing::cand;
using testing::expect_slices;

// The stage section plus the clean-up and context patterns of the first stages, as the pack writes them.
nlohmann::ordered_json sentence_section() {
  // Work starts from the shared stage section and edits this local copy, so the other users of
  // `stage_section` are not affected. The patterns below go under `code`, and the priorities are
  // set at the top level.
  auto s = testing::stage_section();
  // The lambda captures `s` by reference and assigns through `operator[]`, so a name already in
  // the section is replaced and a new one is added. A misspelt name would therefore add an entry
  // without any error here.
  const auto set = [&](const char* name, const char* pattern) {
    s["code"][name] = merovan_core::testing::rule_variant(pattern);
  };
  set("surface_leading", "^[. ]+");
  set("surface_orphan",
      R"((?:[ ,;:(\-–]+(?:de|du|des|d'|la|le|les|l'|et|ou|à|au|aux))+[ ,;:(\-–]*$|[ ,;:(\-–]+$)");
  set("sentence_break", R"([.!?;](?:\s|$)|\n)");
  set("postcode_before_city", R"((?:0[1-9]|[1-8]\d|9[0-8])\d{3} ?$)");
  set("cedex_after_city", "^ (?:CEDEX|Cedex|cedex)(?: \\d{1,2})?");
  // This assignment replaces the whole priorities object, so a priority that the stage section may
  // have held does not survive. A label family that a sentence needs ranked has to be listed here.
  s["priorities"] = {{"NER_PER", 2.0}, {"NER_LOC", 1.5}, {"RULES_DATE", 4.0}, {"MERGED_TYPE_LOC_ETAB", 3.6}};
  return s;
}

using Row = std::tuple<std::string, std::string, std::optional<std::string>>;  // text, label, sub-label

// Only text, label and sub-label are kept, so a failed comparison prints short rows. Offsets are
// left out on purpose of the tuple and have to be checked separately with `expect_slices`.
std::vector<Row> rows(const std::vector<Entity>& list) {
  std::vector<Row> out;
  for (const Entity& e : list) out.emplace_back(e.text, e.label, e.sub_label);
  return out;
}

// One run over the three detectors' candidates, with an empty gazetteer and the test store words.
Resolution resolve(const std::string& text, std::vector<Entity> ner, std::vector<Entity> rules,
                   std::vector<Entity> found) {
  // The three statics are built on the first call and shared by the later ones, so the patterns
  // are prepared once per process. The candidate vectors are taken by value and moved on, which
  // means each test must bring fresh ones.
  static const Resolver resolver = testing::make_resolver(sentence_section());
  static const auto gazetteer = merovan_core::testing::make_gazetteer();
  static const auto store = testing::store_words();
  return resolver.resolve_aliased(std::move(ner), std::move(rules), std::move(found), text, gazetteer, store);
}

// The text packs several cases into three sentences: a year outside the reported date, a civil
// title followed by a function, two persons in one candidate, and a postcode that no detector
// reports. Changing a word here means changing both the candidates and the expected rows.
const std::string kReport =
    "Mme Jeanne Roux vit à l'EHPAD de Villeurbanne depuis le 3 mars 2021. L'ADAPEI de la Loire "
    "l'accompagne avec Monsieur le Maire Dupont. Ses enfants, Marie Roux et Paul Roux, habitent "
    "12 rue des Lilas, 69003 Lyon.";

// What the three detectors report on `kReport`: model, rules, gazetteer.
struct Found {
  std::vector<Entity> ner;
  std::vector<Entity> rules;
  std::vector<Entity> gazetteer;
};

// Candidates are given by their surface in `kReport`, and their faults are deliberate. The date
// keeps its article and lacks 2021, the titles are still attached, and Villeurbanne and Lyon are
// each reported twice, by the model and by the gazetteer.
Found report_candidates() {
  const std::string& text = kReport;
  return {
      {
          cand(text, "Mme Jeanne Roux", "PER", std::nullopt, "NER", 0.95),
          cand(text, "Villeurbanne", "LOC", std::nullopt, "NER", 0.9),
          cand(text, "ADAPEI de la Loire", "ORG", std::nullopt, "NER", 0.88),
          cand(text, "Monsieur le Maire Dupont", "PER", std::nullopt, "NER", 0.8),
          cand(text, "Marie Roux et Paul Roux", "PER", std::nullopt, "NER", 0.7),
          cand(text, "Lyon", "LOC", std::nullopt, "NER", 0.9),
      },
      {
          cand(text, "EHPAD", "ETAB", "EHPAD", "RULES", 1.0),
          cand(text, "le 3 mars", "DATE", "DATE", "RULES", 1.0),
          cand(text, "12 rue des Lilas", "ADDR", "ADDR_STREET", "RULES", 1.0),
      },
      {
          cand(text, "Villeurbanne", "LOC_CITY", "LOC_CITY", "GAZETTEER_NORMALIZED", 1.0),
          cand(text, "Lyon", "LOC_CITY", "LOC_CITY", "GAZETTEER_NORMALIZED", 1.0),
      },
  };
}

// Eleven candidates end as eight rows in text order. "le 3 mars" loses its article and gains the
// year, giving "3 mars 2021"; the street, the postcode 69003 and Lyon become one address. The two
// persons from the split carry the sub-label PER, while those that only lost a title have none.
const std::vector<Row> kReportResolved = {
    {"Jeanne Roux", "PER", std::nullopt}, {"EHPAD de Villeurbanne", "ETAB", "ETAB_EHPAD"},
    {"3 mars 2021", "DATE", "DATE"},      {"ADAPEI de la Loire", "ORG_UNAPEI", "ORG_UNAPEI"},
    {"Dupont", "PER", std::nullopt},      {"Marie Roux", "PER", "PER"},
    {"Paul Roux", "PER", "PER"},          {"12 rue des Lilas, 69003 Lyon", "ADDR_FULL", "ADDR_FULL"},
};

TEST(ResolveSentences, SocialSectorReport) {
  Found in = report_candidates();
  const Resolution out = resolve(kReport, std::move(in.ner), std::move(in.rules), std::move(in.gazetteer));

  EXPECT_EQ(rows(out.entities), kReportResolved);
  // Entry i holding i means that no entity was made the alias of an earlier one, although Jeanne,
  // Marie and Paul share the surname Roux.
  EXPECT_EQ(out.alias_of, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  expect_slices(kReport, out.entities);

  // The row comparison above does not stop the test when it fails, so the size is asserted before
  // the entities are indexed. The sources then show which stage produced an entity, which the rows
  // alone cannot tell.
  ASSERT_EQ(out.entities.size(), kReportResolved.size());
  EXPECT_EQ(out.entities[0].attr_str("source"), "NER_TITLE_TRIMMED");
  EXPECT_EQ(out.entities[1].attr_str("source"), "MERGED_TYPE_LOC");
  EXPECT_EQ(out.entities[3].attr_str("source"), "NER_MICRO_TAXO");
  EXPECT_EQ(out.entities[4].attr_str("source"), "NER_TITLE_TRIMMED");
  EXPECT_EQ(out.entities[5].attr_str("source"), "SPLIT_ENUM");
  EXPECT_EQ(out.entities[7].attr_str("source"), "MERGED_ADDR_FULL");
}

// The same candidates and the same expected rows are run through the pack on disk, so a drift
// between its patterns and the section written above shows up here. Each load or create result is
// asserted before it is dereferenced.
TEST(ResolveSentences, SocialSectorReportWithTheShippedPack) {
  auto pack = pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
  ASSERT_TRUE(pack) << pack.error().message();
  auto resolver = Resolver::create(pack->resolver);
  ASSERT_TRUE(resolver) << resolver.error().message();
  auto gazetteer = gazetteer::Gazetteer::create(pack->gazetteer);
  ASSERT_TRUE(gazetteer) << gazetteer.error().message();

  Found in = report_candidates();
  const Resolution out = resolver->resolve_aliased(std::move(in.ner), std::move(in.rules),
                                                   std::move(in.gazetteer), kReport, *gazetteer, pack->store);
  EXPECT_EQ(rows(out.entities), kReportResolved);
  expect_slices(kReport, out.entities);
}

// Here the detectors' labels are themselves misleading. "gare de Bron" is reported as a city and
// shrinks to "Bron", the Mission Locale moves from LOC to ORG, and "Les Tilleuls", reported as a
// person, joins SESSAD. No year follows "le 2 mai", so that date only loses its article.
TEST(ResolveSentences, PlacesOrganisationsAndTitles) {
  const std::string text =
      "Rendez-vous pris à la gare de Bron avec la Mission Locale de Vénissieux. Le SESSAD Les Tilleuls "
      "est suivi par M. Martin depuis le 2 mai.";
  std::vector<Entity> ner = {
      cand(text, "Mission Locale de Vénissieux", "LOC", std::nullopt, "NER", 0.6),
      cand(text, "Les Tilleuls", "PER", std::nullopt, "NER", 0.5),
      cand(text, "M. Martin", "PER", std::nullopt, "NER", 0.9),
  };
  std::vector<Entity> rules = {
      cand(text, "SESSAD", "ETAB", "SESSAD", "RULES", 1.0),
      cand(text, "le 2 mai", "DATE", "DATE", "RULES", 1.0),
  };
  std::vector<Entity> found = {cand(text, "gare de Bron", "LOC_CITY", "LOC_CITY", "GAZETTEER", 1.0)};

  const Resolution out = resolve(text, std::move(ner), std::move(rules), std::move(found));
  const std::vector<Row> expected = {
      {"Bron", "LOC_CITY", "LOC_CITY"},
      {"Mission Locale de Vénissieux", "ORG", "ORG_MISSION_LOCALE"},
      {"SESSAD Les Tilleuls", "ETAB", "ETAB_SESSAD"},
      {"Martin", "PER", std::nullopt},
      {"2 mai", "DATE", "DATE"},
  };
  EXPECT_EQ(rows(out.entities), expected);
  expect_slices(text, out.entities);
}

}  // namespace
}  // namespace merovan_core::resolver
