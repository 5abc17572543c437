#include <gtest/gtest.h>

#include "fausse_passerelle.hpp"
#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_passerelle {
namespace {

using Json = nlohmann::ordered_json;
using essai::FaussePasserelle;
using essai::Script;

using Resultat = std::expected<ResultatCompte, ErreurPasserelle>;

constexpr std::string_view kVide = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(RouteCompte, ListeAutorisee) {
  struct {
    std::string_view methode, chemin;
    bool passe;
  } const cas[] = {
      {"GET", "/me/access", true},
      {"get", "/me/access", false},
      {"GET", "/me/access/", false},
      {"GET", "/me/access?x=1", false},
      {"GET", "//me/access", true},
      {"GET", "me/access", true},  // the path's form is checked by the request, not here
      {"GET", "/me/email-preferences", true},
      {"PUT", "/me/email-preferences", true},
      {"POST", "/me/email-preferences", false},
      {"DELETE", "/me/account", true},
      {"GET", "/me/account", false},
      {"GET", "/orgs", true},
      {"POST", "/orgs", true},
      {"GET", "/orgs/abc_DEF-9", true},
      {"GET", "/orgs/", false},
      {"GET", "/orgs/a.b", false},
      {"GET", "/orgs/\xc3\xa9", false},
      {"GET", "/orgs/a/b", false},
      {"GET", "/orgs/%2e%2e", false},
      {"POST", "/orgs/x1/invitations", true},
      {"PUT", "/orgs/x1/invitations", false},
      {"POST", "/orgs//invitations", false},
      {"GET", "/invitations/abc", true},
      {"GET", "/invitations", false},
      {"GET", "/invitations/a/b", false},
      {"POST", "/invitations/accept", true},
      {"GET", "", false},
      {"GET", "/", false},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(route_compte_autorisee(c.methode, c.chemin), c.passe) << c.methode << " " << c.chemin;
  }
}

TEST(TypeMedia, FormeHttp) {
  for (std::string_view bon : {"text/plain", "application/pdf", "text/plain; charset=utf-8",
                               "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                               "text/plain;charset=\"utf-8\"", "a/b ; x=y;", "image/svg+xml"}) {
    EXPECT_TRUE(type_media_valide(bon)) << bon;
  }
  for (std::string_view mauvais : {"", "text", "a/b c", "text/plain\r\nX: 1", "/plain", "text/", "text/pl ain",
                                   "text/plain; charset", "text/plain; c=\"x", "t\xc3\xa9xt/plain",
                                   "text/plain; c=\"\r\n\""}) {
    EXPECT_FALSE(type_media_valide(mauvais)) << mauvais;
  }
}

class CompteReseau : public ::testing::Test {
 protected:
  Resultat appeler(std::string_view methode, std::string_view chemin, std::optional<std::string> jeton,
                   std::optional<Json> corps) {
    return essai::attendre(p_.compte(methode, chemin, jeton, corps));
  }
  Resultat deposer(std::string_view organisation, std::string_view nom, std::string_view type, std::string octets) {
    return essai::attendre(p_.document_organisation(organisation, nom, type, std::move(octets), "t0k"));
  }

  FaussePasserelle g_;
  Passerelle p_ = essai::passerelle_essai(g_.adresse() + "/api");
};

TEST_F(CompteReseau, RequeteEtReponsesDeTousStatuts) {
  struct {
    Script reponse;
    std::uint16_t statut;
    Json corps;
  } const cas[] = {
      {Script::reponse(200, R"({"ok":true})"), 200, Json::parse(R"({"ok":true})")},
      {Script::reponse(204), 204, nullptr},
      {Script::reponse(502, "<html>Bad gateway</html>"), 502, nullptr},
      {Script::reponse(409, R"({"error":"conflict","b":[1,2]})"), 409, Json::parse(R"({"error":"conflict","b":[1,2]})")},
      // A body that breaks off after the head: the status is still the reply.
      {Script().tete(200).morceau("{\"ok\"").couper(), 200, nullptr},
  };
  for (const auto& c : cas) {
    g_.repondre(c.reponse);
    auto r = appeler("PUT", "/me/email-preferences", "t0k", Json::parse(R"({"news":false})"));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->reponse.statut, c.statut);
    EXPECT_EQ(r->reponse.corps, c.corps);
  }
  const auto recues = g_.recues();
  ASSERT_EQ(recues.size(), std::size(cas));
  const auto& q = recues.front();
  EXPECT_EQ(q.methode, "PUT");
  EXPECT_EQ(q.cible, "/api/me/email-preferences");
  EXPECT_EQ(q.entete("authorization"), "Bearer t0k");
  EXPECT_EQ(q.entete("content-type"), "application/json");
  EXPECT_EQ(q.corps, R"({"news":false})");
}

TEST_F(CompteReseau, CorpsAbsentOuVideEtDescription) {
  auto sans = appeler("GET", "/invitations/abc", std::nullopt, std::nullopt);
  ASSERT_TRUE(sans.has_value());
  EXPECT_EQ(sans->description, (Envoi{"/invitations/abc", std::string(kVide), 0}));
  auto vide = appeler("POST", "/orgs", "t", Json::object());
  ASSERT_TRUE(vide.has_value());
  EXPECT_EQ(vide->description, decrire("/orgs", "{}"));
  EXPECT_EQ(vide->description.octets, 2u);

  auto suppression = appeler("DELETE", "/me/account", "t", std::nullopt);
  ASSERT_TRUE(suppression.has_value());

  const auto recues = g_.recues();
  ASSERT_EQ(recues.size(), 3u);
  EXPECT_EQ(recues[2].methode, "DELETE");
  EXPECT_EQ(recues[2].corps, "");
  EXPECT_EQ(recues[2].entete("content-type"), std::nullopt);
  EXPECT_EQ(recues[0].methode, "GET");
  EXPECT_EQ(recues[0].entete("authorization"), std::nullopt);
  EXPECT_EQ(recues[0].entete("content-type"), std::nullopt);
  EXPECT_EQ(recues[0].corps, "");
  EXPECT_EQ(recues[1].corps, "{}");
  EXPECT_EQ(recues[1].entete("content-type"), "application/json");
}

