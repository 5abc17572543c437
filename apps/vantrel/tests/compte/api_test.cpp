/*
 * Runs the account API command and the document upload command against the loopback gateway and
 * checks three sides of each call: the result handed back, the request the gateway received and
 * the line written to the send journal. The fixture's wrappers run a command to its end on the
 * application's runtime, so a test can read all three right after the call. Whether connecte() has
 * put a token in compte_ decides between a 401 answered locally and a request with a bearer
 * header. An HTTP error status comes back as a value, while a local refusal or a transport failure
 * comes back as an error string.
 */
#include <fmt/core.h>

#include "appui.hpp"
#include "vantrel_passerelle/envoi.hpp"

namespace vantrel_compte::essai {
namespace {

// The journal fingerprint expected when a request carries no body.
constexpr std::string_view kVide = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Body paired with a 401 made without asking the gateway: the tests that expect it also check that
// no request arrived for the call.
const Json kNonAuthentifie = Json::parse(R"({"error":"not_authenticated"})");

class CompteApi : public Appui {
 protected:
  // Leaving `corps` out sends no body at all, which differs from an empty object, sent as "{}".
  std::expected<ReponseCompte, std::string> api(std::string methode, std::string chemin,
                                                std::optional<Json> corps = std::nullopt) {
    return resultat(compte_api(compte_, assistant_, application_, std::move(methode), std::move(chemin),
                               std::move(corps), fabrique()));
  }
  // The content comes as a string but is copied through its iterators, so zero bytes inside it
  // survive.
  std::expected<ReponseCompte, std::string> deposer(std::string organisation, std::string nom, std::string mime,
                                                    std::string octets) {
    return resultat(compte_document(compte_, assistant_, application_, std::move(organisation), std::move(nom),
                                    std::move(mime), std::vector<std::uint8_t>(octets.begin(), octets.end()),
                                    fabrique()));
  }
};

// Without a token, reading one invitation goes out with no authorization header; the other routes
// get their 401 locally. The request count staying at 1 is what proves nothing else left.
TEST_F(CompteApi, SansJetonSeulesLesInvitationsSeLisent) {
  passerelle_.repondre(Script::reponse(200, R"({"organisation":"o1"})"));
  auto lue = api("GET", "/invitations/abc");
  ASSERT_TRUE(lue.has_value()) << lue.error();
  EXPECT_EQ(lue->statut, 200);
  ASSERT_EQ(passerelle_.recues().size(), 1u);
  EXPECT_EQ(passerelle_.recues()[0].entete("authorization"), std::nullopt);

  // Near misses of the public route: another method, the list without an identifier, and an
  // ordinary private route.
  for (const auto& [methode, chemin] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/invitations/accept"}, {"GET", "/invitations"}, {"GET", "/me/access"}}) {
    auto r = api(methode, chemin);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->statut, 401) << chemin;
    EXPECT_EQ(r->corps, kNonAuthentifie) << chemin;
  }
  // Public by its prefix, refused by the allow-list.
  auto refusee = api("GET", "/invitations/a/b");
  // A refused path is an error, not a reply with status 403. The text speaks of the gateway, yet
  // the count below shows that it was not contacted.
  ASSERT_FALSE(refusee.has_value());
  EXPECT_EQ(refusee.error(), "réponse HTTP 403 de la passerelle");
  EXPECT_EQ(passerelle_.recues().size(), 1u);
  EXPECT_EQ(journal().size(), 1u);  // the one reply
}

// Any HTTP reply counts as a result, even 409 or 502. A JSON body is passed on as it is; an absent
// body (204) or an HTML one (502) becomes null.
TEST_F(CompteApi, ReponsesRenduesTellesQuellesEtLigneDeJournal) {
  connecte();
  struct {
    Script reponse;
    int statut;
    Json corps;
  } const cas[] = {
      {Script::reponse(200, R"({"droits":["lecture"]})"), 200, Json::parse(R"({"droits":["lecture"]})")},
      {Script::reponse(204), 204, nullptr},
      {Script::reponse(502, "<html><body>Bad gateway</body></html>", {{"Content-Type", "text/html"}}), 502, nullptr},
      {Script::reponse(409, R"({"error":"exists"})"), 409, Json::parse(R"({"error":"exists"})")},
  };
  for (const auto& c : cas) {
    passerelle_.repondre(c.reponse);
    auto r = api("GET", "/me/access");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->statut, c.statut);
    EXPECT_EQ(r->corps, c.corps);
    // The journal lists the newest line first, so front() is the call just made even as lines pile
    // up over the cases.
    const auto lignes = journal();
    ASSERT_FALSE(lignes.empty());
    EXPECT_EQ(lignes.front().route, "/me/access");
    EXPECT_EQ(lignes.front().statut, fmt::format("GET · HTTP {}", c.statut));
    // The size and fingerprint describe what was sent, not the reply: they stay at zero and kVide
    // although some replies have a body.
    EXPECT_EQ(lignes.front().octets, 0);
    EXPECT_EQ(lignes.front().empreinte, kVide);
    EXPECT_EQ(lignes.front().conversation, std::nullopt);
  }
  EXPECT_EQ(journal().size(), std::size(cas));
  EXPECT_EQ(passerelle_.recues().back().entete("authorization"), "Bearer t0k");
  EXPECT_EQ(passerelle_.recues().back().corps, "");
}

