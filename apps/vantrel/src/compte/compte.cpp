/*
 * Keeps an account session in two places: an access token cached in memory, and the refresh token,
 * ID token and profile as three entries of the store's meta table. A caller that needs a token
 * goes through `jeton_acces`, which answers from the cache or trades the stored refresh token for
 * a new one, writes the reply back with `enregistrer_session` and refills the cache. When the
 * provider refuses the refresh token, the same path empties both places. The page's state is
 * worked out from the stored entries, so the cached token plays no part in it.
 */
#include "compte/compte.hpp"

#include "assistant/base.hpp"

namespace vantrel_compte {
namespace {

using Json = nlohmann::ordered_json;
using vantrel_passerelle::ErreurPasserelle;

}  // namespace

ostrevia_local::stockage::Envoi envoi(const vantrel_passerelle::Envoi& description, std::string statut) {
  return vantrel_assistant::ligne_journal(description, std::nullopt, std::move(statut));
}

std::string message(const ostrevia_local::stockage::ErreurStockage& erreur) { return erreur.message(); }
std::string message(const vantrel_passerelle::ErreurPasserelle& erreur) { return erreur.message(); }

std::optional<Client> client(std::shared_ptr<const vantrel_passerelle::Passerelle> passerelle) {
  auto config = Config::depuis_environnement();
  if (!config) return std::nullopt;
  return Client(std::move(*config), std::move(passerelle));
}

std::optional<Client> client_compte(const EtatCompte& compte, std::shared_ptr<const vantrel_passerelle::Passerelle> passerelle) {
  if (!compte.configuration) return std::nullopt;
  Client c(*compte.configuration, std::move(passerelle));
  c.http_boucle_locale = compte.http_boucle_locale;
  return c;
}

// A factory that is set has the last word: if it returns none, there is no second try with the
// account state's configuration.
std::optional<Client> fabriquer(const FabriqueClient& fabrique, const EtatCompte& compte,
                                std::shared_ptr<const vantrel_passerelle::Passerelle> passerelle) {
  return fabrique ? fabrique(std::move(passerelle)) : client_compte(compte, std::move(passerelle));
}

std::expected<std::optional<Profil>, std::string> enregistrer_session(EtatAssistant& assistant,
                                                                      Application& application, const Jetons& jetons,
                                                                      const Config& config) {
  auto slot = vantrel_assistant::base(assistant, application);
  if (!slot) return std::unexpected(slot.error());
  // A reply may come without a new refresh token; the stored one then stays in place and serves
  // the next refresh.
  if (jetons.rafraichissement) {
    if (auto e = (*slot)->definir_meta(kCleRafraichissement, *jetons.rafraichissement); !e) {
      return std::unexpected(message(e.error()));
    }
  }
  if (!jetons.identite) return std::optional<Profil>();
  // The raw ID token is stored before it is read as a profile, so sign-out can still hand it to
  // the provider when no profile could be made from it.
  if (auto e = (*slot)->definir_meta(kCleIdentite, *jetons.identite); !e) return std::unexpected(message(e.error()));
  auto profil = vantrel_passerelle::oidc::profil_depuis_jeton(*jetons.identite, config);
  if (!profil) return std::optional<Profil>();
  if (auto e = (*slot)->definir_meta(kCleProfil, vantrel_passerelle::oidc::ecrire_profil(*profil)); !e) {
    return std::unexpected(message(e.error()));
  }
  return profil;
}

std::expected<std::optional<std::string>, std::string> effacer_session(EtatAssistant& assistant,
                                                                        Application& application) {
  auto slot = vantrel_assistant::base(assistant, application);
  if (!slot) return std::unexpected(slot.error());
  // Read before the deletions, because the caller needs the old ID token to build the provider's
  // end-of-session address. A failed read stops here with the three entries untouched.
  auto identite = (*slot)->meta(kCleIdentite);
  if (!identite) return std::unexpected(message(identite.error()));
  for (const std::string_view cle : {kCleRafraichissement, kCleIdentite, kCleProfil}) {
    if (auto e = (*slot)->supprimer_meta(cle); !e) return std::unexpected(message(e.error()));
  }
  return std::move(*identite);
}

Tache<std::optional<std::string>> jeton_acces(EtatCompte& compte, EtatAssistant& assistant, Application& application,
                                              FabriqueClient fabrique) {
  // Callers that arrive during a refresh wait here, then find the new token in the cache. With two
  // calls at once on an expired token, the first does the exchange and the second returns the
  // first one's result without a request, provided that refresh succeeded.
  auto garde = co_await compte.verrou_jeton.verrouiller();
  if (compte.jeton && std::chrono::steady_clock::now() < compte.jeton->expiration) {
    co_return compte.jeton->acces;
  }

  std::optional<std::string> rafraichissement;
  {
    auto slot = vantrel_assistant::base(assistant, application);
    if (!slot) co_return std::nullopt;
    auto lu = (*slot)->meta(kCleRafraichissement);
    // A store that cannot be read and a user who never signed in look the same to the caller: no
    // token, and nothing erased.
    if (!lu || !*lu) co_return std::nullopt;
    rafraichissement = std::move(**lu);
  }  // the store slot is released before any request

  auto http = vantrel_assistant::passerelle(assistant, application);
  if (!http) co_return std::nullopt;
  std::optional<Client> oidc = fabriquer(fabrique, compte, std::move(*http));
  if (!oidc) co_return std::nullopt;
  auto decouverte = co_await attendre(oidc->decouverte());
  if (!decouverte) co_return std::nullopt;
  auto jetons = co_await attendre(oidc->rafraichir(*decouverte, *rafraichissement));
  // Other failures, such as a network error or a status 503, keep the stored refresh token, so a
  // later call can try again without a new sign-in.
  if (!jetons) {
    const auto* http_refus = jetons.error().si<ErreurPasserelle::Http>();
    if (http_refus != nullptr && (http_refus->statut == 400 || http_refus->statut == 401)) {
      // The provider refused the refresh token itself: the session is over.
      compte.jeton.reset();
      (void)effacer_session(assistant, application);
    }
    co_return std::nullopt;
  }
  // A session that cannot be stored still gives its token; the store keeps its older values.
  (void)enregistrer_session(assistant, application, *jetons, oidc->config);
  compte.jeton = EtatCompte::JetonCache{jetons->acces, jetons->expiration};
  co_return jetons->acces;
}

std::expected<Json, std::string> etat(EtatAssistant& assistant, Application& application, bool configure) {
  std::optional<Profil> profil;
  {
    auto slot = vantrel_assistant::base(assistant, application);
    if (!slot) return std::unexpected(slot.error());
    auto rafraichissement = (*slot)->meta(kCleRafraichissement);
    if (!rafraichissement) return std::unexpected(message(rafraichissement.error()));
    // Being connected takes both a refresh token and a profile that reads. A profile left without
    // a refresh token is not even looked at, and a refresh token without a readable profile gives
    // "connecte" false and "profil" null.
    if (*rafraichissement) {
      auto stocke = (*slot)->meta(kCleProfil);
      if (!stocke) return std::unexpected(message(stocke.error()));
      if (*stocke) profil = vantrel_passerelle::oidc::lire_profil(**stocke);
    }
  }
  Json j = Json::object();
  j["configure"] = configure;
  j["connecte"] = profil.has_value();
  j["profil"] = profil ? Json(*profil) : Json(nullptr);
  return j;
}

std::expected<Json, std::string> compte_etat(const EtatCompte& compte, EtatAssistant& assistant,
                                             Application& application) {
  return etat(assistant, application, compte.configuration.has_value());
}

}  // namespace vantrel_compte
