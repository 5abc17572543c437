// Sign-in in the window `connexion-oidc`, which catches the provider's redirect to the loopback
// address (nothing listens there), and sign-out through the hidden window `deconnexion-oidc`.
#include <fmt/core.h>

#include <map>

#include "compte/commandes.hpp"
#include "shell/fenetres.hpp"

namespace vantrel_compte {
namespace {

using Json = nlohmann::ordered_json;
using vantrel_shell::Chargement;
using vantrel_shell::DescriptionFenetre;
using vantrel_shell::EvenementFenetre;
using vantrel_shell::Fenetres;
using vantrel_shell::sur_principal;

constexpr std::size_t kErreurMax = 64;

// Zero is a valid digit, so a character that is not hexadecimal gives -1 and callers test for >=
// 0.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// application/x-www-form-urlencoded: "+" is a space, "%XX" a byte; a stray "%" stays as it is.
std::string decoder_formulaire(std::string_view t) {
  std::string s;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '+') {
      s += ' ';
    } else if (t[i] == '%' && i + 2 < t.size() && hex(t[i + 1]) >= 0 && hex(t[i + 2]) >= 0) {
      // "%C3%A9" becomes the bytes 12*16+3 = 195 and 10*16+9 = 169, the UTF-8 form of "é". Bytes
      // are appended one by one, with no check that they form valid text.
      s += static_cast<char>(hex(t[i + 1]) * 16 + hex(t[i + 2]));
      i += 2;
    } else {
      s += t[i];
    }
  }
  return s;
}

std::map<std::string, std::string> lire_requete(std::string_view adresse) {
  std::map<std::string, std::string> paires;
  const auto point = adresse.find('?');
  if (point == std::string_view::npos) return paires;
  std::string_view requete = adresse.substr(point + 1);
  // The fragment is cut off first; without a "#", find gives npos and substr keeps the whole
  // query.
  requete = requete.substr(0, requete.find('#'));
  while (!requete.empty()) {
    // Pairs are split before they are decoded, so an escaped separator stays inside its value:
    // "code=a%26b&state=x" gives code "a&b" and state "x".
    const std::string_view paire = requete.substr(0, requete.find('&'));
    // The last pair has no "&" after it: for "a=1" the size plus one is 4 while 3 characters are
    // left, and min keeps the removal in range.
    requete.remove_prefix(std::min(requete.size(), paire.size() + 1));
    if (paire.empty()) continue;
    const auto egal = paire.find('=');
    // The first "=" separates name and value, so "code=a=b" gives "a=b". A pair without "=" is a
    // name with an empty value.
    paires.insert_or_assign(decoder_formulaire(paire.substr(0, egal)),
                            egal == std::string_view::npos ? std::string() : decoder_formulaire(paire.substr(egal + 1)));
  }
  return paires;
}

// The provider's error code as the page may show it.
std::string code_erreur(std::string_view brut) {
  std::string s;
  for (char c : brut) {
    // The limit counts the characters kept, not those read: "access denied!" gives "accessdenied",
    // and the dropped space and mark use up none of the 64.
    if (s.size() == kErreurMax) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
        c == '.')
      s += c;
  }
  return s;
}

// Destroys the window with that label, if any, from the main loop.
vantrel_shell::Tache<bool> detruire(Fenetres& fenetres, std::string_view etiquette) {
  // The task and its lambda hold a view of the label, not a copy, so the label must outlive the
  // wait for the main loop. The callers pass constants, which do.
  co_return co_await sur_principal(fenetres, [etiquette](Fenetres& f) {
    if (f.existe(etiquette)) (void)f.detruire(etiquette);
    return true;
  });
}

// Asks the window with that label, if any, to close, from the main loop.
vantrel_shell::Tache<bool> fermer(Fenetres& fenetres, std::string_view etiquette) {
  co_return co_await sur_principal(fenetres, [etiquette](Fenetres& f) {
    if (f.existe(etiquette)) (void)f.fermer(etiquette);
    return true;
  });
}

// Takes the application and looks up the windows when it runs, because it is launched as a task of
// its own and nobody awaits it.
vantrel_shell::Tache<void> detruire_connexion(Application& application) {
  if (Fenetres* f = application.fenetres()) co_await detruire(*f, kFenetreConnexion);
}

vantrel_shell::Tache<void> fermer_plus_tard(Application& application, std::chrono::steady_clock::duration delai) {
  co_await application.runtime().attendre(delai);
  // Looked up after the wait, not before: the windows may no longer be there once the delay has
  // passed.
  if (Fenetres* f = application.fenetres()) co_await fermer(*f, kFenetreDeconnexion);
}

}  // namespace

