/*
 * Answers the updater's commands, running store reads, downloads and installation for the
 * asynchronous ones through `bloquant`. A check leaves the update it found in the shared
 * `EtatMaj`, under its lock, and shows the caller just the version, notes and date. The
 * installation takes that stored update, so a successful check must come first, and the address
 * and signature never come from the caller.
 */
#include "maj/commandes.hpp"

#include <fmt/core.h>

#include "maj/etat_maj.hpp"

namespace vantrel_maj {

using vantrel_shell::Appel;
using vantrel_shell::Tache;

bool verification_active(vantrel_shell::Application& application, vantrel_assistant::EtatAssistant& etat) {
  auto base = etat.base(application);
  if (!base) return true;
  auto valeur = (*base)->meta("maj_verification");
  // Three layers must hold for a "no": the read worked, a value is stored, and it is exactly
  // "non".
  return !(valeur && *valeur && **valeur == "non");
}

void maj_preference(Appel& appel) {
  auto& application = *appel.application;
  appel.reponse.succes(verification_active(application, application.etat<vantrel_assistant::EtatAssistant>()));
}

void maj_definir_preference(Appel& appel) {
  auto active = vantrel_shell::decoder<bool>(appel, "active");
  if (!active) return appel.reponse.echec(active.error());
  auto& application = *appel.application;
  std::expected<void, std::string> ecrit;
  {
    // `base` lives in this block only, so it is released before the answer to a failed or
    // successful write is sent.
    auto base = application.etat<vantrel_assistant::EtatAssistant>().base(application);
    if (!base) return appel.reponse.echec(base.error());
    if (auto fait = (*base)->definir_meta("maj_verification", *active ? "oui" : "non"); !fait)
      ecrit = std::unexpected(fait.error().message());
  }
  if (!ecrit) return appel.reponse.echec(ecrit.error());
  appel.reponse.succes(nullptr);
}

Tache<void> maj_verifier(Appel& appel) {
  auto force = vantrel_shell::decoder<bool>(appel, "force");
  if (!force) co_return appel.reponse.echec(force.error());
  auto& application = *appel.application;
  auto& etat = application.etat<EtatMaj>();
  auto& runtime = application.runtime();
  // A forced check ignores the stored preference; an automatic one that is switched off answers
  // null and leaves the pending update alone.
  if (!*force) {
    auto& assistant = application.etat<vantrel_assistant::EtatAssistant>();
    const bool active = co_await runtime.bloquant([&] { return verification_active(application, assistant); });
    if (!active) co_return appel.reponse.succes(nullptr);
  }
  auto resultat = co_await runtime.bloquant([&]() -> std::expected<std::optional<MiseAJourTrouvee>, std::string> {
    // `Actualiseur` keeps a pointer to these settings, so they must outlive it.
    auto actualiseur = Actualiseur::construire(etat.reglages);
    if (!actualiseur) return std::unexpected(actualiseur.error());
    return actualiseur->verifier();
  });
  if (!resultat) {
    // A forced check reports its failure. An automatic one answers null, just as when nothing
    // newer exists, and the previous pending update stays.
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
    // Moved out after the answer is built, since `m` refers to it. A check that finds nothing
    // stores none and so clears an older find.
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
    // Taking the update out makes a second call find nothing while this one runs. It is not put
    // back on failure: a new check is needed.
    maj = std::exchange(etat.en_attente, std::nullopt);
  }
  if (!maj) co_return appel.reponse.echec("Aucune mise à jour en attente.");
  auto echec = co_await application.runtime().bloquant([&]() -> std::string {
    auto actualiseur = Actualiseur::construire(etat.reglages);
    if (!actualiseur) return actualiseur.error();
    uint64_t recus = 0;
    auto paquet = actualiseur->telecharger(*maj, [&](uint64_t longueur, std::optional<uint64_t> total) {
      // Chunk lengths are added up, so chunks of 1000 and 500 bytes are reported as 1000, then
      // 1500.
      recus += longueur;
      nlohmann::ordered_json message = nlohmann::ordered_json::object();
      message["recus"] = recus;
      message["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
      canal->envoyer(message);
    });
    if (!paquet) return paquet.error();
    // Must come before `installer`, which does not look at the signature.
    if (auto v = actualiseur->verifier_signature(*maj, *paquet); !v) return v.error();
    if (auto i = actualiseur->installer(*paquet); !i) return i.error();
    return actualiseur->redemarrer();
  });
  // Reached only on failure, as a successful `redemarrer` replaces the process.
  appel.reponse.echec(std::move(echec));
}

}  // namespace vantrel_maj
