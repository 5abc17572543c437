/*
 * Builds one pipeline output by hand, turns it into a `Resultat` with `construire`, and compares
 * the whole record field by field. `sortie` keeps everything constant except the rejected and
 * residual counts. The main case sets both to zero and expects no review; two more calls then
 * raise one count at a time, so each is seen to set `relecture_requise` without the other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merovan_core/pipeline.hpp"
#include "ostrevia_local/resultat.hpp"

namespace ostrevia_local::resultat {
namespace {

merovan_core::pipeline::Output sortie(size_t rejetees, size_t residuelles) {
  merovan_core::pipeline::Output o;
  // Differs from both texts the test expects, so a record filled from the normalised text would
  // fail the comparison.
  o.normalized_text = "ignoré";
  o.pseudonymized_text = "<PER_1> habite à <LOC_1>.";
  merovan_core::Entity e;
  e.text = "Jean";
  e.label = "PER";
  e.sub_label = "PER_X";
  e.start = 100;  // offsets in the normalised text are not carried over
  e.end = 104;
  e.set("pseudo", "<PER_1>");
  e.set("pseudo_status", "replaced");
  e.set_json("pseudo_reason", nullptr);
  // These are the offsets the record must use: 0 to 4 covers "Jean" in the original text.
  e.set_json("input_start", 0);
  e.set_json("input_end", 4);
  o.entities.push_back(e);
  o.forward = {{"Jean", "<PER_1>"}, {"Lyon", "<LOC_1>"}};
  o.counters = {{"PER", 1}, {"LOC", 1}, {"ORG", 0}};
  o.counts = {.replaced = 2, .covered = 1, .preserved = 3, .rejected = rejetees, .residual = residuelles};
  return o;
}

TEST(ResultatConstruire, CopiesTheRunsOutputAndFlagsReview) {
  const std::string texte = "Jean habite à Lyon.";
  const Resultat r = Resultat::construire(texte, sortie(0, 0), 17);
  EXPECT_EQ(r.texte_original, texte);
  EXPECT_EQ(r.texte_protege, "<PER_1> habite à <LOC_1>.");
  ASSERT_EQ(r.entites.size(), 1u);
  EXPECT_EQ(r.entites[0], (Entite{.texte = "Jean",
                                  .label = "PER",
                                  .pseudo = "<PER_1>",
                                  .statut = "replaced",
                                  .raison = std::nullopt,
                                  .source = std::nullopt,
                                  .debut = 0,
                                  .fin = 4,
                                  .debut_car = 0,
                                  .fin_car = 4}));
  // The first placeholder covers 0 to 7 and " habite à " adds ten UTF-16 units, so the second
  // starts at 17. A count in UTF-8 bytes would give 18, because à takes two.
  EXPECT_EQ(r.segments, (std::vector<Segment>{{0, 7, "<PER_1>"}, {17, 24, "<LOC_1>"}}));
  EXPECT_EQ(r.correspondances,
            (std::vector<std::pair<std::string, std::string>>{{"Jean", "<PER_1>"}, {"Lyon", "<LOC_1>"}}));
  // A label with a zero count stays in the list, and the order is that of the run's counters.
  EXPECT_EQ(r.compteurs, (std::vector<std::pair<std::string, uint32_t>>{{"PER", 1}, {"LOC", 1}, {"ORG", 0}}));
  EXPECT_EQ(
      r.masquage,
      (Masquage{.remplacees = 2, .couvertes = 1, .preservees = 3, .rejetees = 0, .valeurs_residuelles = 0}));
  EXPECT_FALSE(r.relecture_requise);
  EXPECT_EQ(r.duree_ms, 17u);

  EXPECT_TRUE(Resultat::construire(texte, sortie(1, 0), 0).relecture_requise);
  EXPECT_TRUE(Resultat::construire(texte, sortie(0, 1), 0).relecture_requise);
}

}  // namespace
}  // namespace ostrevia_local::resultat
