#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fausse_passerelle.hpp"
#include "vantrel_passerelle/json.hpp"
#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_passerelle {
namespace {

using namespace std::chrono_literals;
using essai::Certificat;
using essai::FaussePasserelle;
using essai::Script;

using Resultat = std::expected<std::optional<std::string>, ErreurPasserelle>;

Resultat question(const Passerelle& p, const Identite& identite = {}) {
  Requete r;
  r.question = "q";
  return essai::attendre(p.interroger(r, identite, nullptr, nullptr));
}

TEST(Passerelle, AdresseDeBaseSansBarresFinales) {
  struct {
    std::string_view base, attendue;
  } const cas[] = {{"https://g.example/api//", "https://g.example/api"},
                   {"https://g.example/api", "https://g.example/api"},
                   {"https://g.example/", "https://g.example"},
                   {"///", ""},
                   {"https://g.example/a/b/", "https://g.example/a/b"}};
  for (const auto& c : cas) {
    auto p = Passerelle::nouvelle(c.base, "0.1.1");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->base(), c.attendue);
    EXPECT_EQ(p->adresse("/feedback"), std::string(c.attendue) + "/feedback");
  }
}

TEST(Passerelle, VersionAvecOctetDeControleRefusee) {
  for (std::string_view version :
       {std::string_view("0.1\n1"), std::string_view("0.1\x7f"), std::string_view("\r")}) {
    auto p = Passerelle::nouvelle("https://g.example", version);
    ASSERT_FALSE(p.has_value());
    EXPECT_TRUE(p.error().est<ErreurPasserelle::Reseau>());
    EXPECT_TRUE(p.error().message().starts_with("réseau : ")) << p.error().message();
  }
  EXPECT_TRUE(Passerelle::nouvelle("https://g.example", "0.1.1\tbeta").has_value());
}

TEST(Erreur, TextesAffiches) {
  EXPECT_EQ(ErreurPasserelle(ErreurPasserelle::Reseau{"délai"}).message(), "réseau : délai");
  EXPECT_EQ(ErreurPasserelle(ErreurPasserelle::Http{502}).message(), "réponse HTTP 502 de la passerelle");
  EXPECT_EQ(ErreurPasserelle(ErreurPasserelle::Inattendue{}).message(),
            "réponse inattendue de la passerelle");
}

TEST(Passerelle, IdentiteVersEntetes) {
  struct Cas {
    Identite identite;
    std::vector<std::pair<std::string, std::string>> entetes;
  };
  const Cas cas[] = {
      {{}, {}},
      {{"abc", std::nullopt}, {{"cookie", "vtl_vid=abc"}}},
      {{std::nullopt, "t0k"}, {{"authorization", "Bearer t0k"}}},
      {{"a=b", "t"}, {{"cookie", "vtl_vid=a=b"}, {"authorization", "Bearer t"}}},
      // A stored cookie that could split the header line is left out; the request still goes.
      {{"x\r\nX-Injecte: 1", "t"}, {{"authorization", "Bearer t"}}},
  };
  for (const auto& c : cas) {
    auto d = Passerelle::entetes(Demande{}, c.identite);
    ASSERT_TRUE(d.has_value());
    std::vector<std::pair<std::string, std::string>> vus;
    for (const auto& e : d->entetes) {
      vus.emplace_back(e.nom, e.valeur);
      EXPECT_EQ(e.sensible, e.nom == "authorization");
    }
    EXPECT_EQ(vus, c.entetes);
  }
  for (std::string_view jeton : {std::string_view("a\nb"), std::string_view("a\rb"),
                                 std::string_view("a\0b", 3), std::string_view("\xC3\xA9")}) {
    auto d = Passerelle::entetes(Demande{}, Identite{std::nullopt, std::string(jeton)});
    ASSERT_FALSE(d.has_value());
    EXPECT_TRUE(d.error().est<ErreurPasserelle::Inattendue>());
  }
}

