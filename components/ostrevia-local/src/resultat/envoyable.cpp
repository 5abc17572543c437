/*
 * Prepares a protected text for sending as a numbered Word file. The search for values left in
 * clear comes before the export, so a text that fails it is never exported.
 */
#include <fmt/core.h>

#include "ostrevia_local/documents.hpp"
#include "ostrevia_local/envoi.hpp"
#include "ostrevia_local/resultat.hpp"

namespace ostrevia_local::resultat {

merovan_core::store::Mapping Resultat::correspondance() const {
  return {.forward = correspondances, .counters = compteurs};
}

std::expected<envoi::PieceProtegee, Erreur> Resultat::piece_envoyable(
    uint32_t numero, const merovan_core::store::Mapping& table) const {
  // The search uses the caller's `table`, not this result's own `correspondances`.
  auto restees = envoi::valeurs_en_clair(texte_protege, table);
  if (!restees.empty()) return std::unexpected(Erreur::ValeursEnClair{std::move(restees)});
  auto octets = documents::exporter_word(texte_protege);
  if (!octets) return std::unexpected(std::move(octets.error()));
  return envoi::PieceProtegee{.nom = fmt::format("document-{}.docx", numero), .octets = std::move(*octets)};
}

}  // namespace ostrevia_local::resultat
