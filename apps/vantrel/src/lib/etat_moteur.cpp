/*
 * Loads the engine in the background and reports where that load stands. `lancer_moteur` turns the
 * result into either an engine or an error text and publishes it through an atomic pointer, which
 * `etat_courant` and `moteur_pret` read without a lock. `etat_json` and `etat_page` shape the
 * status for the page. Publication comes before the event, so the status sent already reflects a
 * finished load.
 */
#include "lib/etat_moteur.hpp"

#include <fmt/core.h>

#include <chrono>

#include "config/configuration.hpp"
#include "ostrevia_local/artefacts.hpp"
#include "ostrevia_local/stockage/cle.hpp"

namespace vantrel_lib {

using Json = nlohmann::ordered_json;

bool EtatMoteur::publier(Contenu contenu) {
  auto* nouveau = new Contenu(std::move(contenu));
  const Contenu* attendu = nullptr;
  // The exchange succeeds only from null, so a later publisher loses and pointers returned by
  // `lire` are never replaced under a reader. Its release half pairs with the acquire load in
  // `lire`, making the whole Contenu visible along with the pointer.
  if (contenu_.compare_exchange_strong(attendu, nouveau, std::memory_order_acq_rel)) return true;
  delete nouveau;
  return false;
}

bool modele_conforme(const ostrevia_local::modele::InfoModele& info) {
  return info.empreinte_attendue.has_value() && *info.empreinte_attendue == info.empreinte;
}

Etat etat_courant(const EtatMoteur& etat) {
  Etat e{Etat::Chargement{}, std::string(kRevisionMoteur), std::string(vantrel_config::kVersion)};
  if (const auto* contenu = etat.lire()) {
    if (const auto* moteur = std::get_if<std::shared_ptr<ostrevia_local::Moteur>>(contenu)) {
      // An engine whose model lacks an expected digest, or has a different one, is still Pret;
      // only the flag turns false.
      e.statut = Etat::Pret{(*moteur)->info(), modele_conforme((*moteur)->info())};
    } else {
      e.statut = Etat::Echec{std::get<std::string>(*contenu)};
    }
  }
  return e;
}

Json etat_json(const Etat& etat) {
  // ordered_json keeps insertion order, so the order of the assignments below is the order of the
  // keys sent.
  Json j = Json::object();
  const auto ou_null = [](const auto& o) { return o ? Json(*o) : Json(nullptr); };
  if (std::holds_alternative<Etat::Chargement>(etat.statut)) {
    j["statut"] = "chargement";
  } else if (const auto* p = std::get_if<Etat::Pret>(&etat.statut)) {
    j["statut"] = "pret";
    Json m = Json::object();
    m["nom"] = p->modele.nom;
    m["couches"] = ou_null(p->modele.couches);
    m["cree_le"] = ou_null(p->modele.cree_le);
    m["empreinte"] = p->modele.empreinte;
    m["empreinte_attendue"] = ou_null(p->modele.empreinte_attendue);
    m["taille"] = p->modele.taille;
    j["modele"] = std::move(m);
    j["modele_conforme"] = p->modele_conforme;
  } else {
    j["statut"] = "erreur";
    j["message"] = std::get<Etat::Echec>(etat.statut).message;
  }
  j["revision_moteur"] = etat.revision_moteur;
  j["version"] = etat.version;
  return j;
}

Json etat_page(const vantrel_shell::Application& application, const Etat& etat) {
  Json j = etat_json(etat);
  // The file is looked for again at each call, and the key is left out entirely when it is absent.
  if (ostrevia_local::stockage::fichier_cle_present(application.identifiant())) j["cle_base"] = "fichier";
  return j;
}

std::expected<std::shared_ptr<ostrevia_local::Moteur>, std::string> moteur_pret(const EtatMoteur& etat) {
  const auto* contenu = etat.lire();
  if (contenu == nullptr) return std::unexpected(std::string(kMoteurSePrepare));
  // Returns a copy of the shared_ptr, so a command shares ownership of the engine for as long as
  // its blocking task needs it.
  if (const auto* moteur = std::get_if<std::shared_ptr<ostrevia_local::Moteur>>(contenu)) return *moteur;
  return std::unexpected(std::get<std::string>(*contenu));
}

void lancer_moteur(vantrel_shell::Application& application, std::FILE* journal) {
  const auto debut = std::chrono::steady_clock::now();
  // Each early return of an error text selects the string alternative; only the last return yields
  // an engine.
  EtatMoteur::Contenu issue = [&]() -> EtatMoteur::Contenu {
    auto ressources = application.dossier_ressources();
    if (!ressources) return ressources.error();
    // PDFium stays where the artefacts put it (artefacts/pdfium/libpdfium.so).
    const auto artefacts = ostrevia_local::Artefacts::depuis_racine(*ressources / "artefacts");
    auto moteur = ostrevia_local::Moteur::charger(artefacts, 0);
    if (!moteur) return moteur.error().message();
    if (auto chauffe = (*moteur)->prechauffer(); !chauffe) {
      // An engine that loads but fails its warm-up is released here, and only the error text gets
      // published.
      moteur->reset();
      return chauffe.error().message();
    }
    return std::move(*moteur);
  }();

  if (std::holds_alternative<std::string>(issue)) {
    fmt::print(journal, "moteur indisponible : {}\n", std::get<std::string>(issue));
  } else {
    const auto ecoule = std::chrono::steady_clock::now() - debut;
    // The cast truncates: 1,999,600 µs is printed as 1999 ms.
    const auto ms = ecoule.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(ecoule).count();
    fmt::print(journal, "moteur prêt en {} ms\n", ms);
  }
  std::fflush(journal);

  auto& etat = application.etat<EtatMoteur>();
  // `issue` is moved from here, so the log line above has to read it first. Had the slot been
  // filled already, this outcome would be dropped and the event would carry the earlier one.
  etat.publier(std::move(issue));
  try {
    application.emettre("etat-moteur", etat_page(application, etat_courant(etat)));
  } catch (...) {
    // A failed emission is ignored: the status stays available through `etat_moteur`.
  }
}

}  // namespace vantrel_lib