Ecran ecran(std::string_view demande) {
  if (demande == "register") return {"register", "Créer un compte — VANTREL"};
  if (demande == "reset_password") return {"reset_password", "Mot de passe — VANTREL"};
  // An empty or unknown request falls back to plain sign-in, so the page's text never reaches the
  // provider as it came.
  return {"sign_in", "Connexion — VANTREL"};
}

bool EmplacementEmetteur::envoyer(ResultatConnexion resultat) {
  std::shared_ptr<vantrel_shell::CanalUnique<ResultatConnexion>> e;
  {
    // The lock covers just the taking of the sender. The send happens after it is released, so
    // whatever wakes up on the channel does not run under it; a second caller finds a null pointer
    // and gets false.
    std::lock_guard garde(verrou);
    e = std::move(emetteur);
    emetteur.reset();
  }
  return e && e->envoyer(std::move(resultat));
}

ResultatConnexion lire_retour(std::string_view adresse, std::string_view etat_attendu) {
  const auto paires = lire_requete(adresse);
  const auto etat = paires.find("state");
  if (etat == paires.end() || etat->second != etat_attendu) return std::unexpected(std::string(kReponseInvalide));
  // An error wins over a code: with the right state, "error=access_denied&code=x" gives "connexion
  // interrompue (access_denied)".
  if (const auto erreur = paires.find("error"); erreur != paires.end()) {
    return std::unexpected(fmt::format("connexion interrompue ({})", code_erreur(erreur->second)));
  }
  if (const auto code = paires.find("code"); code != paires.end()) return code->second;
  return std::unexpected(std::string(kReponseInvalide));
}

// The result can come from two sides, the navigation callback and the window's events, which share
// one `EmplacementEmetteur`. The address and the presence of windows are checked before anything
// is shown, and those failures return at once without touching the channel.
vantrel_shell::Tache<ResultatConnexion> autoriser(Application& application, std::string url, std::string etat,
                                                  std::string titre) {
  auto canal = std::make_shared<vantrel_shell::CanalUnique<ResultatConnexion>>();
  auto emplacement = std::make_shared<EmplacementEmetteur>();
  emplacement->emetteur = canal;

  if (auto valide = vantrel_shell::adresse_absolue(url); !valide) co_return std::unexpected(valide.error());
  Fenetres* fenetres = application.fenetres();
  if (fenetres == nullptr) co_return std::unexpected(std::string(vantrel_shell::kSansFenetres));

  DescriptionFenetre d;
  d.etiquette = std::string(kFenetreConnexion);
  d.adresse = std::move(url);
  d.titre = std::move(titre);
  d.largeur = 480;
  d.hauteur = 760;
  d.largeur_min = 400;
  d.hauteur_min = 560;
  d.centree = true;
  d.navigation = [&application, emplacement, etat = std::move(etat),
                  retour = vantrel_passerelle::oidc::uri_retour()](const std::string& adresse) {
    if (!adresse.starts_with(retour)) return true;
    // Sent before the destruction is launched. The other way round, the window's own event could
    // get in first and turn a successful sign-in into "Connexion annulée.".
    emplacement->envoyer(lire_retour(adresse, etat));
    // Never inside the web view's decision: the window goes from a task, through the main loop.
    application.runtime().lancer(detruire_connexion(application));
    // Refusing the navigation keeps the web view from trying to load the loopback address;
    // addresses with another beginning load as usual.
    return false;
  };

  // Built apart from the co_await: g++ 12 mishandles lambdas with init-captures inside one.
  std::function<std::expected<void, std::string>(Fenetres&)> ouvrir = [d = std::move(d), emplacement](Fenetres& f) mutable
      -> std::expected<void, std::string> {
    // Moving the description out means this function can run once. A failed creation is returned
    // here, so the command does not go on to wait for a window that never existed.
    if (auto r = f.creer(std::move(d)); !r) return r;
    (void)f.sur_evenement(kFenetreConnexion, [emplacement](EvenementFenetre) {
      // The kind of event is not looked at: whichever comes first cancels, unless the redirect has
      // already taken the sender.
      emplacement->envoyer(std::unexpected(std::string(kAnnulee)));
    });
    (void)f.presenter(kFenetreConnexion);
    return {};
  };
  auto creee = co_await sur_principal(*fenetres, std::move(ouvrir));
  if (!creee) co_return std::unexpected(creee.error());
  // There is no time limit: the wait lasts until the redirect or a window event supplies an
  // outcome.
  co_return co_await canal->recevoir();
}

