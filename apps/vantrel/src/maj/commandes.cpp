#include "maj/commandes.hpp"

#include <fmt/core.h>
#include <sys/stat.h>

#include <ostrevia_local/stockage/cle.hpp>

#include "maj/etat_maj.hpp"

namespace vantrel_maj {

namespace st = ostrevia_local::stockage;
using vantrel_shell::Appel;
using vantrel_shell::Tache;

namespace {

struct Emplacement {
  std::mutex mutex;
  std::optional<st::Base> base;
};

Emplacement& emplacement() {
  static Emplacement e;
  return e;
}

}  // namespace

std::expected<GardeBase, std::string> base_locale(vantrel_assistant::EtatAssistant&,
                                                  vantrel_shell::Application& application) {
  Emplacement& e = emplacement();
  std::unique_lock verrou(e.mutex);
  if (!e.base) {
    auto dossier = application.dossier_donnees();
    if (!dossier) return std::unexpected(dossier.error());
    const auto chemin = *dossier / "vantrel.db";
    struct stat s{};
    const bool existe = ::stat(chemin.c_str(), &s) == 0;
    auto cle = st::cle_systeme(application.identifiant(), existe);
    if (!cle) return std::unexpected(cle.error().message());
    auto base = st::Base::ouvrir(chemin.string(), *cle);
    if (!base) return std::unexpected(base.error().message());
    e.base.emplace(std::move(*base));
  }
  return GardeBase{std::move(verrou), &*e.base};
}

void fermer_base_locale() {
  Emplacement& e = emplacement();
  std::lock_guard verrou(e.mutex);
  e.base.reset();
}

bool verification_active(vantrel_shell::Application& application, vantrel_assistant::EtatAssistant& etat) {
  auto garde = base_locale(etat, application);
  if (!garde) return true;
  auto valeur = garde->base->meta("maj_verification");
  return !(valeur && *valeur && **valeur == "non");
}

Tache<void> maj_verifier(Appel& appel) {
  auto force = vantrel_shell::decoder<bool>(appel, "force");
  if (!force) co_return appel.reponse.echec(force.error());
  auto& application = *appel.application;
  auto& etat = application.etat<EtatMaj>();
  auto& runtime = application.runtime();
  if (!*force) {
    auto& assistant = application.etat<vantrel_assistant::EtatAssistant>();
    const bool active = co_await runtime.bloquant([&] { return verification_active(application, assistant); });
    if (!active) co_return appel.reponse.succes(nullptr);
  }
  auto resultat = co_await runtime.bloquant([&]() -> std::expected<std::optional<MiseAJourTrouvee>, std::string> {
    auto actualiseur = Actualiseur::construire(etat.reglages);
    if (!actualiseur) return std::unexpected(actualiseur.error());
    return actualiseur->verifier();
  });
  if (!resultat) {
    if (*force) co_return appel.reponse.echec(fmt::format("Vérification impossible : {}", resultat.error()));
    co_return appel.reponse.succes(nullptr);
  }
  nlohmann::ordered_json reponse = nullptr;
  if (*resultat) {
    const MiseAJourTrouvee& m = **resultat;
    reponse = nlohmann::ordered_json::object();
    reponse["version"] = m.version;
    reponse["actuelle"] = m.actuelle;
    reponse["notes"] = m.notes ? nlohmann::ordered_json(*m.notes) : nlohmann::ordered_json(nullptr);
    reponse["date"] = m.date ? nlohmann::ordered_json(*m.date) : nlohmann::ordered_json(nullptr);
  }
  {
    auto garde = co_await etat.verrou.verrouiller();
    etat.en_attente = std::move(*resultat);
  }
  appel.reponse.succes(std::move(reponse));
}

Tache<void> maj_installer(Appel& appel) {
  auto canal = vantrel_shell::decoder<vantrel_shell::Canal>(appel, "canal");
  if (!canal) co_return appel.reponse.echec(canal.error());
  auto& application = *appel.application;
  auto& etat = application.etat<EtatMaj>();
  std::optional<MiseAJourTrouvee> maj;
  {
    auto garde = co_await etat.verrou.verrouiller();
    maj = std::exchange(etat.en_attente, std::nullopt);
  }
  if (!maj) co_return appel.reponse.echec("Aucune mise à jour en attente.");
  auto echec = co_await application.runtime().bloquant([&]() -> std::string {
    auto actualiseur = Actualiseur::construire(etat.reglages);
    if (!actualiseur) return actualiseur.error();
    uint64_t recus = 0;
    auto paquet = actualiseur->telecharger(*maj, [&](uint64_t longueur, std::optional<uint64_t> total) {
      recus += longueur;
      nlohmann::ordered_json message = nlohmann::ordered_json::object();
      message["recus"] = recus;
      message["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
      canal->envoyer(message);
    });
    if (!paquet) return paquet.error();
    if (auto v = actualiseur->verifier_signature(*maj, *paquet); !v) return v.error();
    if (auto i = actualiseur->installer(*paquet); !i) return i.error();
    return actualiseur->redemarrer();
  });
  appel.reponse.echec(std::move(echec));
}

}  // namespace vantrel_maj
