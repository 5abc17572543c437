/*
 * Runs the OpenID Connect sign-in steps against the configured provider. decouverte() fetches and
 * checks the provider's endpoints, and the Decouverte it yields feeds the later steps: demande()
 * builds the browser address, echanger() trades the returned code for tokens, rafraichir() renews
 * them and url_fin_session() gives the logout page. Network steps go through envoyer(), where the
 * reply and a timer thread compete to settle one promise. Replies are read by lire_decouverte()
 * and lire_jetons(), which refuse a document that lacks a required field.
 */
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "vantrel_passerelle/json.hpp"
#include "vantrel_passerelle/oidc.hpp"

namespace vantrel_passerelle::oidc {
namespace {

using Json = nlohmann::ordered_json;
using Horloge = std::chrono::steady_clock;

std::string sans_barres_finales(std::string texte) {
  while (!texte.empty() && texte.back() == '/') texte.pop_back();
  return texte;
}

// Only the values are encoded; keys are written as they are, so they must already be fit for a
// URL. The pairs a=1 and b=2 give "a=1&b=2".
std::string joindre(const Formulaire& paires) {
  std::string sortie;
  for (const auto& [cle, valeur] : paires) {
    if (!sortie.empty()) sortie += '&';
    sortie += cle;
    sortie += '=';
    sortie += encoder(valeur);
  }
  return sortie;
}

// An empty text is refused, which is how an address ending in a bare colon fails the port checks.
bool chiffres(std::string_view texte) {
  return !texte.empty() && std::ranges::all_of(texte, [](char c) { return c >= '0' && c <= '9'; });
}

// Shared by the request's completion and its timer: whichever comes first completes the promise (a
// promise ignores a second outcome), and the timer stops waiting once the reply is in.
struct Echeance {
  std::mutex verrou;
  std::condition_variable fini;
  // Read and written under `verrou`. It records the reply even if that comes before the timer
  // starts to wait, when the notification alone would be lost.
  bool termine = false;

