/*
 * Assembles the result record from the pipeline's output, which it consumes: texts and tables are
 * moved out instead of copied, and the segments and the review flag are derived on the way.
 */
#include <utility>

#include "merovan_core/memory.hpp"
#include "merovan_core/pipeline.hpp"
#include "ostrevia_local/resultat.hpp"

namespace ostrevia_local::resultat {

Resultat Resultat::construire(std::string_view texte_original, merovan_core::pipeline::Output&& sortie,
                              uint64_t duree_ms) {
  Resultat r;
  r.texte_original = std::string(texte_original);
  r.entites = resultat::entites(texte_original, std::move(sortie.entities));
  // Has to come before the two moves below, since it reads both the protected text and the table.
  r.segments = resultat::segments(sortie.pseudonymized_text, sortie.forward);
  r.texte_protege = std::move(sortie.pseudonymized_text);
  r.correspondances = std::move(sortie.forward);
  r.compteurs = std::move(sortie.counters);
  r.masquage = Masquage{
      .remplacees = sortie.counts.replaced,
      .couvertes = sortie.counts.covered,
      .preservees = sortie.counts.preserved,
      .rejetees = sortie.counts.rejected,
      .valeurs_residuelles = sortie.counts.residual,
  };
  // One rejection or one residual value is enough; covered and preserved ones do not count.
  r.relecture_requise = r.masquage.rejetees != 0 || r.masquage.valeurs_residuelles != 0;
  r.duree_ms = duree_ms;
  // The run's findings, freed as their records were made, are given back before the JSON is written.
  merovan_core::memory::release_freed(texte_original.size());
  return r;
}

}  // namespace ostrevia_local::resultat
