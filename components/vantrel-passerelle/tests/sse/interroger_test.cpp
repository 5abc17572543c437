// The streamed question over the loopback gateway.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <semaphore>

#include "fausse_passerelle.hpp"
#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_passerelle {
namespace {

using namespace std::chrono_literals;
using essai::FaussePasserelle;
using essai::Script;

// Gives a digest that does not depend on the code under test. The result is an empty string if the
// command cannot be started, which makes the comparison fail.
std::string sha256_par_openssl(const std::string& octets) {
  // The process id keeps test processes running side by side from overwriting one another's file.
  const auto fichier = std::filesystem::temp_directory_path() / ("corps-" + std::to_string(::getpid()));
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // openssl opens the file.
  std::ofstream(fichier, std::ios::binary).write(octets.data(), static_cast<std::streamsize>(octets.size()));
  const std::string commande = "openssl dgst -sha256 -r '" + fichier.string() + "'";
  std::string sortie;
  if (FILE* f = ::popen(commande.c_str(), "r")) {
    char tampon[256];
    while (std::fgets(tampon, sizeof tampon, f) != nullptr) sortie += tampon;
    ::pclose(f);
  }
  std::filesystem::remove(fichier);
  // With -r the digest comes first on the line, followed by a space and the file name.
  return sortie.substr(0, sortie.find(' '));
}

// The attachment holds a NUL and 0xFF, so it cannot pass as text, and the state puts "faits"
// before "b", so sorting its keys would change the body.
Requete exemple() {
  Requete r;
  r.question = "Quels droits pour <PER_1> à <LOC_CITY_1> ?";
  r.historique = {{Tour::Role::Utilisateur, "avant"}, {Tour::Role::Assistant, "réponse"}};
  r.pieces = {{"document-1.docx", {'P', 'K', 3, 4, 0, 0xFF}}};
  r.etat = nlohmann::ordered_json::parse(R"({"faits":["a"],"b":1})");
  return r;
}

TEST(Interroger, CorpsEtOrdreDesEntetesRecus) {
  FaussePasserelle g;
  g.repondre(Script::reponse(200, "event: final\ndata: {}\n\n"));
  // The extra slash on the base must not show in the target, which is checked below as
  // "/ask/stream" and not "//ask/stream".
  auto p = essai::passerelle_essai(g.adresse() + "/");
  std::vector<Envoi> descriptions;
  const Requete r = exemple();
  const auto issue = essai::attendre(p.interroger(
      r, Identite{"v1", "jeton"}, [&](const Envoi& e) { descriptions.push_back(e); }, nullptr));
  ASSERT_TRUE(issue.has_value()) << issue.error().message();

  const auto recues = g.recues();
  ASSERT_EQ(recues.size(), 1u);
  const auto& q = recues[0];
  EXPECT_EQ(q.methode, "POST");
  EXPECT_EQ(q.cible, "/ask/stream");
  EXPECT_EQ(q.corps, r.corps().dump());
  // Our own headers in this order, each once.
  std::vector<std::string> nos_entetes;
  // Headers outside these four are skipped. A repeated one would be collected twice and break the
  // equality below, so the check covers order and count together.
  for (const auto& [nom, valeur] : q.entetes) {
    if (nom == "cookie" || nom == "authorization" || nom == "content-type" || nom == "accept") {
      nos_entetes.push_back(nom + ": " + valeur);
    }
  }
  EXPECT_EQ(nos_entetes,
            (std::vector<std::string>{"cookie: vtl_vid=v1", "authorization: Bearer jeton",
                                      "content-type: application/json", "accept: text/event-stream"}));

  ASSERT_EQ(descriptions.size(), 1u);
  EXPECT_EQ(descriptions[0].route, "/ask/stream");
  EXPECT_EQ(descriptions[0].octets, q.corps.size());
  // Hashes the bytes the gateway received, so the description is held to what went over the wire.
  EXPECT_EQ(descriptions[0].empreinte, sha256_par_openssl(q.corps));
}

TEST(Interroger, EvenementLivreAvantLaSuiteDuFlux) {
  FaussePasserelle g;
  g.repondre(Script()
                 .tete(200)
                 .morceau("event: token\ndata: {\"content\":\"Bon\"}\n\n")
                 .attendre()
                 .morceau("event: final\ndata: {}\n\n")
                 .fin());
  auto p = essai::passerelle_essai(g.adresse());
  // The test thread waits on this semaphore while the callback fills vus from another thread,
  // hence the mutex as well.
  std::binary_semaphore premier(0);
  std::mutex verrou;
  std::vector<Evenement> vus;
  auto issue = p.interroger(exemple(), {}, nullptr, [&](const Evenement& e) {
    std::lock_guard garde(verrou);
    vus.push_back(e);
    // Released for the first event only: a binary semaphore must not be released above one.
    if (vus.size() == 1) premier.release();
  });
  // The fake holds the second block until the first event has reached us.
  ASSERT_TRUE(premier.try_acquire_for(20s));
  // The second block is still held back, so the exchange cannot have finished.
  EXPECT_FALSE(issue.prete());
  // Without this the scripted wait would last its full 20 seconds before the gateway went on.
  g.liberer();
  const auto r = essai::attendre(std::move(issue));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  std::lock_guard garde(verrou);
  ASSERT_EQ(vus.size(), 2u);
  EXPECT_EQ(vus[0].nom, "token");
  EXPECT_EQ(vus[0].donnees, nlohmann::ordered_json::parse(R"({"content":"Bon"})"));
  EXPECT_EQ(vus[1].nom, "final");
}

TEST(Interroger, LeRappelPeutArreterLEchangeAvecSonErreur) {
  FaussePasserelle g;
  // Two events in one piece, a third in the next, and the last one unterminated at the end.
  g.repondre(Script()
                 .tete(200, {{"Set-Cookie", "vtl_vid=x"}})
                 .morceau("data: 1\n\ndata: 2\n\n")
                 .morceau("data: 3\n\n")
                 .morceau("data: 4")
                 .fin());
  auto p = essai::passerelle_essai(g.adresse());
  struct Cas {
    int arret;  // the event whose delivery ends the exchange; 0: none
    // Deliveries expected, counting the one that stops the exchange.
    std::size_t vus;
  };
  // The gateway replays the same script for the four exchanges. Stopping at 1 must hide 2 although
  // both came in one piece. Stopping at 4 shows that an error returned for the block flushed at
  // the end of the stream still counts.
  for (const Cas c : {Cas{1, 1}, Cas{3, 3}, Cas{4, 4}, Cas{0, 4}}) {
    std::vector<Evenement> vus;
    const auto r = essai::attendre(p.interroger_arretable(
        exemple(), {}, nullptr, [&](const Evenement& e) -> std::optional<ErreurPasserelle> {
          vus.push_back(e);
          if (e.donnees == c.arret) return ErreurPasserelle::Reseau{"assez"};
          return std::nullopt;
        }));
    EXPECT_EQ(vus.size(), c.vus) << c.arret;
    if (c.arret == 0) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(*r, "x");
    } else {
      ASSERT_FALSE(r.has_value()) << c.arret;
      // The callback's own error comes back as the result, with the network prefix added by
      // message().
      EXPECT_EQ(r.error().message(), "réseau : assez");
    }
  }
}