  void terminer() {
    {
      std::lock_guard garde(verrou);
      termine = true;
    }
    fini.notify_all();
  }
};

// Starts the timer of one request: past `delai` the promise gets `Reseau`. False when no thread can
// be started, in which case the promise already holds that error and the request must not leave.
template <class T>
bool armer(const std::shared_ptr<Echeance>& echeance, Promesse<std::expected<T, ErreurPasserelle>> promesse,
           std::chrono::milliseconds delai) {
  try {
    // The thread is detached and may outlive the call, so it holds its own copies, including a
    // share of the Echeance. The predicate makes it ignore spurious wake-ups.
    std::thread([echeance, promesse, delai]() mutable {
      std::unique_lock verrou(echeance->verrou);
      if (!echeance->fini.wait_for(verrou, delai, [&] { return echeance->termine; })) {
        // The lock is released first, so nothing set off by settling the promise runs while
        // holding the mutex that terminer() needs.
        verrou.unlock();
        promesse.tenir(std::unexpected(ErreurPasserelle::Reseau{
            fmt::format("pas de réponse complète du fournisseur d'identité en {} ms", delai.count())}));
      }
    }).detach();
  } catch (const std::system_error& e) {
    promesse.tenir(std::unexpected(ErreurPasserelle::Reseau{e.what()}));
    return false;
  }
  return true;
}

// Sends `demande` under the client's total deadline and hands the whole reply to `lire`.
template <class T, class Lire>
Issue<std::expected<T, ErreurPasserelle>> envoyer(const Passerelle& http, Demande demande,
                                                  std::chrono::milliseconds delai, Lire lire) {
  Promesse<std::expected<T, ErreurPasserelle>> promesse;
  auto issue = promesse.issue();
  auto echeance = std::make_shared<Echeance>();
  // The timer starts before the request, so the deadline covers the whole exchange.
  if (!armer<T>(echeance, promesse, delai)) return issue;
  http.executer(std::move(demande))
      .alors([promesse, echeance, lire = std::move(lire)](std::expected<Reponse, ErreurPasserelle> r) mutable {
        // The timer does not cancel the request. A late reply still comes through here and is
        // read, but the promise already has its outcome.
        echeance->terminer();
        if (!r) {
          promesse.tenir(std::unexpected(std::move(r.error())));
          return;
        }
        promesse.tenir(lire(*r));
      });
  return issue;
}

// A missing key and a value that is not a string, null included, both give nullopt. The caller
// decides whether that is an error.
std::optional<std::string> texte_requis(const Json& objet, std::string_view cle) {
  const auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// The authorization request and the code exchange must give the same redirect address, so both
// take it from here.
std::string uri_retour() { return fmt::format("http://127.0.0.1:{}/callback", kPortRetour); }

std::optional<Config> Config::depuis_environnement() {
  return depuis(VANTREL_OIDC_EMETTEUR, VANTREL_OIDC_CLIENT_ID, VANTREL_COMPTE_URL);
}

std::optional<Config> Config::depuis(std::string_view emetteur, std::string_view client_id,
                                     std::string_view ressource) {
  // Slashes are trimmed before the emptiness test, so an issuer of "/" counts as missing. Trimming
  // also lets the discovery path be appended directly.
  Config c{sans_barres_finales(std::string(emetteur)), std::string(client_id),
           sans_barres_finales(std::string(ressource))};
  if (c.emetteur.empty() || c.client_id.empty() || c.ressource.empty()) return std::nullopt;
  return c;
}

bool adresse_acceptable(std::string_view adresse, bool http_boucle_locale) {
  if (!valeur_entete_valide(adresse) ||
      std::ranges::any_of(adresse, [](char c) { return c == ' ' || c == '\t'; })) {
    return false;
  }
  if (http_boucle_locale && adresse.starts_with("http://127.0.0.1")) {
    const std::string_view reste = adresse.substr(16);
    if (reste.empty() || reste.front() == '/') return true;
    if (reste.front() != ':') return false;
    return chiffres(reste.substr(1, reste.find('/') == std::string_view::npos ? std::string_view::npos
                                                                               : reste.find('/') - 1));
  }
  if (!adresse.starts_with("https://")) return false;
  std::string_view autorite = adresse.substr(8);
  autorite = autorite.substr(0, autorite.find_first_of("/?#"));
  // Text before an '@' is user information and not the host, so such an address is refused instead
  // of being misread.
  if (autorite.empty() || autorite.find('@') != std::string_view::npos) return false;
  std::string_view hote = autorite;
  std::string_view port;
  // An IPv6 host contains colons, so its port is looked for after the closing bracket: "[::1]:443"
  // splits into "[::1]" and ":443". "[]" has no address and is refused.
  if (hote.front() == '[') {
    const auto fin = hote.find(']');
    if (fin == std::string_view::npos || fin == 1) return false;
    port = hote.substr(fin + 1);
    if (!port.empty() && port.front() != ':') return false;
    hote = hote.substr(0, fin + 1);
  } else if (const auto deux_points = hote.find(':'); deux_points != std::string_view::npos) {
    port = hote.substr(deux_points);
    hote = hote.substr(0, deux_points);
  }
  if (hote.empty()) return false;
  return port.empty() || chiffres(port.substr(1));
}

std::expected<Decouverte, ErreurPasserelle> lire_decouverte(std::string_view corps, const Config& config,
                                                            bool http_boucle_locale) {
  // Repeated keys are refused so that an endpoint or issuer cannot have two readings.
  const auto json = lire_json(corps, OptionsJson{.refuser_doublons = true});
  if (!json || !json->is_object()) return std::unexpected(ErreurPasserelle::Inattendue{});
  const auto autorisation = texte_requis(*json, "authorization_endpoint");
  const auto jeton = texte_requis(*json, "token_endpoint");
  if (!autorisation || !jeton) return std::unexpected(ErreurPasserelle::Inattendue{});
  Decouverte d{*autorisation, *jeton, std::nullopt};
  // The logout endpoint is optional: absent and null both mean none, but a value of another type
  // refuses the document.
  if (const auto it = json->find("end_session_endpoint"); it != json->end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(ErreurPasserelle::Inattendue{});
    d.end_session_endpoint = it->get<std::string>();
  }
  // A document that names another issuer, or sends codes, tokens or the logout page anywhere but to
  // an https host, is not the configured provider's.
  if (texte_requis(*json, "issuer") != config.emetteur_attendu()) return std::unexpected(ErreurPasserelle::Inattendue{});
  const bool acceptable = adresse_acceptable(d.authorization_endpoint, http_boucle_locale) &&
                          adresse_acceptable(d.token_endpoint, http_boucle_locale) &&
                          (!d.end_session_endpoint || adresse_acceptable(*d.end_session_endpoint, http_boucle_locale));
  if (!acceptable) return std::unexpected(ErreurPasserelle::Inattendue{});
  return d;
}

std::expected<Jetons, ErreurPasserelle> lire_jetons(std::uint16_t statut, std::string_view corps,
                                                    Horloge::time_point maintenant) {
  const auto json = lire_json(corps);
  if (!json) return std::unexpected(ErreurPasserelle::Inattendue{});
  // The status is checked after the parse, so an error reply with a JSON body gives Http with its
  // status, while one with an HTML page gives `Inattendue`.
  if (!statut_reussi(statut)) return std::unexpected(ErreurPasserelle::Http{statut});
  if (!json->is_object()) return std::unexpected(ErreurPasserelle::Inattendue{});
  const auto acces = texte_requis(*json, "access_token");
  if (!acces) return std::unexpected(ErreurPasserelle::Inattendue{});

  Jetons j{*acces, texte_requis(*json, "refresh_token"), texte_requis(*json, "id_token"), {}};
  std::optional<std::uint64_t> duree;
  if (const auto it = json->find("expires_in"); it != json->end()) {
    if (it->is_number_unsigned()) {
      duree = it->get<std::uint64_t>();
    } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
      duree = static_cast<std::uint64_t>(it->get<std::int64_t>());
    }
  }
  // Tokens are treated as expired 60 seconds early, so that one is not used just as it lapses:
  // 3600 gives 3540 and 45 gives 0. An absent, negative or non-integer lifetime is taken as one
  // hour, again less 60.
  const std::uint64_t secondes = duree ? (*duree > 60 ? *duree - 60 : 0) : 3540;
  const auto reste = std::chrono::duration_cast<std::chrono::seconds>(Horloge::time_point::max() - maintenant);
  // A huge lifetime would overflow the clock's time point, so it is compared with the time left
  // and capped at the maximum.
  if (secondes >= static_cast<std::uint64_t>(reste.count())) {
    j.expiration = Horloge::time_point::max();
  } else {
    j.expiration = maintenant + std::chrono::seconds(static_cast<std::int64_t>(secondes));
  }
  return j;
}

Issue<std::expected<Decouverte, ErreurPasserelle>> Client::decouverte() const {
  Demande d;
  d.methode = "GET";
  d.adresse = config.emetteur + std::string(kCheminDecouverte);
  // The lambda copies the configuration and the flag because the reply may arrive after this
  // Client is gone.
  return envoyer<Decouverte>(*http, std::move(d), delai_total,
                             [config = config, local = http_boucle_locale](
                                 const Reponse& r) -> std::expected<Decouverte, ErreurPasserelle> {
                               if (!statut_reussi(r.tete.statut)) return std::unexpected(ErreurPasserelle::Http{r.tete.statut});
                               return lire_decouverte(r.corps, config, local);
                             });
}

// Builds the address to open in the browser and returns it with two secrets the caller must keep.
// The state is to be compared with the one in the callback, and the verifier goes to echanger().
// Only the challenge derived from the verifier appears in the address.
std::expected<DemandeAutorisation, ErreurAlea> Client::demande(const Decouverte& decouverte,
                                                               std::string_view ecran) const {
  auto verificateur = aleatoire(48);
  if (!verificateur) return std::unexpected(verificateur.error());
  auto etat = aleatoire(24);
  if (!etat) return std::unexpected(etat.error());
  const Formulaire paires = {{"client_id", config.client_id},
                             {"redirect_uri", uri_retour()},
                             {"response_type", "code"},
                             {"scope", std::string(kPortee)},
                             {"resource", config.ressource},
                             {"code_challenge", defi_pkce(*verificateur)},
                             {"code_challenge_method", "S256"},
                             {"state", *etat},
                             {"prompt", "consent"},
                             {"first_screen", std::string(ecran)}};
  return DemandeAutorisation{decouverte.authorization_endpoint + "?" + joindre(paires), std::move(*etat),
                             std::move(*verificateur)};
}

Issue<std::expected<Jetons, ErreurPasserelle>> Client::jetons(const Decouverte& decouverte,
                                                             const Formulaire& formulaire) const {
  // The endpoint comes from the caller's Decouverte, so it is checked again before a code or
  // refresh token is sent to it. A refusal is returned as an Issue that is already settled.
  if (!adresse_acceptable(decouverte.token_endpoint, http_boucle_locale)) {
    Promesse<std::expected<Jetons, ErreurPasserelle>> refus;
    refus.tenir(std::unexpected(ErreurPasserelle::Reseau{"adresse du point de jeton invalide"}));
    return refus.issue();
  }
  Demande d;
  d.methode = "POST";
  d.adresse = decouverte.token_endpoint;
  d.entetes.push_back(Entete{"content-type", "application/x-www-form-urlencoded", false});
  d.corps = joindre(formulaire);
  return envoyer<Jetons>(*http, std::move(d), delai_total, [](const Reponse& r) {
    // The lifetime is counted from the moment the reply is read.
    return lire_jetons(r.tete.statut, r.corps, Horloge::now());
  });
}

// `verificateur` must be the one returned with the authorization request that produced `code`,
// since the provider checks it against the challenge sent then.
Issue<std::expected<Jetons, ErreurPasserelle>> Client::echanger(const Decouverte& decouverte, std::string_view code,
                                                               std::string_view verificateur) const {
  return jetons(decouverte, {{"grant_type", "authorization_code"},
                             {"code", std::string(code)},
                             {"redirect_uri", uri_retour()},
                             {"client_id", config.client_id},
                             {"code_verifier", std::string(verificateur)},
                             {"resource", config.ressource}});
}

// If the reply brings no new refresh token, the resulting Jetons has none; the old one is not
// copied into it.
Issue<std::expected<Jetons, ErreurPasserelle>> Client::rafraichir(const Decouverte& decouverte,
                                                                 std::string_view rafraichissement) const {
  return jetons(decouverte, {{"grant_type", "refresh_token"},
                             {"refresh_token", std::string(rafraichissement)},
                             {"client_id", config.client_id},
                             {"resource", config.ressource}});
}

// Gives nullopt when the provider announced no logout endpoint. The client identifier is always in
// the address, the token hint only when supplied.
std::optional<std::string> Client::url_fin_session(const Decouverte& decouverte,
                                                   const std::optional<std::string>& id_token_hint) const {
  if (!decouverte.end_session_endpoint) return std::nullopt;
  std::string url = *decouverte.end_session_endpoint + "?client_id=" + encoder(config.client_id);
  if (id_token_hint) url += "&id_token_hint=" + encoder(*id_token_hint);
  return url;
}

}  // namespace vantrel_passerelle::oidc