TEST(Passerelle, JetonInjectantRienNePart) {
  FaussePasserelle g;
  auto p = essai::passerelle_essai(g.adresse());
  const auto r = question(p, Identite{std::nullopt, "t\r\nX-Injecte: 1"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().est<ErreurPasserelle::Inattendue>());
  EXPECT_TRUE(g.recues().empty());
}

TEST(Statut, RegleDesStatutsReussis) {
  EXPECT_FALSE(statut_reussi(199));
  EXPECT_TRUE(statut_reussi(200));
  EXPECT_TRUE(statut_reussi(299));
  EXPECT_FALSE(statut_reussi(300));
}

TEST(Passerelle, StatutsSurLeReseau) {
  FaussePasserelle g;
  auto p = essai::passerelle_essai(g.adresse());
  for (int statut : {200, 204, 299, 300, 304, 404, 502}) {
    g.repondre(Script::reponse(statut, "data: 1\n\n"));
    const auto r = question(p);
    if (statut_reussi(static_cast<std::uint16_t>(statut))) {
      EXPECT_TRUE(r.has_value()) << statut << " " << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value()) << statut;
      ASSERT_TRUE(r.error().est<ErreurPasserelle::Http>()) << r.error().message();
      EXPECT_EQ(r.error().si<ErreurPasserelle::Http>()->statut, statut);
    }
  }
  // An interim head before the final one counts for nothing.
  g.repondre(Script().brut("HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n").tete(502).fin());
  const auto r = question(p);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "réponse HTTP 502 de la passerelle");
}

TEST(Passerelle, IdentificationEtAcceptRecus) {
  FaussePasserelle g;
  auto p = essai::passerelle_essai(g.adresse(), 180s, "0.1.1");
  Demande d;
  d.adresse = p.adresse("/sources/abcdefgh/content");
  ASSERT_TRUE(essai::attendre(p.executer(d)).has_value());
  ASSERT_TRUE(question(p).has_value());
  const auto recues = g.recues();
  ASSERT_EQ(recues.size(), 2u);
  EXPECT_EQ(recues[0].methode, "GET");
  EXPECT_EQ(recues[0].cible, "/sources/abcdefgh/content");
  for (const auto& r : recues) {
    EXPECT_EQ(r.entete("user-agent"), "VANTREL-Desktop/0.1.1");
    EXPECT_EQ(r.nombre("accept"), 1u);
    EXPECT_EQ(r.nombre("cookie"), 0u);
    EXPECT_EQ(r.nombre("expect"), 0u);
    EXPECT_EQ(r.nombre("accept-encoding"), 0u);
  }
  EXPECT_EQ(recues[0].entete("accept"), "*/*");
  EXPECT_EQ(recues[1].entete("accept"), "text/event-stream");
}

TEST(Passerelle, GrosCorpsSansExpect) {
  FaussePasserelle g;
  auto p = essai::passerelle_essai(g.adresse());
  Requete r;
  r.question = std::string(2 << 20, 'a');
  ASSERT_TRUE(essai::attendre(p.interroger(r, {}, nullptr, nullptr)).has_value());
  const auto recues = g.recues();
  ASSERT_EQ(recues.size(), 1u);
  EXPECT_EQ(recues[0].nombre("expect"), 0u);
  EXPECT_EQ(recues[0].corps, r.corps().dump());
}

TEST(CookieVisiteur, EnTetesReels) {
  struct Cas {
    std::vector<std::string> set_cookie;
    std::optional<std::string> attendu;
  };
  const Cas cas[] = {
      {{"vtl_vid=abc; Path=/; HttpOnly"}, "abc"},
      {{"  vtl_vid=abc \t; Path=/"}, "abc"},
      {{"vtl_vid="}, std::nullopt},
      {{"vtl_vid =abc"}, std::nullopt},
      {{"vtl_vid=a=b"}, "a=b"},
      {{"other=1", "vtl_vid=x"}, "x"},
      {{"vtl_vid=premier", "vtl_vid=second"}, "premier"},
      {{"vtl_vid=\xC3\xA9t\xC3\xA9"}, std::nullopt},
      {{"vtl_vid=\xC3\xA9", "vtl_vid=ok"}, "ok"},
      {{"VTL_VID=abc"}, std::nullopt},
      {{"vtl_vid"}, std::nullopt},
      {{}, std::nullopt},
  };
  FaussePasserelle g;
  auto p = essai::passerelle_essai(g.adresse());
  for (const auto& c : cas) {
    essai::Entetes entetes;
    for (const auto& v : c.set_cookie) entetes.emplace_back("Set-Cookie", v);
    g.repondre(Script::reponse(200, "", entetes));
    const auto r = question(p);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, c.attendu) << testing::PrintToString(c.set_cookie);
  }
}

TEST(Confiance, CertificatsRefuses) {
  for (Certificat c : {Certificat::AutreCa, Certificat::AutreNom, Certificat::Expire}) {
    FaussePasserelle g(c);
    auto p = essai::passerelle_essai(g.adresse());
    const auto r = question(p);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().est<ErreurPasserelle::Reseau>()) << r.error().message();
    EXPECT_TRUE(r.error().message().starts_with("réseau : SSL")) << r.error().message();
    EXPECT_TRUE(g.recues().empty());
  }
}

