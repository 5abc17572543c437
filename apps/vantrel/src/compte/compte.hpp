// The account session: the access token in memory (`EtatCompte`), the refresh token, the last ID
// token and its profile in the store's meta table, and the account's state for the page.
//
// Lock order: the token lock first; inside it the store slot or the gateway slot, one at a time,
// never across a network exchange. `enregistrer_session` and `effacer_session` take the store slot
// themselves, so their callers must not hold it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "assistant/etats.hpp"
#include "ostrevia_local/stockage/enregistrements.hpp"
#include "ostrevia_local/stockage/erreur.hpp"
#include "shell/application.hpp"
#include "shell/runtime.hpp"
#include "vantrel_passerelle/erreur.hpp"
#include "vantrel_passerelle/issue.hpp"
#include "vantrel_passerelle/oidc.hpp"

namespace vantrel_compte {

using vantrel_assistant::EtatAssistant;
using vantrel_assistant::EtatCompte;
using vantrel_passerelle::oidc::Client;
using vantrel_passerelle::oidc::Config;
using vantrel_passerelle::oidc::Jetons;
using vantrel_passerelle::oidc::Profil;
using vantrel_shell::Application;
using vantrel_shell::Tache;

inline constexpr std::string_view kCleRafraichissement = "compte_rafraichissement";
inline constexpr std::string_view kCleIdentite = "compte_identite";
inline constexpr std::string_view kCleProfil = "compte_profil";

// The OpenID client over the shared gateway client; none when the build has no sign-in configuration.
std::optional<Client> client(std::shared_ptr<const vantrel_passerelle::Passerelle> passerelle);
// The same from the account state's configuration; none when it has none.
std::optional<Client> client_compte(const EtatCompte& compte, std::shared_ptr<const vantrel_passerelle::Passerelle> passerelle);

// How `jeton_acces` makes its client (tests aim it at a loopback provider). Left empty, the client
// comes from the account state (`client_compte`).
using FabriqueClient = std::function<std::optional<Client>(std::shared_ptr<const vantrel_passerelle::Passerelle>)>;
std::optional<Client> fabriquer(const FabriqueClient& fabrique, const EtatCompte& compte,
                                std::shared_ptr<const vantrel_passerelle::Passerelle> passerelle);

// A valid access token, refreshed with the stored refresh token when the cached one has expired;
// none on any failure. The token lock is held across the refresh, so one runs at a time. Only a
// refusal with status 400 or 401 and a JSON reply erases the stored session.
Tache<std::optional<std::string>> jeton_acces(EtatCompte& compte, EtatAssistant& assistant, Application& application,
                                              FabriqueClient fabrique = {});

// Stores the reply's refresh token and ID token (each when present) and the profile read from that
// ID token (when it reads, checked against `config`); that profile, or none. No transaction: a
// failure leaves the writes already made.
std::expected<std::optional<Profil>, std::string> enregistrer_session(EtatAssistant& assistant,
                                                                      Application& application, const Jetons& jetons,
                                                                      const Config& config);

// Deletes the three session keys; the ID token that was stored, or none.
std::expected<std::optional<std::string>, std::string> effacer_session(EtatAssistant& assistant,
                                                                        Application& application);

// {"configure", "connecte", "profil"} from the store alone: no token lock, no network.
std::expected<nlohmann::ordered_json, std::string> etat(EtatAssistant& assistant, Application& application,
                                                        bool configure);

// The command: `etat` with "configure" from the build's configuration.
std::expected<nlohmann::ordered_json, std::string> compte_etat(const EtatCompte& compte, EtatAssistant& assistant,
                                                               Application& application);

// The journal row of one account call: the description's route, byte count and digest, no
// conversation, the status text given, stamped now.
ostrevia_local::stockage::Envoi envoi(const vantrel_passerelle::Envoi& description, std::string statut);

// The display text of a store or gateway error, unchanged.
std::string message(const ostrevia_local::stockage::ErreurStockage& erreur);
std::string message(const vantrel_passerelle::ErreurPasserelle& erreur);

// Awaits a gateway outcome from a task: the task resumes on the runtime's executor, never on the
// client's network thread.
template <class T>
Tache<T> attendre(vantrel_passerelle::Issue<T> issue) {
  auto canal = std::make_shared<vantrel_shell::CanalUnique<T>>();
  issue.alors([canal](T valeur) { canal->envoyer(std::move(valeur)); });
  co_return co_await canal->recevoir();
}

}  // namespace vantrel_compte