TEST_F(CompteReseau, CheminsRefusesSansRequete) {
  for (std::string_view chemin : {"me/access", "//me/access", "@127.0.0.2/me/access", "/me/access/", "/orgs/a.b"}) {
    auto r = appeler("GET", chemin, "t", std::nullopt);
    ASSERT_FALSE(r.has_value()) << chemin;
    ASSERT_NE(r.error().si<ErreurPasserelle::Http>(), nullptr) << chemin;
    EXPECT_EQ(r.error().message(), "réponse HTTP 403 de la passerelle");
  }
  // A token that would split its header line never leaves either.
  auto injecte = appeler("GET", "/me/access", "t\r\nX-Injecte: 1", std::nullopt);
  ASSERT_FALSE(injecte.has_value());
  EXPECT_TRUE(injecte.error().est<ErreurPasserelle::Inattendue>());
  EXPECT_TRUE(g_.recues().empty());
}

TEST(CompteSansServeur, EchecDeTransport) {
  Passerelle p = essai::passerelle_essai("https://127.0.0.1:1");
  auto r = essai::attendre(p.compte("GET", "/orgs", std::string("t"), std::nullopt));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().est<ErreurPasserelle::Reseau>()) << r.error().message();
}

TEST_F(CompteReseau, DepotUnePartieFichier) {
  g_.repondre(Script::reponse(201, R"({"id":"d1"})"));
  std::string octets("%PDF-1\0\r\n--x\xff", 13);
  auto r = deposer("org_1", "compte-rendu.pdf", "application/pdf", octets);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->reponse.statut, 201);
  EXPECT_EQ(r->reponse.corps, Json::parse(R"({"id":"d1"})"));
  EXPECT_EQ(r->description, decrire("/orgs/org_1/documents", octets));

  const auto recues = g_.recues();
  ASSERT_EQ(recues.size(), 1u);
  EXPECT_EQ(recues[0].methode, "POST");
  EXPECT_EQ(recues[0].cible, "/api/orgs/org_1/documents");
  EXPECT_EQ(recues[0].entete("authorization"), "Bearer t0k");
  auto parties = essai::lire_multipart(recues[0]);
  ASSERT_TRUE(parties.has_value()) << recues[0].corps;
  ASSERT_EQ(parties->size(), 1u);
  const auto& p = parties->front();
  const auto disposition = p.entetes.empty() ? std::string() : p.entetes[0].second;
  EXPECT_EQ(essai::parametre(disposition, "name"), "file");
  EXPECT_EQ(essai::parametre(disposition, "filename"), "compte-rendu.pdf");
  ASSERT_EQ(p.entetes.size(), 2u);
  EXPECT_EQ(p.entetes[1].second, "application/pdf");
  EXPECT_EQ(p.corps, octets);
}

TEST_F(CompteReseau, NomsDeFichierHostilesRestentUnePartie) {
  for (std::string_view nom : {"a\"b.txt", "a\r\nContent-Type: text/html\r\n\r\nx.txt", "ligne\nx.txt",
                               "r\xc3\xa9sum\xc3\xa9 \xe2\x80\x94 v2.txt"}) {
    auto r = deposer("o", nom, "text/plain", "contenu");
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const auto recues = g_.recues();
    auto parties = essai::lire_multipart(recues.back());
    ASSERT_TRUE(parties.has_value()) << recues.back().corps;
    ASSERT_EQ(parties->size(), 1u) << nom;
    const auto& p = parties->front();
    ASSERT_EQ(p.entetes.size(), 2u) << recues.back().corps;
    EXPECT_EQ(p.entetes[1].first, "Content-Type");
    EXPECT_EQ(p.entetes[1].second, "text/plain");
    EXPECT_EQ(essai::parametre(p.entetes[0].second, "name"), "file");
    EXPECT_TRUE(essai::parametre(p.entetes[0].second, "filename").has_value());
    EXPECT_EQ(p.corps, "contenu");
  }
  // Non-ASCII names travel as their UTF-8 bytes.
  auto parties = essai::lire_multipart(g_.recues().back());
  EXPECT_EQ(essai::parametre(parties->front().entetes[0].second, "filename"),
            "r\xc3\xa9sum\xc3\xa9 \xe2\x80\x94 v2.txt");
}

TEST_F(CompteReseau, DepotRefuseSansRequete) {
  for (std::string_view type : {"", "text", "a/b c", "text/plain\r\nX: 1"}) {
    auto r = deposer("o", "a.txt", type, "x");
    ASSERT_FALSE(r.has_value()) << type;
    EXPECT_TRUE(r.error().est<ErreurPasserelle::Inattendue>()) << type;
  }
  for (std::string_view organisation : {"", "a/b", "a.b", "x?y=1", "../me"}) {
    auto r = deposer(organisation, "a.txt", "text/plain", "x");
    ASSERT_FALSE(r.has_value()) << organisation;
    EXPECT_EQ(r.error().message(), "réponse HTTP 403 de la passerelle") << organisation;
  }
  EXPECT_TRUE(g_.recues().empty());
}

}  // namespace
}  // namespace vantrel_passerelle
