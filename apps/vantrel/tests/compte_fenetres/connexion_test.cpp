/*
 * Signs in and out through real GTK and WebKit windows, with the loopback provider serving the
 * pages. The commands run as tasks on the application's runtime while their windows need the main
 * loop, which here turns only inside attendre(). A test therefore starts a command, keeps the
 * future and waits with fin_de() or attendre(), since blocking on the future would stall the
 * window work. The provider's redirect to the callback address has to be caught inside the window,
 * and a listener on that port counts connections to show that it was.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <webkit2/webkit2.h>

#include <thread>

#include "appui.hpp"
#include "shell/gtk/fenetres.hpp"

namespace vantrel_compte::essai {
namespace {

using vantrel_shell::FenetresGtk;

// The windows of the whole run: like the application's, they outlive every task that may still
// post to them.
FenetresGtk& fenetres() {
  // Made on first use. If the set-up throws, the static stays uninitialised and the next call
  // tries again.
  static auto* f = [] {
    auto* n = new FenetresGtk();
    // The provider's pages come over TLS with a test certificate, which is accepted for this one
    // host.
    auto r = n->autoriser_certificat(vantrel_passerelle::essai::dossier_certificats() + "/serveur.pem", "127.0.0.1");
    if (!r) throw std::runtime_error(r.error());
    return n;
  }();
  return *f;
}

// A listener on the redirect URI's port: nothing may ever connect to it.
class Ecoute : public ::testing::Environment {
 public:
  void SetUp() override {
    // Non-blocking, so that accept() in connexions() returns at once when nobody is waiting.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int un = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(vantrel_passerelle::oidc::kPortRetour);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "port 47823 occupé";
    // The system completes incoming connections and queues them by itself, so a stray one can
    // still be counted later, at the end of the test.
    ASSERT_EQ(::listen(fd_, 16), 0);
  }
  // Connections accepted since the start (none expected).
  static int connexions() {
    int n = 0;
    while (fd_ >= 0) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) break;
      ::close(c);
      ++n;
    }
    // The total is kept for the whole run: once a connection has arrived, every later check fails
    // too, not just that of the test which caused it.
    return total_ += n;
  }

 private:
  // Static because connexions() is called without an instance; -1 until the socket exists, in
  // which case nothing is accepted and the count stays at 0.
  static inline int fd_ = -1;
  static inline int total_ = 0;
};
// Initialising this constant registers the listener before the tests start, as GoogleTest
// requires. GoogleTest then owns the object and deletes it.
const auto* const kEcoute = ::testing::AddGlobalTestEnvironment(new Ecoute);

// Runs the main loop until `condition` holds or `delai` passes; whether it held.
bool attendre(const std::function<bool()>& condition, std::chrono::milliseconds delai = 30s) {
  // The condition is tested before the deadline on each turn, so one that already holds succeeds
  // whatever the delay.
  const auto fin = std::chrono::steady_clock::now() + delai;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    // Handles everything that is pending without blocking; the short sleep below then keeps the
    // wait from using a whole core.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Takes the place of resultat() when windows are involved: the main loop turns while the task
// runs, and a task still pending after the 30 s of attendre() ends in an exception.
template <class T>
T fin_de(std::future<T>& f) {
  if (!attendre([&] { return f.wait_for(0s) == std::future_status::ready; })) throw std::runtime_error("tâche sans fin");
  return f.get();
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again: "a" replaced by "aa" in "aba" gives "aabaa".
std::string remplacer(std::string texte, std::string_view motif, std::string_view par) {
  for (auto i = texte.find(motif); i != std::string::npos; i = texte.find(motif, i + par.size()))
    texte.replace(i, motif.size(), par);
  return texte;
}

Script page(std::string_view html) {
  return Script::reponse(200, html, {{"Content-Type", "text/html; charset=utf-8"}});
}

// Adds the shared windows to the account fixture, together with a provider that by default answers
// a token request with a full set of tokens.
class Fenetres : public Appui {
 protected:
  void SetUp() override {
    // Must come first: it opens the store that the commands write to.
    Appui::SetUp();
    application_.definir_fenetres(&fenetres());
    fournisseur_.jetons([this](std::size_t) {
      return FauxFournisseur::reponse_jetons(Json{{"access_token", "acces-x"},
                                                  {"refresh_token", "rafraichi-x"},
                                                  {"id_token", id_token()},
                                                  {"expires_in", 3600}});
    });
  }
  // The windows outlive the test, so any still open is destroyed here, or the next test would find
  // its label taken. The order matters: destroy, let the main loop finish, count stray
  // connections, and only then delete the folder that holds the store.
  void TearDown() override {
    for (auto etiquette : {kFenetreConnexion, kFenetreDeconnexion}) {
      if (fenetres().existe(etiquette)) (void)fenetres().detruire(etiquette);
    }
    attendre([] { return false; }, 50ms);  // lets queued main-loop work run
    EXPECT_EQ(Ecoute::connexions(), 0) << "une connexion est arrivée sur le port de retour";
    Appui::TearDown();
  }

  // Has to give the same text on every call, since a test compares the stored token with a freshly
  // built one.
  std::string id_token() const {
    Json charge = fournisseur_.revendications("u1");
    charge["email"] = "alice@exemple.fr";
    charge["name"] = "Alice";
    return FauxFournisseur::jeton_id(charge);
  }

  // Returns at once with the task running; nothing appears on screen until the caller turns the
  // main loop.
  std::future<std::expected<Json, std::string>> connexion(std::string ecran = "sign_in") {
    return lancer(compte_connexion(compte_, assistant_, application_, std::move(ecran), fabrique()));
  }
  // An empty `f` stands for the usual loopback client. `delai` limits how long the end-of-session
  // window may stay open.
  std::future<std::expected<Json, std::string>> deconnexion(std::chrono::milliseconds delai = 15s,
                                                            FabriqueClient f = {}) {
    return lancer(compte_deconnexion(compte_, assistant_, application_, f ? std::move(f) : fabrique(), delai));
  }
  bool fenetre_partie(std::string_view etiquette) {
    return attendre([&] { return !fenetres().existe(etiquette); });
  }
  // Serves the authorization page through `repondre`, which gets the request's state and the code
  // issued for the request's PKCE challenge.
  void autorisation(std::function<Script(const std::string& etat, const std::string& code)> repondre) {
    // Other targets yield nullopt, which leaves them to the provider's own handling.
    fournisseur_.pages([this, repondre](const RequeteRecue& r) -> std::optional<Script> {
      if (!r.cible.starts_with("/oidc/auth?")) return std::nullopt;
      const std::string etat = parametre_requete(r.cible, "state").value_or("");
      const std::string code = "C-" + etat;
      // The code is tied to the challenge before the page is served, because the redirect that
      // uses it may follow immediately.
      if (const auto defi = parametre_requete(r.cible, "code_challenge")) fournisseur_.autoriser(code, *defi);
      return repondre(etat, code);
    });
  }
  // The provider's record grows through the whole test, so callers compare sizes or take the last
  // entry.
  std::vector<RequeteRecue> recues(std::string_view prefixe) {
    std::vector<RequeteRecue> v;
    for (auto& r : fournisseur_.recues())
      if (r.cible.starts_with(prefixe)) v.push_back(std::move(r));
    return v;
  }
};

const std::string kInvalide(kReponseInvalide);

// Matching is exact: an empty name, an unknown one or one in capitals falls back to the sign-in
// screen.
TEST(Ecrans, ValeurEtTitre) {
  struct {
    std::string_view demande, valeur, titre;
  } const cas[] = {{"sign_in", "sign_in", "Connexion — VANTREL"},
                   {"", "sign_in", "Connexion — VANTREL"},
                   {"REGISTER", "sign_in", "Connexion — VANTREL"},
                   {"register", "register", "Créer un compte — VANTREL"},
                   {"reset_password", "reset_password", "Mot de passe — VANTREL"}};
  for (const auto& c : cas) {
    EXPECT_EQ(ecran(c.demande).valeur, c.valeur) << c.demande;
    EXPECT_EQ(ecran(c.demande).titre, c.titre) << c.demande;
  }
}

TEST_F(Fenetres, RetoursDuFournisseurParRedirectionEtParScript) {
  struct Cas {
    std::string suite;  // after "http://127.0.0.1:47823/callback", "{etat}" and "{code}" replaced
    std::optional<std::string> echec;  // none: the sign-in succeeds
  };
  // The state is checked first: an error with a wrong or absent state is only an invalid reply.
  // With the right state an error wins over a code sent along with it, the last of two codes is
  // used, and "callbackX" is accepted like "callback". In the error text, "acc%3Cb%3E+x%0A"
  // decodes to "acc<b> x" and a line break, of which "accbx" is kept; 80 letters are cut to 64.
  const Cas cas[] = {
      {"?code={code}&state={etat}", std::nullopt},
      {"?error=access_denied&code={code}&state={etat}", "connexion interrompue (access_denied)"},
      {"?error=access_denied&state=autre", kInvalide},
      {"?error=access_denied", kInvalide},
      {"", kInvalide},
      {"?code={code}", kInvalide},
      {"?code={code}&state=autre", kInvalide},
      {"?code=inconnu&code={code}&state={etat}", std::nullopt},
      {"X?code={code}&state={etat}", std::nullopt},
      // The provider's text is shown in the interface: only an error code's characters are kept.
      {"?error=acc%3Cb%3E+x%0A&state={etat}", "connexion interrompue (accbx)"},
      {"?error=" + std::string(80, 'e') + "&state={etat}", "connexion interrompue (" + std::string(64, 'e') + ")"},
  };
  // emailVerified is null because id_token() sets an address but no claim about its verification.
  const Json profil = Json::parse(
      R"({"sub":"u1","email":"alice@exemple.fr","emailVerified":null,"name":"Alice","picture":null})");
  // The callback can be reached by an HTTP redirect or by a script on a page already loaded. Both
  // must be caught, so the 11 cases run twice, for 22 sign-ins.
  for (const bool par_script : {false, true}) {
    for (const auto& c : cas) {
      SCOPED_TRACE((par_script ? "script " : "302 ") + c.suite);
      autorisation([&](const std::string& etat, const std::string& code) {
        const std::string cible =
            "http://127.0.0.1:47823/callback" + remplacer(remplacer(c.suite, "{etat}", etat), "{code}", code);
        if (!par_script) return Script::reponse(302, "", {{"Location", cible}});
        // Dumping the address as JSON gives a quoted and escaped literal that the script can
        // assign directly.
        return page("<!doctype html><p>Connexion…</p><script>setTimeout(() => { location.href = " +
                    Json(cible).dump() + "; }, 50);</script>");
      });
      // The provider's counter runs across all the cases, so each one is measured against its own
      // starting value.
      const auto jetons_avant = fournisseur_.demandes_jetons();
      auto f = connexion();
      const auto r = fin_de(f);
      if (c.echec) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), *c.echec);
        // No code was exchanged, not even where a valid one came along with the error.
        EXPECT_EQ(fournisseur_.demandes_jetons(), jetons_avant);
        EXPECT_TRUE(sans_session());
        EXPECT_FALSE(compte_.jeton.has_value());
      } else {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(*r, profil);
        EXPECT_EQ(meta(kCleRafraichissement), "rafraichi-x");
        EXPECT_EQ(meta(kCleIdentite), id_token());
        EXPECT_EQ(meta(kCleProfil), profil.dump());
        ASSERT_TRUE(compte_.jeton.has_value());
        EXPECT_EQ(compte_.jeton->acces, "acces-x");
        EXPECT_TRUE(fournisseur_.fautes().empty());
      }
      // The window goes whether the sign-in worked or not, which also frees the label for the next
      // case.
      EXPECT_TRUE(fenetre_partie(kFenetreConnexion));
      // Back to a signed-out machine for the next case.
      compte_.jeton.reset();
      // The failing cases expect an empty store, so what a successful one saved must be removed
      // here.
      ASSERT_TRUE(effacer_session(assistant_, application_).has_value());
    }
  }
}

TEST_F(Fenetres, FermerLaFenetreAnnuleEtUnSecondAppelRemplaceLePremier) {
  // The page leads nowhere, so a sign-in stays open until something else ends it.
  autorisation([](const std::string&, const std::string&) { return page("<!doctype html><title>Fournisseur</title><p>Identifiez-vous"); });
  auto premier = connexion("register");
  ASSERT_TRUE(attendre([] { return fenetres().existe(kFenetreConnexion); }));
  GtkWidget* fenetre = gtk_widget_get_toplevel(GTK_WIDGET(fenetres().vue(kFenetreConnexion)));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(fenetre)), "Créer un compte — VANTREL");

  // Starting again cancels the sign-in in progress: the first future ends with the cancellation
  // message, without waiting for the user.
  auto second = connexion();
  EXPECT_EQ(fin_de(premier), std::unexpected(std::string(kAnnulee)));
  // The second call opens its own window once the first has gone; never two at once (one label).
  ASSERT_TRUE(attendre([&] {
    WebKitWebView* v = fenetres().vue(kFenetreConnexion);
    return v != nullptr &&
           std::string_view(gtk_window_get_title(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(v))))) ==
               "Connexion — VANTREL";
  }));
  // Still pending: closing the first window must not have cancelled the second call as well.
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
  ASSERT_TRUE(fenetres().fermer(kFenetreConnexion).has_value());  // as the close button does
  EXPECT_EQ(fin_de(second), std::unexpected(std::string(kAnnulee)));
  EXPECT_TRUE(fenetre_partie(kFenetreConnexion));
  EXPECT_EQ(fournisseur_.demandes_jetons(), 0u);
}

// The ID token is optional. Without one the sign-in succeeds with null instead of a profile, the
// access and refresh tokens are kept, and no profile is stored.
TEST_F(Fenetres, SansJetonDIdentiteLaConnexionReussitAvecNull) {
  // Replaces the full reply set up by the fixture.
  fournisseur_.jetons([](std::size_t) {
    return FauxFournisseur::reponse_jetons(Json{{"access_token", "acces-y"}, {"refresh_token", "rafraichi-y"}});
  });
  autorisation([](const std::string& etat, const std::string& code) {
    return Script::reponse(302, "", {{"Location", "http://127.0.0.1:47823/callback?code=" + code + "&state=" + etat}});
  });
  auto f = connexion();
  EXPECT_EQ(fin_de(f), Json(nullptr));
  EXPECT_EQ(meta(kCleRafraichissement), "rafraichi-y");
  EXPECT_EQ(meta(kCleProfil), std::nullopt);
  ASSERT_TRUE(compte_.jeton.has_value());
  EXPECT_EQ(compte_.jeton->acces, "acces-y");
  EXPECT_TRUE(fenetre_partie(kFenetreConnexion));
}

// The missing configuration is noticed before anything visible happens: no window opens and the
// provider gets no request, not even for discovery.
TEST_F(Fenetres, SansConfigurationNiFenetreNiRequete) {
  auto f = lancer(compte_connexion(compte_, assistant_, application_, "sign_in", sans_configuration()));
  EXPECT_EQ(fin_de(f), std::unexpected(std::string(kNonConfiguree)));
  EXPECT_FALSE(fenetres().existe(kFenetreConnexion));
  EXPECT_TRUE(fournisseur_.recues().empty());
}

TEST_F(Fenetres, LaPageDuFournisseurNAtteintNiFichiersNiCommandes) {
  // The page tries the application's file and command schemes and looks for message handlers, then
  // reports by navigating to /rapport with its findings in the query. With "no-cors", a scheme
  // that answered would count as "ouvert" rather than fail on an origin check, so "echec" means it
  // could not be reached.
  autorisation([](const std::string&, const std::string&) {
    return page(R"(<!doctype html><script>
      async function essai(adresse, options) {
        try { await fetch(adresse, Object.assign({mode: "no-cors"}, options)); return "ouvert"; }
        catch (e) { return "echec"; }
      }
      (async () => {
        const app = await essai("app://localhost/index.html");
        const ipc = await essai("ipc://localhost/etat_moteur", {method: "POST", body: '{"id":1,"arguments":{}}'});
        const h = window.webkit && window.webkit.messageHandlers;
        const gestionnaire = h && (h.ipc || h.vantrel || h.pont || h.commande) ? "present" : "absent";
        location.href = "/rapport?app=" + app + "&ipc=" + ipc + "&gestionnaire=" + gestionnaire;
      })();
    </script>)");
  });
  auto f = connexion();
  // Reading the report from the provider's record needs no access to the page itself.
  ASSERT_TRUE(attendre([&] { return !recues("/rapport").empty(); }));
  const auto rapport = recues("/rapport").front().cible;
  EXPECT_EQ(parametre_requete(rapport, "app"), "echec");
  EXPECT_EQ(parametre_requete(rapport, "ipc"), "echec");
  EXPECT_EQ(parametre_requete(rapport, "gestionnaire"), "absent");
  // The report page is not the callback, so the sign-in is still waiting and has to be ended by
  // closing its window.
  ASSERT_TRUE(fenetres().fermer(kFenetreConnexion).has_value());
  EXPECT_EQ(fin_de(f), std::unexpected(std::string(kAnnulee)));
}

// Signing out clears the local session and also loads the provider's end-of-session page, in a
// window that closes by itself.
TEST_F(Fenetres, DeconnexionChargeLaFinDeSessionPuisFerme) {
  fournisseur_.pages([](const RequeteRecue& r) -> std::optional<Script> {
    if (r.cible.starts_with("/oidc/session/end")) return page("<!doctype html><p>Session terminée");
    return std::nullopt;
  });
  for (const bool identite : {true, false}) {
    SCOPED_TRACE(identite ? "avec jeton d'identité" : "sans jeton d'identité");
    session(identite);
    connecte();
    // Both passes share one record, so the second must see a request beyond those of the first.
    const auto avant = recues("/oidc/session/end").size();
    auto f = deconnexion();
    EXPECT_EQ(fin_de(f), Json(nullptr));
    EXPECT_FALSE(compte_.jeton.has_value());
    EXPECT_TRUE(sans_session());
    // The command can finish before the page is requested, hence the separate wait.
    ASSERT_TRUE(attendre([&] { return recues("/oidc/session/end").size() > avant; }));
    const auto cible = recues("/oidc/session/end").back().cible;
    EXPECT_EQ(parametre_requete(cible, "client_id"), FauxFournisseur::kClientId);
    // The stored ID token must be read before the store is cleared, as it is sent here as a hint.
    // Without one, the parameter is left out and not sent empty.
    EXPECT_EQ(parametre_requete(cible, "id_token_hint"),
              identite ? std::optional<std::string>("ancien.jeton") : std::nullopt);
    // Closed once its page has loaded, long before the 15 s.
    EXPECT_TRUE(attendre([] { return !fenetres().existe(kFenetreDeconnexion); }, 10s));
  }
}

// Signing out locally does not depend on the provider. The three cases are an address where it
// does not listen, no configuration at all, and a discovery document with no end-of-session
// address; each clears the session, succeeds and opens no window.
TEST_F(Fenetres, DeconnexionSansFournisseurJoignable) {
  auto hors_ligne = [](std::shared_ptr<const vantrel_passerelle::Passerelle> http) {
    return std::optional<Client>(Client(
        vantrel_passerelle::oidc::Config{"https://127.0.0.1:1", std::string(FauxFournisseur::kClientId),
                                         std::string(FauxFournisseur::kRessource)},
        std::move(http)));
  };
  Json document = fournisseur_.document();
  document.erase("end_session_endpoint");
  for (int cas = 0; cas < 3; ++cas) {
    SCOPED_TRACE(cas);
    session();
    connecte();
    // Set only in the last case, since the changed document stays in place afterwards.
    if (cas == 2) fournisseur_.decouverte(Script::reponse(200, document.dump()));
    auto f = cas == 0 ? deconnexion(15s, hors_ligne) : cas == 1 ? deconnexion(15s, sans_configuration()) : deconnexion();
    EXPECT_EQ(fin_de(f), Json(nullptr));
    EXPECT_TRUE(sans_session());
    EXPECT_FALSE(compte_.jeton.has_value());
    EXPECT_FALSE(fenetres().existe(kFenetreDeconnexion));
    EXPECT_EQ(*etat(assistant_, application_, true), Json::parse(R"({"configure":true,"connecte":false,"profil":null})"));
  }
}

TEST_F(Fenetres, PageDeFinDeSessionSansFinFermeeParLeDelai) {
  fournisseur_.pages([](const RequeteRecue& r) -> std::optional<Script> {
    if (!r.cible.starts_with("/oidc/session/end")) return std::nullopt;
    // Sends the headers and a first piece, then holds the rest, so the page never finishes loading
    // and only the delay can close the window.
    return Script().tete(200, {{"Content-Type", "text/html"}}).morceau("<!doctype html><p>Un instant").attendre();
  });
  session();
  auto f = deconnexion(1500ms);
  EXPECT_EQ(fin_de(f), Json(nullptr));
  ASSERT_TRUE(attendre([&] { return !recues("/oidc/session/end").empty(); }));
  // The command has already returned while its window is still open: the 1.5 s limit applies to
  // the window, not to the caller.
  EXPECT_TRUE(fenetres().existe(kFenetreDeconnexion));
  EXPECT_TRUE(attendre([] { return !fenetres().existe(kFenetreDeconnexion); }, 10s));
  // Lets the held reply go once the window has closed.
  fournisseur_.liberer();
}

}  // namespace
}  // namespace vantrel_compte::essai