// An empty object is still a body: "{}" is sent as JSON and journalled as 2 bytes, with the
// fingerprint of those two characters.
TEST_F(CompteApi, CorpsObjetVideEnvoyeEnDeuxOctets) {
  connecte();
  auto r = api("POST", "/orgs", Json::object());
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(passerelle_.recues().size(), 1u);
  EXPECT_EQ(passerelle_.recues()[0].corps, "{}");
  EXPECT_EQ(passerelle_.recues()[0].entete("content-type"), "application/json");
  const auto lignes = journal();
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_EQ(lignes[0].octets, 2);
  EXPECT_EQ(lignes[0].empreinte, vantrel_passerelle::decrire("/orgs", "{}").empreinte);
  EXPECT_EQ(lignes[0].statut, "POST · HTTP 200");
}

// Only an exact 200 ends the local session: 204, although a success, leaves the token and the
// store alone just as 500 does.
TEST_F(CompteApi, SuppressionDuCompteEffaceLaSessionSeulementSur200) {
  for (const int statut : {204, 500, 200}) {
    // Both halves of the session are set again on each pass, the stored keys and the cached token,
    // so every status starts from a signed-in state.
    session();
    connecte();
    passerelle_.repondre(Script::reponse(statut, R"({})"));
    auto r = api("DELETE", "/me/account");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->statut, statut);
    if (statut == 200) {
      EXPECT_FALSE(compte_.jeton.has_value());
      EXPECT_TRUE(sans_session());
      EXPECT_EQ(*etat(assistant_, application_, true),
                Json::parse(R"({"configure":true,"connecte":false,"profil":null})"));
    } else {
      EXPECT_TRUE(compte_.jeton.has_value()) << statut;
      EXPECT_EQ(meta(kCleRafraichissement), "r0") << statut;
    }
  }
}

TEST_F(CompteApi, CheminsQuiChangeraientLHoteRefusesSansRequeteNiLigne) {
  // Signed in first, so that the refusals below come from the path and not from a missing token.
  connecte();
  for (std::string chemin : {"me/access", "//me/access", "@127.0.0.2/me/access", "/me/access/", "/orgs/a.b"}) {
    auto r = api("GET", chemin);
    ASSERT_FALSE(r.has_value()) << chemin;
    EXPECT_EQ(r.error(), "réponse HTTP 403 de la passerelle") << chemin;
  }
  EXPECT_TRUE(passerelle_.recues().empty());
  EXPECT_TRUE(journal().empty());
}

// A connection cut before any status gives an error and no journal line, unlike a 502, which is a
// reply and gets one.
TEST_F(CompteApi, EchecDeTransportSansLigne) {
  connecte();
  passerelle_.repondre(Script().couper());
  auto r = api("GET", "/orgs");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("réseau : ")) << r.error();
  EXPECT_TRUE(journal().empty());
}

TEST_F(CompteApi, DepotDUnDocument) {
  connecte();
  passerelle_.repondre(Script::reponse(201, R"({"id":"doc-1"})"));
  // The explicit length is needed because of the zero byte: 4 signature bytes, a space, "contenu",
  // the zero and "binaire" make 4 + 1 + 7 + 1 + 7 = 20. Without it the string would stop at 12.
  const std::string octets("PK\3\4 contenu\0binaire", 20);
  auto r = deposer("org-1", "Compte rendu.docx", "application/octet-stream", octets);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->statut, 201);
  EXPECT_EQ(r->corps, Json::parse(R"({"id":"doc-1"})"));

  ASSERT_EQ(passerelle_.recues().size(), 1u);
  const auto q = passerelle_.recues().at(0);
  EXPECT_EQ(q.cible, "/orgs/org-1/documents");
  EXPECT_EQ(q.entete("authorization"), "Bearer t0k");
  auto parties = vantrel_passerelle::essai::lire_multipart(q);
  ASSERT_TRUE(parties.has_value());
  ASSERT_EQ(parties->size(), 1u);
  // The part's first header must be the one that carries both parameters, since it is read by
  // position.
  EXPECT_EQ(vantrel_passerelle::essai::parametre((*parties)[0].entetes.at(0).second, "name"), "file");
  EXPECT_EQ(vantrel_passerelle::essai::parametre((*parties)[0].entetes.at(0).second, "filename"),
            "Compte rendu.docx");
  EXPECT_EQ((*parties)[0].corps, octets);

  const auto lignes = journal();
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_EQ(lignes[0].route, "/orgs/org-1/documents");
  // The journal measures the file alone: 20 bytes and their fingerprint, without the multipart
  // wrapping around them.
  EXPECT_EQ(lignes[0].octets, 20);
  EXPECT_EQ(lignes[0].empreinte, vantrel_passerelle::decrire("", octets).empreinte);
  EXPECT_EQ(lignes[0].statut, "POST · HTTP 201");
}

TEST_F(CompteApi, DepotRefuse) {
  auto sans_jeton = deposer("o", "a.txt", "text/plain", "x");
  ASSERT_TRUE(sans_jeton.has_value());
  EXPECT_EQ(sans_jeton->statut, 401);
  EXPECT_EQ(sans_jeton->corps, kNonAuthentifie);

  connecte();
  // A malformed type is refused before sending. The last one holds a line break, which would add a
  // header line of its own to the part.
  for (std::string mime : {"", "text", "a/b c", "text/plain\r\nX: 1"}) {
    auto r = deposer("o", "a.txt", mime, "x");
    ASSERT_FALSE(r.has_value()) << mime;
    EXPECT_EQ(r.error(), "réponse inattendue de la passerelle");
  }
  // An empty organisation would leave an empty segment in "/orgs/.../documents", and gets the same
  // refusal as a forbidden path.
  auto vide = deposer("", "a.txt", "text/plain", "x");
  ASSERT_FALSE(vide.has_value());
  EXPECT_EQ(vide.error(), "réponse HTTP 403 de la passerelle");
  // Covers all six calls of the test, the one without a token included.
  EXPECT_TRUE(passerelle_.recues().empty());
  EXPECT_TRUE(journal().empty());
}

}  // namespace
}  // namespace vantrel_compte::essai