TEST(Interroger, CookieRenduSeulementApresSucces) {
  FaussePasserelle g;
  auto p = essai::passerelle_essai(g.adresse());
  std::vector<Evenement> vus;
  auto recevoir = [&](const Evenement& e) { vus.push_back(e); };

  // Only the value up to the semicolon is expected back: "nouveau", without the Path attribute.
  g.repondre(Script::reponse(200, "data: 1\n\n", {{"Set-Cookie", "vtl_vid=nouveau; Path=/"}}));
  auto r = essai::attendre(p.interroger(exemple(), {}, nullptr, recevoir));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "nouveau");
  EXPECT_EQ(vus.size(), 1u);

  // Emptied so that the check after the refused reply sees only that reply's events.
  vus.clear();
  // The body is a well-formed event and the cookie is present, yet with status 502 neither may
  // reach the caller: the result is an error and the callback stays silent.
  g.repondre(Script::reponse(502, "data: jamais\n\n", {{"Set-Cookie", "vtl_vid=refuse"}}));
  r = essai::attendre(p.interroger(exemple(), {}, nullptr, recevoir));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "réponse HTTP 502 de la passerelle");
  EXPECT_TRUE(vus.empty());
}

TEST(Interroger, CoupureEnPleinBlocGardeLesEvenementsLivres) {
  FaussePasserelle g;
  // The cut leaves out the closing chunk, so the client can tell this from a clean end. The
  // half-written {"a": block must then be dropped, not delivered as text.
  g.repondre(Script()
                 .tete(200, {{"Set-Cookie", "vtl_vid=x"}})
                 .morceau("data: 1\n\ndata: 2\n\n")
                 .morceau("data: {\"a\":")
                 .couper());
  auto p = essai::passerelle_essai(g.adresse());
  std::vector<Evenement> vus;
  const auto r =
      essai::attendre(p.interroger(exemple(), {}, nullptr, [&](const Evenement& e) { vus.push_back(e); }));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().est<ErreurPasserelle::Reseau>()) << r.error().message();
  // ASSERT guards the index on the next line; the two blocks completed before the cut are kept
  // although the exchange failed.
  ASSERT_EQ(vus.size(), 2u);
  EXPECT_EQ(vus[1].donnees, 2);
}

