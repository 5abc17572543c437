// The engine slot, the engine status sent to the page, and the background load that fills the slot.
#pragma once

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "ostrevia_local/moteur.hpp"
#include "shell/application.hpp"

namespace vantrel_lib {

// The engine's source revision and the application version, fixed at build time.
inline constexpr std::string_view kRevisionMoteur = "0766dff";

// The write-once engine slot: empty while the engine loads, then for good either the shared engine
// or the load's error text. Readers never block and never see a half-written value.
class EtatMoteur {
 public:
  using Contenu = std::variant<std::shared_ptr<ostrevia_local::Moteur>, std::string>;

  EtatMoteur() = default;
  EtatMoteur(const EtatMoteur&) = delete;
  EtatMoteur& operator=(const EtatMoteur&) = delete;
  ~EtatMoteur() { delete contenu_.load(); }

  // Fills the slot; false, and `contenu` dropped, when it was already filled.
  bool publier(Contenu contenu);
  // The slot's content, or null while it is empty. The content never changes once there.
  const Contenu* lire() const { return contenu_.load(std::memory_order_acquire); }

 private:
  std::atomic<const Contenu*> contenu_{nullptr};
};

struct Etat {
  struct Chargement {};
  struct Pret {
    ostrevia_local::modele::InfoModele modele;
    bool modele_conforme = false;
  };
  struct Echec {
    std::string message;
  };
  std::variant<Chargement, Pret, Echec> statut;
  std::string revision_moteur;
  std::string version;
};

// True exactly when the expected digest is present and byte-for-byte equal to the computed one.
bool modele_conforme(const ostrevia_local::modele::InfoModele& info);

// The status as the slot holds it now, without waiting.
Etat etat_courant(const EtatMoteur& etat);

// The status as one compact JSON object: "statut" first, then the variant's keys, then
// "revision_moteur" and "version"; absent optional values written as null.
nlohmann::ordered_json etat_json(const Etat& etat);

// `etat_json`, followed by "cle_base": "fichier" while the database key lives in its fallback file
// (no Secret Service on this machine). What the page receives, from the command and the event alike.
nlohmann::ordered_json etat_page(const vantrel_shell::Application& application, const Etat& etat);

// The shared engine, or the text the engine commands answer: "Le moteur se prépare, encore quelques
// secondes." while the slot is empty, the load's error text after a failed load.
std::expected<std::shared_ptr<ostrevia_local::Moteur>, std::string> moteur_pret(const EtatMoteur& etat);

inline constexpr std::string_view kMoteurSePrepare = "Le moteur se prépare, encore quelques secondes.";

// The background load, run once per process on its own thread: locates the engine's files under the
// resource folder's "artefacts", builds and warms up the engine, writes one line to `journal`
// ("moteur prêt en {} ms" or "moteur indisponible : {}"), publishes the outcome in the application's
// EtatMoteur, then emits "etat-moteur" with the status.
void lancer_moteur(vantrel_shell::Application& application, std::FILE* journal = stderr);

}  // namespace vantrel_lib
