/*
 * Runs the client's discovery and token calls against a scripted fake provider and checks both the
 * results and the requests that arrived. Each test builds its own FauxFournisseur, scripts the
 * answers with decouverte or jetons before making the call, and waits for the result with
 * attendre. The failures fall into three kinds that the tests keep apart: Reseau for transport
 * trouble, Http for an error status and Inattendue for an answer that cannot be used.
 */
#include <gtest/gtest.h>

#include "faux_fournisseur.hpp"
#include "vantrel_passerelle/oidc.hpp"

namespace vantrel_passerelle::oidc {
namespace {

using namespace std::chrono_literals;
using essai::FauxFournisseur;
using essai::Script;
using Json = nlohmann::ordered_json;

// Zero, one or three trailing slashes in the configured issuer must lead to the same request path,
// with no doubled slash.
TEST(Decouverte, BarresFinalesDeLEmetteur) {
  FauxFournisseur f;
  for (const std::string_view barres : {"", "/", "///"}) {
    auto client = f.client();
    client.config = *Config::depuis(f.emetteur() + std::string(barres), FauxFournisseur::kClientId,
                                    FauxFournisseur::kRessource);
    const auto d = essai::attendre(client.decouverte());
    ASSERT_TRUE(d.has_value()) << barres << " " << d.error().message();
    EXPECT_EQ(d->token_endpoint, f.emetteur() + "/oidc/token");
    EXPECT_EQ(d->end_session_endpoint, f.emetteur() + "/oidc/session/end");
  }
  const auto recues = f.recues();
  ASSERT_EQ(recues.size(), 3u);
  for (const auto& r : recues) {
    EXPECT_EQ(r.methode, "GET");
    EXPECT_EQ(r.cible, "/oidc/.well-known/openid-configuration");
    // The counts are unsigned, so a zero sum proves that both headers are absent: discovery
    // carries no credentials.
    EXPECT_EQ(r.nombre("authorization") + r.nombre("cookie"), 0u);
  }
}

TEST(Decouverte, DocumentsRefuses) {
  FauxFournisseur f;
  const std::string base = f.emetteur() + "/oidc";
  // Each variant starts from a fresh copy of the valid document and changes one thing, so a
  // refusal can have only that cause.
  auto avec = [&](std::function<void(Json&)> changer) {
    Json d = f.document();
    changer(d);
    return d.dump();
  };
  // The case with a repeated member is written by hand because a Json object cannot hold the same
  // key twice.
  struct {
    std::string nom, corps;
  } const cas[] = {
      {"membre deux fois", R"({"issuer":")" + base + R"(","authorization_endpoint":")" + base +
                               R"(/auth","token_endpoint":")" + base + R"(/token","token_endpoint":")" + base +
                               R"(/t2"})"},
      {"sans token_endpoint", avec([](Json& d) { d.erase("token_endpoint"); })},
      {"sans authorization_endpoint", avec([](Json& d) { d.erase("authorization_endpoint"); })},
      {"token_endpoint non texte", avec([](Json& d) { d["token_endpoint"] = 1; })},
      {"end_session non texte", avec([](Json& d) { d["end_session_endpoint"] = Json::array(); })},
      {"autre émetteur", avec([](Json& d) { d["issuer"] = "https://evil.example/oidc"; })},
      {"émetteur absent", avec([](Json& d) { d.erase("issuer"); })},
      {"point de jeton en http", avec([](Json& d) { d["token_endpoint"] = "http://evil.example/token"; })},
      {"autorisation en ftp", avec([](Json& d) { d["authorization_endpoint"] = "ftp://evil.example/a"; })},
      {"fin de session sans hôte", avec([](Json& d) { d["end_session_endpoint"] = "https:///fin"; })},
      {"pas un objet", "[]"},
      {"pas du JSON", "<html></html>"},
  };
  auto client = f.client();
  for (const auto& c : cas) {
    f.decouverte(Script::reponse(200, c.corps));
    const auto d = essai::attendre(client.decouverte());
    ASSERT_FALSE(d.has_value()) << c.nom;
    // The status was 200 and the body arrived whole, so the fault lies in the content and must not
    // be reported as a network failure.
    EXPECT_TRUE(d.error().est<ErreurPasserelle::Inattendue>()) << c.nom;
  }
  // A null end_session_endpoint counts as absent and the document is accepted, whereas the array
  // in the table above is refused.
  f.decouverte(Script::reponse(200, avec([](Json& d) { d["end_session_endpoint"] = nullptr; })));
  const auto sans_fin = essai::attendre(client.decouverte());
  ASSERT_TRUE(sans_fin.has_value());
  EXPECT_EQ(sans_fin->end_session_endpoint, std::nullopt);

  // The same client has just succeeded, so this failure also shows that an earlier discovery
  // result is not reused.
  f.decouverte(Script::reponse(503, "{}"));
  const auto indisponible = essai::attendre(client.decouverte());
  ASSERT_FALSE(indisponible.has_value());
  EXPECT_EQ(indisponible.error().message(), "réponse HTTP 503 de la passerelle");

  // A body that breaks off after "{" is a network failure, not a malformed document.
  f.decouverte(Script().tete(200).morceau("{").couper());
  EXPECT_TRUE(essai::attendre(client.decouverte()).error().est<ErreurPasserelle::Reseau>());
  // None of these discoveries, accepted or refused, may lead to a token request.
  EXPECT_EQ(f.demandes_jetons(), 0u);
}

