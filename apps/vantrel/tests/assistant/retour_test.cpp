// The rating of an answer and the content of a source, over the loopback gateway and a real store.
#include <gtest/gtest.h>

#include "assistant/retour.hpp"
#include "tour_support.hpp"

namespace vantrel_assistant::test {
namespace {

using namespace std::chrono_literals;

// Runs assistant_retour and source_contenu against the loopback gateway g_, then compares what the
// command returned, what g_ received and which rows the journal holds. A rating is checked first,
// then sent, then journalled: an invalid one leaves no trace, while one that the gateway refuses
// or that cannot reach it leaves a row marked "échec". Reading a source leaves no row. An answer
// set with repondre serves every following request until it is replaced.
class Retour : public AvecPasserelle {
 protected:
  vantrel_shell::Issue retour(json arguments) { return tache(assistant_retour, "assistant_retour", std::move(arguments)); }
  // Puts a token straight into the cache, so no sign-in is needed. One hour ahead on the steady
  // clock keeps it valid for the whole test.
  void connecter() { compte_->jeton = EtatCompte::JetonCache{"jeton-a", std::chrono::steady_clock::now() + 1h}; }
};

TEST_F(Retour, CorpsEntetesEtLigneDuJournal) {
  struct Cas {
    json arguments;
    bool connecte;
    std::string corps;
  };
  // A missing raison and a null one both send "reason":null, while an empty string is sent as an
  // empty string. The expected bodies are exact text, since the journal's size and fingerprint
  // depend on each byte.
  const Cas cas[] = {
      {{{"verdict", "review"}}, false, R"({"verdict":"review","reason":null})"},
      {{{"verdict", "review"}, {"raison", nullptr}}, true, R"({"verdict":"review","reason":null})"},
      {{{"verdict", "useful"}, {"raison", "trop_long-2"}}, true, R"({"verdict":"useful","reason":"trop_long-2"})"},
      {{{"verdict", "useful"}, {"raison", ""}}, false, R"({"verdict":"useful","reason":""})"},
  };
  g_.repondre(Script::reponse(204));
  for (const auto& c : cas) {
    // Without this, the token of the third case would still be there for the fourth, which expects
    // no authorization header.
    compte_->jeton.reset();
    if (c.connecte) connecter();
    // Counting first proves that this case sent exactly one request, so recues.back() below is its
    // own.
    const auto avant = g_.recues().size();
    auto r = retour(c.arguments);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->is_null());
    const auto recues = g_.recues();
    ASSERT_EQ(recues.size(), avant + 1);
    const auto& q = recues.back();
    EXPECT_EQ(q.methode, "POST");
    EXPECT_EQ(q.cible, "/feedback");
    EXPECT_EQ(q.corps, c.corps);
    EXPECT_EQ(q.entete("content-type"), "application/json");
    EXPECT_EQ(q.nombre("cookie"), 0u);
    // The header is compared as an optional: when not connected it must be absent, not just empty.
    EXPECT_EQ(q.entete("authorization"), c.connecte ? std::optional<std::string>("Bearer jeton-a") : std::nullopt);
    const auto lignes = journal();
    ASSERT_FALSE(lignes.empty());
    // Index 0 is the newest row, the one for this case. Its timestamp is copied from the row
    // because it varies; the size and fingerprint are worked out from the expected body.
    EXPECT_EQ(lignes[0], (ostrevia_local::stockage::Envoi{lignes[0].horodatage, "/feedback", std::nullopt,
                                                          static_cast<int64_t>(c.corps.size()),
                                                          vantrel_passerelle::decrire("/feedback", c.corps).empreinte,
                                                          "reçu"}));
  }
}

TEST_F(Retour, RefusesSansRienEnvoyerNiEcrire) {
  struct Cas {
    json arguments;
    std::string texte;
  };
  // The verdict must match exactly, with no trimming or change of case. A raison is refused for a
  // space, an accent, a quote or a line break, and for its length: 65 characters are too many.
  const Cas cas[] = {
      {{{"verdict", "Useful"}}, "verdict invalide"},
      {{{"verdict", " useful"}}, "verdict invalide"},
      {{{"verdict", ""}}, "verdict invalide"},
      {{{"verdict", "review"}, {"raison", "mauvaise réponse"}}, "raison invalide"},
      {{{"verdict", "review"}, {"raison", R"(dit "non")"}}, "raison invalide"},
      {{{"verdict", "review"}, {"raison", std::string(65, 'a')}}, "raison invalide"},
      {{{"verdict", "review"}, {"raison", "a\r\nb"}}, "raison invalide"},
  };
  for (const auto& c : cas) {
    auto r = retour(c.arguments);
    ASSERT_FALSE(r.has_value()) << c.arguments.dump();
    EXPECT_EQ(r.error(), c.texte) << c.arguments.dump();
  }
  // 64 characters is the longest raison accepted. This one success also accounts for the single
  // request and single row counted next, so the refusals above added none.
  EXPECT_TRUE(retour({{"verdict", "review"}, {"raison", std::string(64, 'a')}}).has_value());
  EXPECT_EQ(g_.recues().size(), 1u);
  EXPECT_EQ(journal().size(), 1u);
}

TEST_F(Retour, RefusDeLaPasserelleOuPasserelleInjoignableLaisseUneLigneEchec) {
  g_.repondre(Script::reponse(401, R"({"detail":"non"})"));
  auto r = retour({{"verdict", "useful"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "réponse HTTP 401 de la passerelle");
  ASSERT_EQ(journal().size(), 1u);
  EXPECT_EQ(journal()[0].statut, "échec");

  // A port nobody listens on.
  etat_->passerelle_ = std::make_shared<vantrel_passerelle::Passerelle>(
      vantrel_passerelle::essai::passerelle_essai("https://127.0.0.1:9"));
  r = retour({{"verdict", "review"}});
  ASSERT_FALSE(r.has_value());
  // Only the prefix is fixed, as the rest depends on the network failure; the size check makes
  // sure that some detail follows it.
  EXPECT_TRUE(r.error().starts_with("réseau : ")) << r.error();
  EXPECT_GT(r.error().size(), std::string_view("réseau : ").size());
  const auto lignes = journal();
  ASSERT_EQ(lignes.size(), 2u);
  EXPECT_EQ(lignes[0].statut, "échec");
  // The fingerprint of the "review" body ties the newest row to this second call and not to the
  // earlier "useful" one.
  EXPECT_EQ(lignes[0].empreinte, vantrel_passerelle::decrire("/feedback", R"({"verdict":"review","reason":null})").empreinte);
}

TEST_F(Retour, AccepteeQuandLaBaseNeSOuvrePasDonneLeTexteDeLaBaseEtAucuneLigne) {
  g_.repondre(Script::reponse(200));
  // Locked before anything has opened the store, so the rating can be sent but its row cannot be
  // written.
  bus_.verrouiller_collection();
  auto r = retour({{"verdict", "useful"}});
  ASSERT_FALSE(r.has_value());
  // The command reports the store's error although the gateway has already accepted the rating. A
  // caller that tries again on this error sends it a second time.
  EXPECT_TRUE(r.error().starts_with("trousseau du système : ")) << r.error();
  EXPECT_EQ(g_.recues().size(), 1u);
  // The restart unlocks the keyring, so that journal() can open the store and show that no row was
  // kept.
  bus_.arreter_trousseau();
  bus_.demarrer_trousseau();
  EXPECT_TRUE(journal().empty());
}

class Source : public AvecPasserelle {
 protected:
  vantrel_shell::Issue source(const std::string& id) { return tache(source_contenu, "source_contenu", {{"id", id}}); }
};

TEST_F(Source, IdentifiantsRefusesSansRequete) {
  // 7 and 81 characters fall just outside the accepted lengths; the others hold a character that
  // is not allowed, including an encoded slash that could change the path. The error has the same
  // text as a real 404, so only the empty request list shows that nothing was sent.
  for (const std::string& id : std::vector<std::string>{"abcdefg", std::string(81, 'a'), "abcd.efgh", "abcd/efgh", "abcd%2Fefgh", "abcd efgh",
                               "abcdéfgh", ""}) {
    auto r = source(id);
    ASSERT_FALSE(r.has_value()) << id;
    EXPECT_EQ(r.error(), "réponse HTTP 404 de la passerelle") << id;
  }
  EXPECT_TRUE(g_.recues().empty());
}

TEST_F(Source, IdentifiantsAuxBornesDemandesTelsQuelsSansCertificats) {
  g_.repondre(Script::reponse(200, R"({"titre":"t","z":1,"a":2})"));
  // A token is available on purpose: the missing authorization header checked below then shows
  // that it is withheld, not that there was none.
  compte_->jeton = EtatCompte::JetonCache{"jeton-a", std::chrono::steady_clock::now() + 1h};
  // Exactly 8 characters, the shortest accepted, using both cases, digits, "-" and "_". The next
  // one has the maximum of 80.
  const std::string court = "Ab-_0123";
  const std::string long_ = std::string(79, 'z') + "9";
  for (const auto& id : {court, long_}) {
    auto r = source(id);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->dump(), R"({"titre":"t","z":1,"a":2})");  // keys in the order received
  }
  const auto recues = g_.recues();
  ASSERT_EQ(recues.size(), 2u);
  EXPECT_EQ(recues[0].methode, "GET");
  EXPECT_EQ(recues[0].cible, "/sources/" + court + "/content");
  EXPECT_EQ(recues[1].cible, "/sources/" + long_ + "/content");
  EXPECT_EQ(recues[0].nombre("authorization"), 0u);
  EXPECT_EQ(recues[0].nombre("cookie"), 0u);
  EXPECT_TRUE(journal().empty());
}

TEST_F(Source, RepliquesRenduesTellesQuellesOuRefusees) {
  struct Cas {
    int statut;
    std::string corps;
    std::optional<std::string> valeur;  // none: the error below
    std::string erreur;
  };
  // Any JSON value is accepted, not only objects, and is serialised again, so " 3.5 " loses its
  // spaces. A 200 whose body is empty or not JSON is an unexpected answer. For an error status
  // only the number is reported, and the gateway's detail is dropped.
  const Cas cas[] = {
      {200, R"("un texte")", R"("un texte")", ""},
      {200, R"([1,{"b":2,"a":1}])", R"([1,{"b":2,"a":1}])", ""},
      {200, " 3.5 ", "3.5", ""},
      {200, "<html><body>Erreur</body></html>", std::nullopt, "réponse inattendue de la passerelle"},
      {200, "", std::nullopt, "réponse inattendue de la passerelle"},
      {404, R"({"detail":"absent"})", std::nullopt, "réponse HTTP 404 de la passerelle"},
      {500, "", std::nullopt, "réponse HTTP 500 de la passerelle"},
  };
  for (const auto& c : cas) {
    g_.repondre(Script::reponse(c.statut, c.corps));
    auto r = source("source-0001");
    if (c.valeur) {
      ASSERT_TRUE(r.has_value()) << c.corps << " : " << r.error();
      EXPECT_EQ(r->dump(), *c.valeur);
    } else {
      ASSERT_FALSE(r.has_value()) << c.corps;
      EXPECT_EQ(r.error(), c.erreur) << c.corps;
    }
  }
}

}  // namespace
}  // namespace vantrel_assistant::test