vantrel_shell::Tache<std::expected<Json, std::string>> compte_connexion(EtatCompte& compte, EtatAssistant& assistant,
                                                                        Application& application, std::string demande,
                                                                        FabriqueClient fabrique) {
  const Ecran e = ecran(demande);
  // A sign-in still waiting on its window ends with "Connexion annulée." and lets this one in.
  if (Fenetres* f = application.fenetres()) co_await detruire(*f, kFenetreConnexion);
  // Held to the end, so sign-ins run one at a time. It is separate from the token lock, which
  // leaves `jeton_acces` usable while the user is typing in the window.
  auto garde = co_await compte.connexion.verrouiller();

  auto http = vantrel_assistant::passerelle(assistant, application);
  if (!http) co_return std::unexpected(http.error());
  std::optional<Client> oidc = fabriquer(fabrique, compte, std::move(*http));
  if (!oidc) co_return std::unexpected(std::string(kNonConfiguree));
  auto decouverte = co_await attendre(oidc->decouverte());
  if (!decouverte) co_return std::unexpected(message(decouverte.error()));
  auto requete = oidc->demande(*decouverte, e.valeur);
  if (!requete) co_return std::unexpected(requete.error().message());

  auto code = co_await autoriser(application, requete->url, requete->etat, std::string(e.titre));
  if (!code) co_return std::unexpected(code.error());

  // The verifier must come from the same request as the address just shown, since the provider
  // compares it with the challenge sent there.
  auto jetons = co_await attendre(oidc->echanger(*decouverte, *code, requete->verificateur));
  if (!jetons) co_return std::unexpected(message(jetons.error()));
  {
    // Waits for a refresh in progress, whose token is then replaced. Caching before storing lets a
    // call that arrives between the two use the new token instead of refreshing with the previous
    // session's entry.
    auto jeton = co_await compte.verrou_jeton.verrouiller();
    compte.jeton = EtatCompte::JetonCache{jetons->acces, jetons->expiration};
  }
  auto profil = enregistrer_session(assistant, application, *jetons, oidc->config);
  if (!profil) co_return std::unexpected(profil.error());
  // Null is still a success: the user is signed in, but the reply gave no profile.
  co_return *profil ? Json(**profil) : Json(nullptr);
}

vantrel_shell::Tache<std::expected<Json, std::string>> compte_deconnexion(EtatCompte& compte, EtatAssistant& assistant,
                                                                          Application& application,
                                                                          FabriqueClient fabrique,
                                                                          std::chrono::steady_clock::duration delai) {
  {
    // Memory and store are cleared before any network exchange, so an unreachable provider does
    // not keep the session alive here. Taking the lock also lets a refresh in progress finish
    // first.
    auto jeton = co_await compte.verrou_jeton.verrouiller();
    compte.jeton.reset();
  }
  auto indice = effacer_session(assistant, application);
  if (!indice) co_return std::unexpected(indice.error());
  // An error from here is reported although the local session is already erased.
  auto http = vantrel_assistant::passerelle(assistant, application);
  if (!http) co_return std::unexpected(http.error());

  // From here on the provider's side is best effort: every failure ends with null.
  std::optional<Client> oidc = fabriquer(fabrique, compte, std::move(*http));
  if (!oidc) co_return nullptr;
  auto decouverte = co_await attendre(oidc->decouverte());
  if (!decouverte) co_return nullptr;
  auto url = oidc->url_fin_session(*decouverte, *indice);
  if (!url || !vantrel_shell::adresse_absolue(*url)) co_return nullptr;
  Fenetres* fenetres = application.fenetres();
  if (fenetres == nullptr) co_return nullptr;

  std::function<bool(Fenetres&)> ouvrir = [adresse = std::move(*url)](Fenetres& f) {
    if (f.existe(kFenetreDeconnexion)) (void)f.fermer(kFenetreDeconnexion);
    DescriptionFenetre d;
    d.etiquette = std::string(kFenetreDeconnexion);
    d.adresse = adresse;
    d.titre = "VANTREL";
    d.visible = false;
    d.chargement = [&f](Chargement c) {
      // Earlier loading stages are ignored: closing before the page has finished could cut off the
      // request that ends the provider's session.
      if (c != Chargement::Fin) return;
      // Not from inside the web view's own signal: the close goes through the main loop.
      f.poster([&f] {
        if (f.existe(kFenetreDeconnexion)) (void)f.fermer(kFenetreDeconnexion);
      });
    };
    (void)f.creer(std::move(d));  // a label still in use, among others: the provider's session stays
    return true;
  };
  co_await sur_principal(*fenetres, std::move(ouvrir));
  // Launched, not awaited, so the command replies without waiting out the delay. If the page
  // finished loading first, the task finds no window and does nothing.
  application.runtime().lancer(fermer_plus_tard(application, delai));
  co_return nullptr;
}

}  // namespace vantrel_compte