TEST(Jetons, EchangeDuCodeAvecLeVerificateur) {
  FauxFournisseur f;
  auto client = f.client();
  const auto d = essai::attendre(client.decouverte());
  ASSERT_TRUE(d.has_value());
  const auto demande = client.demande(*d, "sign_in");
  ASSERT_TRUE(demande.has_value());
  // Index 5 is the place of code_challenge among the ten pairs of the URL, so this line depends on
  // their order.
  const std::string defi = essai::lire_formulaire(demande->url.substr(demande->url.find('?') + 1))[5].second;
  // The code contains a space, an accented letter and a slash, so the exchange succeeds only if it
  // is encoded properly in the form body.
  f.autoriser("code é/1", defi);

  const auto j = essai::attendre(client.echanger(*d, "code é/1", demande->verificateur));
  ASSERT_TRUE(j.has_value()) << j.error().message();
  EXPECT_EQ(j->acces, "acces-1");
  EXPECT_EQ(j->rafraichissement, "rafraichi-1");
  // The streamed message is evaluated only when the expectation fails, so front() is never called
  // on an empty list.
  EXPECT_TRUE(f.fautes().empty()) << f.fautes().front();

  // Another verifier than the challenge's: the provider refuses it with a JSON error.
  const auto faux = essai::attendre(client.echanger(*d, "code é/1", std::string(64, 'A')));
  ASSERT_FALSE(faux.has_value());
  EXPECT_EQ(faux.error().si<ErreurPasserelle::Http>()->statut, 400);
  // A single entry shows that the verifier was the only thing wrong and that the earlier valid
  // exchange had recorded nothing.
  EXPECT_EQ(f.fautes(), std::vector<std::string>{"code_verifier"});
}

TEST(Jetons, RafraichissementEtReponsesScriptees) {
  FauxFournisseur f;
  auto client = f.client();
  const auto d = essai::attendre(client.decouverte());
  ASSERT_TRUE(d.has_value());
  // `rang` counts token requests from 1, so the order of the four rafraichir calls below decides
  // which answer each one gets.
  f.jetons([](std::size_t rang) {
    switch (rang) {
      case 1: return FauxFournisseur::reponse_jetons(Json{{"access_token", "a1"}});
      case 2: return Script::reponse(400, R"({"error":"invalid_grant"})");
      case 3: return Script::reponse(401, "<html>non</html>");
      default: return Script().tete(200).couper();
    }
  });
  const auto j = essai::attendre(client.rafraichir(*d, "r+/="));
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->acces, "a1");
  // An access token alone is a complete answer; the other two tokens are optional and stay empty.
  EXPECT_EQ(j->rafraichissement, std::nullopt);
  EXPECT_EQ(j->identite, std::nullopt);
  EXPECT_EQ(essai::attendre(client.rafraichir(*d, "r")).error().message(), "réponse HTTP 400 de la passerelle");
  // The 401 carries HTML and is reported as Inattendue, while the 400 with a JSON error before it
  // kept its HTTP status.
  EXPECT_TRUE(essai::attendre(client.rafraichir(*d, "r")).error().est<ErreurPasserelle::Inattendue>());
  EXPECT_TRUE(essai::attendre(client.rafraichir(*d, "r")).error().est<ErreurPasserelle::Reseau>());
  EXPECT_TRUE(f.fautes().empty());

  const auto recues = f.recues();
  ASSERT_GE(recues.size(), 2u);
  // recues[0] is the discovery request, so the first refresh is at index 1. Its token "r+/=" must
  // arrive as r%2B%2F%3D, since a bare '+' would be read as a space.
  EXPECT_EQ(recues[1].corps,
            "grant_type=refresh_token&refresh_token=r%2B%2F%3D&client_id=" + std::string(FauxFournisseur::kClientId) +
                "&resource=https%3A%2F%2Fcompte.essai.invalid%2Fapi");
  // Four calls, four requests: a failed refresh is not retried on its own.
  EXPECT_EQ(f.demandes_jetons(), 4u);
}

// The three addresses fail for different reasons: plain http, no scheme, and no host. The empty
// request list at the end shows that the refresh token never left.
TEST(Jetons, PointDeJetonInacceptableNEnvoieRien) {
  FauxFournisseur f;
  const auto client = f.client();
  for (const std::string_view adresse : {"http://127.0.0.1:1/token", "token", "https:///t"}) {
    const Decouverte d{"https://a.example", std::string(adresse), std::nullopt};
    const auto j = essai::attendre(client.rafraichir(d, "r"));
    ASSERT_FALSE(j.has_value());
    EXPECT_TRUE(j.error().est<ErreurPasserelle::Reseau>()) << adresse;
  }
  EXPECT_TRUE(f.recues().empty());
}

TEST(Jetons, FournisseurQuiEgrenneSansFinArreteALEcheance) {
  FauxFournisseur f;
  const auto client = f.client(300ms);
  const auto d = essai::attendre(client.decouverte());
  ASSERT_TRUE(d.has_value());
  f.jetons([](std::size_t) {
    Script s;
    s.tete(200);
    // The pieces last 400 × 25 ms = 10 s, and each gap is far below 300 ms. A limit that restarted
    // with every piece would not trigger; only one on the whole exchange ends the call within the
    // 5 s allowed below.
    for (int i = 0; i < 400; ++i) s.morceau(" ").pause(25ms);
    return s;
  });
  const auto j = essai::attendre(client.rafraichir(*d, "r"), 5s);
  ASSERT_FALSE(j.has_value());
  EXPECT_TRUE(j.error().est<ErreurPasserelle::Reseau>()) << j.error().message();

  // The opposite pattern, one piece and then a long silence, this time on discovery, which must
  // obey the limit too.
  f.decouverte(Script().tete(200).morceau("{").pause(3s));
  const auto lente = essai::attendre(client.decouverte(), 5s);
  ASSERT_FALSE(lente.has_value());
  EXPECT_TRUE(lente.error().est<ErreurPasserelle::Reseau>());
}

}  // namespace
}  // namespace vantrel_passerelle::oidc