TEST(Interroger, FinPropreRendLeDernierBlocEtLeFluxEstLuJusquauBout) {
  FaussePasserelle g;
  // Neither "error" nor "final" ends the reading. The third block has no blank line after it and
  // arrives under the default name because the stream ends cleanly.
  g.repondre(Script::reponse(200, "event: error\ndata: {}\n\nevent: final\ndata: {}\n\ndata: reste"));
  auto p = essai::passerelle_essai(g.adresse());
  std::vector<std::string> noms;
  const auto r = essai::attendre(
      p.interroger(exemple(), {}, nullptr, [&](const Evenement& e) { noms.push_back(e.nom); }));
  ASSERT_TRUE(r.has_value());
  // Success without a Set-Cookie header: the result holds a value, and that value is an empty
  // optional.
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_EQ(noms, (std::vector<std::string>{"error", "final", "message"}));
}

TEST(Interroger, EchecAvantEnvoiApresDescription) {
  // Nothing listens on this port: the description is made, the transport fails.
  std::optional<std::string> adresse;
  {
    // Destroying the gateway at the end of this block closes its listening socket, which leaves a
    // well-formed address where connections are refused.
    FaussePasserelle g;
    adresse = g.adresse();
  }
  auto p = essai::passerelle_essai(*adresse);
  int descriptions = 0;
  const auto r = essai::attendre(p.interroger(
      exemple(), {}, [&](const Envoi&) { ++descriptions; }, nullptr));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().est<ErreurPasserelle::Reseau>());
  // The description callback has run once although no connection was made, so a description is no
  // proof of sending.
  EXPECT_EQ(descriptions, 1);

  // A question that is not UTF-8 cannot be written: nothing is described or sent.
  Requete mauvaise;
  // A lone 0xFF is never valid UTF-8, and the JSON writer refuses such a string by default.
  mauvaise.question = "\xFF";
  const auto r2 = essai::attendre(p.interroger(
      mauvaise, {}, [&](const Envoi&) { ++descriptions; }, nullptr));
  ASSERT_FALSE(r2.has_value());
  EXPECT_TRUE(r2.error().est<ErreurPasserelle::Inattendue>());
  // Still 1 from the first exchange: the failure comes before the description.
  EXPECT_EQ(descriptions, 1);
}

}  // namespace
}  // namespace vantrel_passerelle
