// The account commands that leave the machine: sign-in in a window of its own, sign-out, and the
// account interface calls. Each is a task of the asynchronous runtime; the window work goes through
// the main loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compte/compte.hpp"
#include "shell/appel.hpp"
#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_compte {

using vantrel_passerelle::ReponseCompte;

inline constexpr std::string_view kFenetreConnexion = "connexion-oidc";
inline constexpr std::string_view kFenetreDeconnexion = "deconnexion-oidc";
// The sign-out window is closed this long after its creation if its page has not finished loading.
inline constexpr std::chrono::seconds kDelaiDeconnexion{15};

inline constexpr std::string_view kAnnulee = "Connexion annulée.";
inline constexpr std::string_view kNonConfiguree = "La connexion au compte VANTREL n'est pas configurée.";
inline constexpr std::string_view kReponseInvalide = "réponse de connexion invalide";

// The screen the provider shows first and the window's title, from the page's `ecran`.
struct Ecran {
  std::string_view valeur;
  std::string_view titre;
};
Ecran ecran(std::string_view demande);

// The authorization code, or the error text the page shows.
using ResultatConnexion = std::expected<std::string, std::string>;

// Where the sign-in window's outcome goes: the sending end of a one-shot channel, taken out by the
// first outcome, so that only it reaches the waiting command.
struct EmplacementEmetteur {
  std::mutex verrou;
  std::shared_ptr<vantrel_shell::CanalUnique<ResultatConnexion>> emetteur;

  // Takes the sender out and sends; false when an outcome was already sent.
  bool envoyer(ResultatConnexion resultat);
};

// The outcome of the provider's redirect to `adresse` (which begins with the redirect URI). The
// state is checked first: a redirect without the expected state is "réponse de connexion invalide"
// whatever else it says, so no page can end a sign-in with a text of its choosing. With the state:
// "error" gives "connexion interrompue ({})" with the error code reduced to its ASCII letters,
// digits, "_", "-" and "." (64 at most); otherwise "code" gives the code. The query is read as a
// form (plus is a space, percent escapes decoded, the last of a repeated name wins).
ResultatConnexion lire_retour(std::string_view adresse, std::string_view etat_attendu);

// Shows the authorization page in the sign-in window and waits for its outcome.
vantrel_shell::Tache<ResultatConnexion> autoriser(Application& application, std::string url, std::string etat,
                                                  std::string titre);

// The profile of the new session (null when none could be read), or the error text.
vantrel_shell::Tache<std::expected<nlohmann::ordered_json, std::string>> compte_connexion(
    EtatCompte& compte, EtatAssistant& assistant, Application& application, std::string ecran,
    FabriqueClient fabrique = {});

// Ends the session here at once, then the provider's own session in a hidden window, best effort;
// null, or the text of a local failure.
vantrel_shell::Tache<std::expected<nlohmann::ordered_json, std::string>> compte_deconnexion(
    EtatCompte& compte, EtatAssistant& assistant, Application& application, FabriqueClient fabrique = {},
    std::chrono::steady_clock::duration delai = kDelaiDeconnexion);

vantrel_shell::Tache<std::expected<ReponseCompte, std::string>> compte_api(
    EtatCompte& compte, EtatAssistant& assistant, Application& application, std::string methode, std::string chemin,
    std::optional<nlohmann::ordered_json> corps, FabriqueClient fabrique = {});

vantrel_shell::Tache<std::expected<ReponseCompte, std::string>> compte_document(
    EtatCompte& compte, EtatAssistant& assistant, Application& application, std::string organisation,
    std::string nom, std::string mime, std::vector<std::uint8_t> octets, FabriqueClient fabrique = {});

// The dispatcher's task bodies: decode the arguments, run, reply.
vantrel_shell::Tache<void> compte_connexion(vantrel_shell::Appel& appel);
vantrel_shell::Tache<void> compte_deconnexion(vantrel_shell::Appel& appel);
vantrel_shell::Tache<void> compte_api(vantrel_shell::Appel& appel);
vantrel_shell::Tache<void> compte_document(vantrel_shell::Appel& appel);

}  // namespace vantrel_compte
