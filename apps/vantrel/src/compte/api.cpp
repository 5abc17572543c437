// The account pages' calls: a narrow pass-through of JSON requests and one document upload, each
// with the access token, one journal row per reply, and the local session erased when the account
// itself is deleted.
#include <fmt/core.h>

#include "assistant/base.hpp"
#include "compte/commandes.hpp"
#include "lib/repartiteur.hpp"

namespace vantrel_compte {
namespace {

using Json = nlohmann::ordered_json;
using vantrel_shell::Appel;
using vantrel_shell::decoder;
using vantrel_shell::Tache;

// Built locally in the shape of a gateway reply, so the page handles a missing sign-in like any
// other 401 and not as a failed command.
ReponseCompte non_authentifie() { return ReponseCompte{401, Json{{"error", "not_authenticated"}}}; }

// The error text becomes a failure and the value a success. T must be convertible to Json, since
// the value is turned into one before it is handed over.
template <class T>
void repondre(Appel& appel, const std::expected<T, std::string>& r) {
  if (!r) return appel.reponse.echec(r.error());
  appel.reponse.succes(Json(*r));
}

}  // namespace

// The steps run in a fixed order: token, gateway client, exchange, journal row, then the clean-up
// after an account deletion. An early return at any step skips the ones after it.
Tache<std::expected<ReponseCompte, std::string>> compte_api(EtatCompte& compte, EtatAssistant& assistant,
                                                            Application& application, std::string methode,
                                                            std::string chemin, std::optional<Json> corps,
                                                            FabriqueClient fabrique) {
  // An invitation can be read before signing in.
  const bool publique = methode == "GET" && chemin.starts_with("/invitations/");
  // The token is requested for the public route as well; there its absence is merely tolerated,
  // and a token that exists is still passed along.
  auto jeton = co_await jeton_acces(compte, assistant, application, std::move(fabrique));
  if (!jeton && !publique) co_return non_authentifie();
  auto http = vantrel_assistant::passerelle(assistant, application);
  if (!http) co_return std::unexpected(http.error());
  auto resultat = co_await attendre((*http)->compte(methode, chemin, jeton, corps));
  // Only an exchange that brought back no reply ends here, and it leaves no row. An HTTP error
  // such as 404 is still a reply: it is journalled and returned to the page with its status.
  if (!resultat) co_return std::unexpected(message(resultat.error()));
  const std::uint16_t statut = resultat->reponse.statut;
  // The label holds the method and the status, for example "GET · HTTP 200".
  vantrel_assistant::journaliser(application, assistant,
                                 envoi(resultat->description, fmt::format("{} · HTTP {}", methode, statut)));
  // Nothing local is erased unless the gateway confirmed the deletion with a 200; a refused
  // request leaves the user signed in.
  if (methode == "DELETE" && chemin == "/me/account" && statut == 200) {
    {
      // The lock covers only the reset of the token in memory. The inner block ends its life
      // before effacer_session runs, so that call is not made while holding it.
      auto garde = co_await compte.verrou_jeton.verrouiller();
      compte.jeton.reset();
    }
    // The account is already gone at this point, but a session that could not be erased is
    // reported in place of the gateway's reply, so the page learns of it.
    if (auto efface = effacer_session(assistant, application); !efface) co_return std::unexpected(efface.error());
  }
  co_return std::move(resultat->reponse);
}

// Unlike compte_api, no route here is public: without a token the upload stops before a client is
// requested.
Tache<std::expected<ReponseCompte, std::string>> compte_document(EtatCompte& compte, EtatAssistant& assistant,
                                                                 Application& application, std::string organisation,
                                                                 std::string nom, std::string mime,
                                                                 std::vector<std::uint8_t> octets,
                                                                 FabriqueClient fabrique) {
  auto jeton = co_await jeton_acces(compte, assistant, application, std::move(fabrique));
  if (!jeton) co_return non_authentifie();
  auto http = vantrel_assistant::passerelle(assistant, application);
  if (!http) co_return std::unexpected(http.error());
  // The bytes are copied one for one into a string, zero bytes included, because the range gives
  // the length. *jeton can be read because an absent token has already returned.
  auto envoi_document =
      (*http)->document_organisation(organisation, nom, mime, std::string(octets.begin(), octets.end()), *jeton);
  auto resultat = co_await attendre(std::move(envoi_document));
  if (!resultat) co_return std::unexpected(message(resultat.error()));
  // The row is written for any status the gateway answered, so a refused upload appears as well,
  // for example as "POST · HTTP 413".
  vantrel_assistant::journaliser(application, assistant,
                                 envoi(resultat->description, fmt::format("POST · HTTP {}", resultat->reponse.statut)));
  co_return std::move(resultat->reponse);
}

// The command shares its name with the function that does the work. The extra arguments select
// that other overload, so this is not a recursive call.
Tache<void> compte_connexion(Appel& appel) {
  auto demande = decoder<std::string>(appel, "ecran");
  if (!demande) co_return appel.reponse.echec(demande.error());
  Application& a = *appel.application;
  repondre(appel, co_await compte_connexion(a.etat<EtatCompte>(), a.etat<EtatAssistant>(), a, std::move(*demande)));
}

Tache<void> compte_deconnexion(Appel& appel) {
  Application& a = *appel.application;
  repondre(appel, co_await compte_deconnexion(a.etat<EtatCompte>(), a.etat<EtatAssistant>(), a));
}

// Each argument is decoded before the request is built, and the first failure answers the page, so
// nothing is sent from a half-read call. The body is optional, which lets requests without one
// through.
Tache<void> compte_api(Appel& appel) {
  auto methode = decoder<std::string>(appel, "methode");
  if (!methode) co_return appel.reponse.echec(methode.error());
  auto chemin = decoder<std::string>(appel, "chemin");
  if (!chemin) co_return appel.reponse.echec(chemin.error());
  auto corps = decoder<std::optional<Json>>(appel, "corps");
  if (!corps) co_return appel.reponse.echec(corps.error());
  Application& a = *appel.application;
  repondre(appel, co_await compte_api(a.etat<EtatCompte>(), a.etat<EtatAssistant>(), a, std::move(*methode),
                                      std::move(*chemin), std::move(*corps)));
}

// Follows the same pattern with four required arguments. The file's bytes are moved on to the
// upload, which spares a copy of a large document at this step.
Tache<void> compte_document(Appel& appel) {
  auto organisation = decoder<std::string>(appel, "organisation");
  if (!organisation) co_return appel.reponse.echec(organisation.error());
  auto nom = decoder<std::string>(appel, "nom");
  if (!nom) co_return appel.reponse.echec(nom.error());
  auto mime = decoder<std::string>(appel, "mime");
  if (!mime) co_return appel.reponse.echec(mime.error());
  auto octets = decoder<std::vector<std::uint8_t>>(appel, "octets");
  if (!octets) co_return appel.reponse.echec(octets.error());
  Application& a = *appel.application;
  repondre(appel, co_await compte_document(a.etat<EtatCompte>(), a.etat<EtatAssistant>(), a, std::move(*organisation),
                                           std::move(*nom), std::move(*mime), std::move(*octets)));
}

}  // namespace vantrel_compte
