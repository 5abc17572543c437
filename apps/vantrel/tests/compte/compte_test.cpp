/*
 * Checks how an access token is obtained and what that does to the stored session. A token lives
 * in two places: the access token cached in compte_ with its deadline, and the refresh token, ID
 * token and profile kept in the store. Each test arranges both, scripts the provider's token
 * reply, asks for a token, then looks at the result, the store and the number of requests
 * received. The account state is derived from the store, so it must follow each change made by a
 * refresh.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "appui.hpp"

namespace vantrel_compte {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vantrel_passerelle::essai::FauxFournisseur;
using vantrel_passerelle::essai::Script;
using vantrel_shell::Runtime;

// Blocks the calling thread until the task ends on `rt`, for at most 20 s, so that a lock left
// held shows up as an exception and not as a test that hangs.
template <class T>
T executer(Runtime& rt, Tache<T> tache) {
  std::promise<T> promesse;
  auto futur = promesse.get_future();
  // The lambda captures nothing and takes the task and the promise as parameters: parameters are
  // kept in the coroutine's frame, while captures would vanish with the temporary lambda.
  rt.lancer([](Tache<T> t, std::promise<T>* p) -> Tache<void> { p->set_value(co_await std::move(t)); }(
      std::move(tache), &promesse));
  if (futur.wait_for(20s) != std::future_status::ready) throw std::runtime_error("tâche sans fin");
  return futur.get();
}

class Compte : public essai::Appui {
 protected:
  // `delai` becomes the client's total time limit, which the slow provider test shortens to 300
  // ms.
  std::optional<std::string> jeton(std::chrono::milliseconds delai = 10s) {
    return executer(rt_, jeton_acces(compte_, assistant_, application_, fabrique(delai)));
  }
  // Leaves a token in the cache whose deadline passed a second ago: the next call must refresh,
  // and "perime" must not come back as a result.
  void expirer() { compte_.jeton = EtatCompte::JetonCache{"perime", std::chrono::steady_clock::now() - 1s}; }
  Json etat_compte() { return *etat(assistant_, application_, true); }

  // Declared in the derived class, so it is destroyed before the states, the store and the
  // provider in Appui that its tasks use.
  Runtime rt_{2, 1};
};

// Two callers that find the token expired share one refresh: the second waits for the first and
// then takes the token it cached.
TEST_F(Compte, DeuxAppelsConcurrentsUnSeulRafraichissement) {
  session();
  expirer();
  // `n` numbers the token requests, so a second refresh would show as "acces-2". The 300 ms pause
  // keeps the first one in flight while the other caller arrives.
  fournisseur_.jetons([](std::size_t n) {
    return Script()
        .pause(300ms)
        .tete(200, {{"Content-Type", "application/json"}})
        .morceau(Json{{"access_token", "acces-" + std::to_string(n)}, {"refresh_token", "r1"}, {"expires_in", 3600}}
                     .dump())
        .fin();
  });
  std::promise<std::optional<std::string>> p1, p2;
  auto lancer = [&](std::promise<std::optional<std::string>>* p) {
    rt_.lancer([](Tache<std::optional<std::string>> t, std::promise<std::optional<std::string>>* p) -> Tache<void> {
      p->set_value(co_await std::move(t));
    }(jeton_acces(compte_, assistant_, application_, fabrique()), p));
  };
  lancer(&p1);
  lancer(&p2);
  auto f1 = p1.get_future();
  auto f2 = p2.get_future();
  ASSERT_EQ(f1.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(f2.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(f1.get(), "acces-1");
  EXPECT_EQ(f2.get(), "acces-1");
  EXPECT_EQ(fournisseur_.demandes_jetons(), 1u);
  EXPECT_TRUE(fournisseur_.fautes().empty());
  EXPECT_EQ(meta(kCleRafraichissement), "r1");
  // Cached from now on: no further request.
  EXPECT_EQ(jeton(), "acces-1");
  // One token request and the discovery that precedes it; the third call added nothing.
  EXPECT_EQ(fournisseur_.recues().size(), 2u);
}

// With neither a cached token nor a refresh token, not even the discovery document is fetched.
TEST_F(Compte, SansJetonDeRafraichissementRienNePart) {
  EXPECT_EQ(jeton(), std::nullopt);
  EXPECT_TRUE(fournisseur_.recues().empty());
}

// A 400 or 401 with a JSON error is a real refusal of the refresh token: the cache and all three
// stored keys go, and the state becomes signed out.
TEST_F(Compte, RefusJsonEffaceLaSession) {
  for (const int statut : {400, 401}) {
    session();
    expirer();
    fournisseur_.jetons([statut](std::size_t) { return Script::reponse(statut, R"({"error":"invalid_grant"})"); });
    EXPECT_EQ(jeton(), std::nullopt) << statut;
    EXPECT_FALSE(compte_.jeton.has_value());
    for (const auto cle : {kCleRafraichissement, kCleIdentite, kCleProfil}) EXPECT_EQ(meta(cle), std::nullopt) << cle;
    EXPECT_EQ(etat_compte(), Json::parse(R"({"configure":true,"connecte":false,"profil":null})"));
  }
}

TEST_F(Compte, AutresEchecsGardentLaSessionEtLAppelSuivantReessaie) {
  session();
  // None of these proves that the refresh token was refused: a server error, a 401 whose body is
  // not JSON, a body cut midway, and a 200 whose access token is a number. The session must
  // therefore survive each of them.
  const std::vector<Script> echecs = {Script::reponse(503, R"({"error":"indisponible"})"),
                                      Script::reponse(401, "<html>refusé</html>"),
                                      Script().tete(200).morceau("{\"access").couper(),
                                      Script::reponse(200, R"({"access_token":12})")};
  for (std::size_t i = 0; i < echecs.size(); ++i) {
    fournisseur_.jetons([s = echecs[i]](std::size_t) { return s; });
    EXPECT_EQ(jeton(), std::nullopt) << i;
    // Exactly one more request per call: a failure is neither retried within the call nor
    // remembered by the next one.
    EXPECT_EQ(fournisseur_.demandes_jetons(), i + 1);
    EXPECT_EQ(meta(kCleRafraichissement), "r0");
    EXPECT_EQ(meta(kCleIdentite), "ancien.jeton");
    EXPECT_TRUE(meta(kCleProfil).has_value());
  }
  fournisseur_.jetons([](std::size_t) { return FauxFournisseur::reponse_jetons(Json{{"access_token", "enfin"}}); });
  EXPECT_EQ(jeton(), "enfin");
}

// A reply may leave fields out: without a new refresh token the old "r0" stays. An ID token that
// cannot be read is stored all the same, but the old profile is kept.
TEST_F(Compte, ReponseSansRafraichissementEtJetonIdIllisible) {
  session();
  fournisseur_.jetons([](std::size_t) {
    return FauxFournisseur::reponse_jetons(Json{{"access_token", "a"}, {"id_token", "illisible"}});
  });
  EXPECT_EQ(jeton(), "a");
  EXPECT_EQ(meta(kCleRafraichissement), "r0");
  EXPECT_EQ(meta(kCleIdentite), "illisible");
  EXPECT_EQ(meta(kCleProfil), R"({"sub":"u0","email":null,"emailVerified":null,"name":"Ancien","picture":null})");
}

TEST_F(Compte, JetonIdLisibleRemplaceLeProfil) {
  session();
  Json claims = fournisseur_.revendications("u1");
  claims["email"] = "ana@exemple.fr";
  claims["email_verified"] = true;
  // Shows up as the profile's name in the state checked below.
  claims["username"] = "ana";
  const std::string id = FauxFournisseur::jeton_id(claims);
  fournisseur_.jetons([id](std::size_t) {
    return FauxFournisseur::reponse_jetons(Json{{"access_token", "a"}, {"refresh_token", "r2"}, {"id_token", id}});
  });
  EXPECT_EQ(jeton(), "a");
  EXPECT_EQ(meta(kCleRafraichissement), "r2");
  EXPECT_EQ(meta(kCleIdentite), id);
  // Compared as text, so the order of the fields counts too, and the missing picture must be
  // written as null.
  EXPECT_EQ(etat_compte().dump(),
            R"({"configure":true,"connecte":true,"profil":{"sub":"u1","email":"ana@exemple.fr","emailVerified":true,"name":"ana","picture":null}})");

  // A token of another client stores the ID token but not its profile.
  Json autre = fournisseur_.revendications("intrus");
  autre["aud"] = "autreclient";
  const std::string id_autre = FauxFournisseur::jeton_id(autre);
  fournisseur_.jetons([id_autre](std::size_t) {
    return FauxFournisseur::reponse_jetons(Json{{"access_token", "b"}, {"id_token", id_autre}, {"expires_in", 0}});
  });
  // Makes the cached "a" expired, so that the call really goes to the provider and brings back the
  // token meant for another client.
  expirer();
  EXPECT_EQ(jeton(), "b");
  EXPECT_EQ(meta(kCleIdentite), id_autre);
  EXPECT_EQ(etat_compte()["profil"]["sub"], "u1");
}

// Being signed in takes both a refresh token and a readable profile; with either one missing or
// invalid the state is fully signed out.
TEST_F(Compte, EtatSelonLaSessionStockee) {
  const Json deconnecte = Json::parse(R"({"configure":true,"connecte":false,"profil":null})");
  EXPECT_EQ(etat_compte(), deconnecte);
  definir(kCleProfil, R"({"sub":"u"})");
  EXPECT_EQ(etat_compte(), deconnecte);  // a profile without a refresh token is no session
  definir(kCleRafraichissement, "r");
  // A profile holding only "sub" is enough: the fields it lacks are reported as null.
  EXPECT_EQ(etat_compte().dump(),
            R"({"configure":true,"connecte":true,"profil":{"sub":"u","email":null,"emailVerified":null,"name":null,"picture":null}})");
  // A repeated key makes the profile invalid instead of letting the last value win, so the refresh
  // token alone no longer counts.
  definir(kCleProfil, R"({"sub":"u","sub":"v"})");
  EXPECT_EQ(etat_compte(), deconnecte);
  {
    // The braces release the store slot before etat_compte() asks for the store again.
    auto slot = vantrel_assistant::base(assistant_, application_);
    ASSERT_TRUE((*slot)->supprimer_meta(kCleProfil).has_value());
  }
  EXPECT_EQ(etat_compte(), deconnecte);
  EXPECT_EQ((*etat(assistant_, application_, false))["configure"], false);
}

TEST_F(Compte, EtatRepondPendantUnRafraichissementRetenu) {
  session();
  // The reply is held back until liberer(), which freezes the refresh at a known point.
  fournisseur_.jetons([](std::size_t) {
    return Script()
        .attendre()
        .tete(200, {{"Content-Type", "application/json"}})
        .morceau(R"({"access_token":"tardif"})")
        .fin();
  });
  std::promise<std::optional<std::string>> p;
  rt_.lancer([](Tache<std::optional<std::string>> t, std::promise<std::optional<std::string>>* p) -> Tache<void> {
    p->set_value(co_await std::move(t));
  }(jeton_acces(compte_, assistant_, application_, fabrique()), &p));
  // Waits up to 1000 × 5 ms = 5 s for the token request to arrive; checking the state earlier
  // would not prove anything about a refresh under way.
  for (int i = 0; i < 1000 && fournisseur_.demandes_jetons() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(fournisseur_.demandes_jetons(), 1u);
  // The refresh holds the token lock, never the store slot.
  EXPECT_EQ(etat_compte()["connecte"], true);
  fournisseur_.liberer();
  auto f = p.get_future();
  ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(f.get(), "tardif");
}

// The first reply drips 400 spaces 25 ms apart, about 10 s in all. Data keeps arriving, so only a
// limit on the total time can stop it at 300 ms.
TEST_F(Compte, FournisseurQuiEgrenneLibereLeVerrou) {
  session();
  fournisseur_.jetons([](std::size_t n) {
    if (n > 1) return FauxFournisseur::reponse_jetons(Json{{"access_token", "apres"}});
    Script s;
    s.tete(200);
    for (int i = 0; i < 400; ++i) s.morceau(" ").pause(25ms);
    return s;
  });
  EXPECT_EQ(jeton(300ms), std::nullopt);
  EXPECT_EQ(meta(kCleRafraichissement), "r0");
  // Succeeds only if the call that timed out released the token lock.
  EXPECT_EQ(jeton(300ms), "apres");
}

// A discovery document that names another issuer stops the refresh before the refresh token is
// posted anywhere. The session is kept, as nothing was refused.
TEST_F(Compte, DecouverteDUnAutreEmetteurRienNEstPoste) {
  session();
  Json document = fournisseur_.document();
  document["issuer"] = "https://ailleurs.example/oidc";
  fournisseur_.decouverte(Script::reponse(200, document.dump()));
  EXPECT_EQ(jeton(), std::nullopt);
  EXPECT_EQ(fournisseur_.decouvertes(), 1u);
  EXPECT_EQ(fournisseur_.demandes_jetons(), 0u);
  EXPECT_EQ(meta(kCleRafraichissement), "r0");
}

// The outer result tells whether the store worked, the inner one holds the ID token that was
// erased. Having nothing to erase is a success with no value.
TEST_F(Compte, EffacerUneSessionAbsente) {
  const auto r = effacer_session(assistant_, application_);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, std::nullopt);
  session();
  EXPECT_EQ(*effacer_session(assistant_, application_), "ancien.jeton");
  EXPECT_EQ(meta(kCleRafraichissement), std::nullopt);
}

TEST_F(Compte, SansConfigurationAucunClient) {
  // Test builds carry no sign-in configuration.
  EXPECT_EQ(Config::depuis_environnement().has_value(), client(assistant_.passerelle_).has_value());
  // Skipped in a build that has a configuration, where the default client would not be the
  // loopback one. The session and the expired token leave the missing client as the only reason
  // for no result.
  if (!Config::depuis_environnement()) {
    session();
    expirer();
    EXPECT_EQ(executer(rt_, jeton_acces(compte_, assistant_, application_)), std::nullopt);
    EXPECT_TRUE(fournisseur_.recues().empty());
  }
}

}  // namespace
}  // namespace vantrel_compte
