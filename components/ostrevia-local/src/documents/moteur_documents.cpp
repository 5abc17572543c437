// The engine's two document operations: they run the intake with the engine's document reader,
// then the engine's pseudonymisation.
#include "documents/intake.hpp"
#include "ostrevia_local/moteur.hpp"

namespace ostrevia_local {

std::expected<documents::Extraction, Erreur> Moteur::extraire(const std::filesystem::path& chemin) const {
  return documents::extraire(chemin, lecteur_);
}

std::expected<documents::FichierProtege, Erreur> Moteur::pseudonymiser_fichier(
    const std::filesystem::path& chemin, const merovan_core::Mapping* prior) const {
  auto lu = extraire(chemin);
  if (!lu) return std::unexpected(std::move(lu.error()));
  auto resultat = pseudonymiser_avec(lu->texte, prior);
  if (!resultat) return std::unexpected(std::move(resultat.error()));
  return documents::FichierProtege{std::move(lu->document), std::move(*resultat)};
}

}  // namespace ostrevia_local