TEST(Passerelle, RedirectionNonSuivie) {
  FaussePasserelle seconde;
  FaussePasserelle g;
  g.repondre(Script::reponse(302, "", {{"Location", seconde.adresse() + "/ask/stream"}}));
  auto p = essai::passerelle_essai(g.adresse());
  const auto r = question(p);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "réponse HTTP 302 de la passerelle");
  EXPECT_TRUE(seconde.recues().empty());
}

TEST(Passerelle, TetesIllisiblesOuTropLongues) {
  FaussePasserelle g;
  auto p = essai::passerelle_essai(g.adresse());
  std::string enorme = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 400; ++i) enorme += "X-" + std::to_string(i) + ": " + std::string(1000, 'y') + "\r\n";
  for (const std::string& tete :
       {std::string("bonjour\r\n\r\n"), std::string("HTTP/1.1 2x0 OK\r\n\r\n"), enorme + "\r\n"}) {
    g.repondre(Script().brut(tete));
    const auto r = question(p);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().est<ErreurPasserelle::Reseau>()) << r.error().message();
  }
}

// Shortened idle deadline: silence before or after the head fails, regular pieces outlast it.
TEST(DelaiDeLecture, SilenceEtMorceauxReguliers) {
  FaussePasserelle g;
  auto p = essai::passerelle_essai(g.adresse(), 1000ms);

  g.repondre(Script().pause(3s).tete(200).fin());
  auto r = question(p);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "réseau : aucune donnée reçue pendant 1000 ms");

  g.repondre(Script().tete(200).morceau("data: 1\n\n").pause(3s).fin());
  std::vector<Evenement> vus;
  Requete q;
  q.question = "q";
  r = essai::attendre(p.interroger(q, {}, nullptr, [&](const Evenement& e) { vus.push_back(e); }));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "réseau : aucune donnée reçue pendant 1000 ms");
  EXPECT_EQ(vus.size(), 1u);

  Script reguliers;
  reguliers.tete(200);
  for (int i = 0; i < 8; ++i) reguliers.pause(250ms).morceau(": ping\n\n");
  g.repondre(reguliers.morceau("data: fin\n\n").fin());
  vus.clear();
  r = essai::attendre(p.interroger(q, {}, nullptr, [&](const Evenement& e) { vus.push_back(e); }));
  EXPECT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(vus.size(), 1u);
}

TEST(Executer, CorpsLuEntierEtPlafonne) {
  FaussePasserelle g;
  auto p = essai::passerelle_essai(g.adresse());
  Demande d;
  d.adresse = p.adresse("/x");
  g.repondre(Script::reponse(404, R"({"detail":"absent"})", {{"Content-Type", "application/json"}}));
  auto r = essai::attendre(p.executer(d));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->tete.statut, 404);
  EXPECT_EQ(r->corps, R"({"detail":"absent"})");

  const std::string mio(1 << 20, 'x');
  Script trop;
  trop.tete(200);
  for (std::size_t i = 0; i < (kCorpsMax >> 20); ++i) trop.morceau(mio);
  g.repondre(trop.morceau("y").fin());
  r = essai::attendre(p.executer(d), 60s);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().est<ErreurPasserelle::Inattendue>());
}

TEST(Client, EchangesConcurrentsEtArretAvecEchangeEnCours) {
  FaussePasserelle g;
  g.repondre([](const essai::RequeteRecue& r) {
    return r.corps.find("lente") != std::string::npos ? Script().tete(200).attendre().fin()
                                                      : Script::reponse(200, "data: 1\n\n");
  });
  std::optional<Issue<Resultat>> lente;
  {
    auto p = essai::passerelle_essai(g.adresse());
    std::atomic<int> reussies = 0;
    {
      std::vector<std::jthread> fils;
      for (int i = 0; i < 6; ++i) {
        fils.emplace_back([&] {
          if (question(p).has_value()) ++reussies;
        });
      }
    }
    EXPECT_EQ(reussies, 6);
    Requete r;
    r.question = "lente";
    lente.emplace(p.interroger(r, {}, nullptr, nullptr));
    while (g.recues().size() < 7) std::this_thread::sleep_for(10ms);
  }
  // The client is gone: the exchange still completes, once, with an error.
  const auto r = essai::attendre(std::move(*lente), 10s);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().est<ErreurPasserelle::Reseau>());
  g.liberer();
}

TEST(LireJson, ProfondeurEtDoublons) {
  auto imbrique = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(lire_json(imbrique(kProfondeurJsonMax)).has_value());
  EXPECT_FALSE(lire_json(imbrique(kProfondeurJsonMax + 1)).has_value());
  EXPECT_FALSE(lire_json(imbrique(1'000'000)).has_value());
  // Brackets inside strings do not count.
  EXPECT_TRUE(lire_json("[\"" + std::string(1000, '[') + "\\\"\"]").has_value());

  const std::string doublon = R"({"a":1,"b":{"a":2},"a":3})";
  ASSERT_TRUE(lire_json(doublon).has_value());
  EXPECT_EQ(lire_json(doublon)->at("a"), 3);
  EXPECT_FALSE(lire_json(doublon, {.refuser_doublons = true}).has_value());
  EXPECT_TRUE(lire_json(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})", {.refuser_doublons = true}).has_value());

  auto ordre = lire_json(R"( {"z":1,"a":2} )");
  ASSERT_TRUE(ordre.has_value());
  EXPECT_EQ(ordre->dump(), R"({"z":1,"a":2})");
  for (std::string_view mauvais : {"", "{", "1 2", "<html>", "[1,]", "\"\xFF\""}) {
    const auto r = lire_json(mauvais);
    ASSERT_FALSE(r.has_value()) << mauvais;
    EXPECT_TRUE(r.error().est<ErreurPasserelle::Inattendue>());
  }
}

TEST(ReponseCompte, JsonCompact) {
  nlohmann::ordered_json j = ReponseCompte{201, nlohmann::ordered_json::parse(R"({"z":[1],"a":null})")};
  EXPECT_EQ(j.dump(), R"({"statut":201,"corps":{"z":[1],"a":null}})");
}

}  // namespace
}  // namespace vantrel_passerelle

namespace vantrel_passerelle {
namespace {

// Plain HTTP only through the test-only exception, and only to a loopback host named as such.
TEST(Passerelle, HttpSeulementVersLaBoucleLocaleEnEssai) {
  essai::FaussePasserelle g(essai::Certificat::Aucun);
  g.repondre(essai::Script::reponse(200, "data: 1\n\n"));
  Requete r;
  r.question = "q";

  auto https_seul = essai::passerelle_essai(g.adresse());
  auto refus = essai::attendre(https_seul.interroger(r, {}, nullptr, nullptr));
  ASSERT_FALSE(refus.has_value());
  EXPECT_TRUE(refus.error().est<ErreurPasserelle::Reseau>()) << refus.error().message();
  EXPECT_TRUE(g.recues().empty());

  auto local = essai::passerelle_essai(g.adresse(), std::chrono::seconds(180), "0.1.1", true);
  EXPECT_TRUE(essai::attendre(local.interroger(r, {}, nullptr, nullptr)).has_value());
  EXPECT_EQ(g.recues().size(), 1u);

  const std::string port = g.adresse().substr(g.adresse().rfind(':'));
  auto nom_local = essai::passerelle_essai("http://localhost" + port, std::chrono::seconds(180), "0.1.1", true);
  EXPECT_TRUE(essai::attendre(nom_local.interroger(r, {}, nullptr, nullptr)).has_value());
  EXPECT_EQ(g.recues().size(), 2u);

  // "127.0.0.1:port" as the user part of another host's address: curl would go to that host.
  auto deguisee = essai::passerelle_essai("http://127.0.0.1" + port + "@localhost" + port,
                                          std::chrono::seconds(180), "0.1.1", true);
  refus = essai::attendre(deguisee.interroger(r, {}, nullptr, nullptr));
  ASSERT_FALSE(refus.has_value());
  EXPECT_TRUE(refus.error().est<ErreurPasserelle::Reseau>());
  EXPECT_EQ(g.recues().size(), 2u);
}

TEST(Passerelle, AdresseHttpBoucleLocale) {
  const std::pair<std::string_view, bool> cas[] = {
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8080/ask/stream?x=1", true},
      {"http://[::1]:65535/", true},
      {"http://localhost/latest.json", true},
      {"http://localhost?x", true},
      {"https://127.0.0.1:8080", false},
      {"HTTP://127.0.0.1:8080", false},
      {"http://127.0.0.1.exemple.fr/", false},
      {"http://127.0.0.1:8080@exemple.fr/", false},
      {"http://localhost@exemple.fr", false},
      {"http://localhost.exemple.fr", false},
      {"http://127.0.0.2:8080", false},
      {"http://exemple.fr/http://127.0.0.1", false},
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:123456", false},
      {"http://127.0.0.1:80a", false},
      {"http://[::1", false},
      {"http://", false},
  };
  for (const auto& [adresse, attendu] : cas) EXPECT_EQ(adresse_http_boucle_locale(adresse), attendu) << adresse;
}

}  // namespace
}  // namespace vantrel_passerelle
