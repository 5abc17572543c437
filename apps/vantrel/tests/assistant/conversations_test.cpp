// The conversation, journal and reset commands on a real encrypted store.
#include <gtest/gtest.h>

#include <thread>

#include "assistant/base.hpp"
#include "assistant/commandes.hpp"
#include "assistant/conversations.hpp"
#include "stockage/base_support.hpp"
#include "support.hpp"

namespace vantrel_assistant::test {
namespace {

using merovan_core::store::Mapping;
using ostrevia_local::stockage::Echange;

class Conversations : public AvecTrousseau {
 protected:
  // A conversation titled `titre` with one stored turn under `table`, and `etat` when given.
  std::string semer(const std::string& titre, const Mapping& table, std::optional<json> etat = std::nullopt) {
    auto b = base();
    auto id = b->creer_conversation(titre);
    EXPECT_TRUE(id.has_value());
    // The reply has a complement and the question has none, so a test can tell a null complement
    // from a filled one.
    Echange e{.question = "Que faire pour <PER_1> ?", .reponse = "Voici.", .complement_question = std::nullopt,
              .complement_reponse = json{{"sources", json::array()}}};
    EXPECT_TRUE(b->enregistrer_tour(*id, e, etat, table).has_value());
    return *id;
  }
  // Runs a request directly on the store's connection. The typed methods take JSON values and
  // tables, so this is how a test gets text that does not parse into a column.
  void sql(const std::string& requete) {
    auto b = base();
    ostrevia_local::stockage::test::executer(ostrevia_local::stockage::AccesBase::connexion(*b), requete);
  }
  // Reads through the store and not through a command, so a check on what was stored does not rest
  // on the reply of the command under test.
  std::optional<json> etat_stocke(const std::string& id) { return base()->conversation(id).value().etat; }

  // The pairs go from clear value to pseudonym. There is one PER and one LOC, so a title that
  // holds <PER_7> has a pseudonym without a value.
  const Mapping table_{{{"Jean Dupont", "<PER_1>"}, {"Nantes", "<LOC_1>"}}, {{"PER", 1}, {"LOC", 1}}};
};

TEST_F(Conversations, BaseVideListeVide) {
  const auto liste = appeler(conversations_lister, "conversations_lister", json::object());
  ASSERT_TRUE(liste.has_value()) << liste.error();
  EXPECT_EQ(*liste, json::array());
}

TEST_F(Conversations, TitresReidentifiesDuPlusRecentAuPlusAncien) {
  // <PER_1> comes twice because each occurrence has to be replaced, and <PER_7> has no entry, so
  // it must come out as it is.
  const auto ancienne = semer("Suivi de <PER_1>, encore <PER_1>, à <LOC_1> et <PER_7>", table_);
  // The strict comparison of modifie_le at the end needs two distinct times; without the pause
  // both conversations could get the same one.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const auto recente = semer("Sans valeur", Mapping{});
  const auto liste = appeler(conversations_lister, "conversations_lister", json::object());
  ASSERT_TRUE(liste.has_value()) << liste.error();
  ASSERT_EQ(liste->size(), 2u);
  EXPECT_EQ((*liste)[0]["id"], recente);
  const json& a = (*liste)[1];
  EXPECT_EQ(a["id"], ancienne);
  EXPECT_EQ(a["titre"], "Suivi de Jean Dupont, encore Jean Dupont, à Nantes et <PER_7>");
  // One stored turn counts as two messages, the question and the reply.
  EXPECT_EQ(a["messages"], 2);
  std::vector<std::string> cles;
  for (const auto& [cle, _] : a.items()) cles.push_back(cle);
  // Compared as a list, so the order of the keys is fixed as well as their names.
  EXPECT_EQ(cles, (std::vector<std::string>{"id", "titre", "modifie_le", "messages"}));
  EXPECT_GT((*liste)[0]["modifie_le"].get<std::int64_t>(), a["modifie_le"].get<std::int64_t>());
}

TEST_F(Conversations, UneConversationIlliseResteListeeAvecSonTitreStockeEtUneMarque) {
  const auto a = semer("A <PER_1>", table_);
  const auto b = semer("B <PER_1>", table_);
  const auto c = semer("C <PER_1>", table_);
  // Only the table that conversation b points to is damaged. Its own row, with the stored title,
  // stays readable, which is why the list can still show it, but with <PER_1> in place of the
  // name.
  sql("UPDATE coffres SET correspondance = 'pas du json' WHERE id = (SELECT coffre FROM conversations WHERE id = '" +
      b + "')");
  const auto liste = appeler(conversations_lister, "conversations_lister", json::object());
  ASSERT_TRUE(liste.has_value()) << liste.error();
  ASSERT_EQ(liste->size(), 3u);
  // Looked up by id, because no pause separates the three conversations and their order is
  // therefore not relied on.
  std::map<std::string, json> par_id;
  for (const auto& e : *liste) par_id[e["id"]] = e;
  EXPECT_EQ(par_id[a]["titre"], "A Jean Dupont");
  // The mark is absent from an intact conversation, not present with the value false.
  EXPECT_FALSE(par_id[a].contains("endommagee"));
  EXPECT_EQ(par_id[b]["titre"], "B <PER_1>");
  EXPECT_EQ(par_id[b]["endommagee"], true);
  EXPECT_EQ(par_id[c]["titre"], "C Jean Dupont");

  // It can still be deleted.
  EXPECT_TRUE(appeler(conversation_supprimer, "conversation_supprimer", {{"id", b}}).has_value());
  EXPECT_EQ(appeler(conversations_lister, "conversations_lister", json::object())->size(), 2u);
}

TEST_F(Conversations, OuvrirDonneMessagesCorrespondanceEtEtat) {
  const auto id = semer("Suivi de <PER_1>", table_);
  const auto c = appeler(conversation_ouvrir, "conversation_ouvrir", {{"id", id}});
  ASSERT_TRUE(c.has_value()) << c.error();
  std::vector<std::string> cles;
  for (const auto& [cle, _] : c->items()) cles.push_back(cle);
  EXPECT_EQ(cles, (std::vector<std::string>{"id", "titre", "messages", "correspondance", "etat"}));
  EXPECT_EQ((*c)["titre"], "Suivi de Jean Dupont");
  // The table is handed over as an array of pairs, clear value first, in its stored order.
  EXPECT_EQ((*c)["correspondance"], json::parse(R"([["Jean Dupont","<PER_1>"],["Nantes","<LOC_1>"]])"));
  // The conversation was made without a state; the key is still there and holds null.
  EXPECT_TRUE((*c)["etat"].is_null());
  const json& m = (*c)["messages"];
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0]["role"], "user");
  EXPECT_EQ(m[0]["texte"], "Que faire pour <PER_1> ?");  // handed over protected
  // Checked before the access below, since reading a missing key of a constant JSON object is
  // undefined, and since a missing key and a null one must not be confused.
  ASSERT_TRUE(m[0].contains("complement"));
  EXPECT_TRUE(m[0]["complement"].is_null());
  EXPECT_EQ(m[1]["complement"], json({{"sources", json::array()}}));
  EXPECT_LT(m[0]["id"].get<std::int64_t>(), m[1]["id"].get<std::int64_t>());
}

TEST_F(Conversations, ErreursDuMagasinTellesQuelles) {
  const auto id = semer("x", Mapping{});
  // Two columns are broken at once. The check below looks only at the start of the error, so it
  // does not depend on which of them is read first.
  sql("UPDATE conversations SET etat = '{cassé' WHERE id = '" + id + "'");
  sql("UPDATE messages SET complement = 'pas du json' WHERE conversation = '" + id + "'");
  const auto c = appeler(conversation_ouvrir, "conversation_ouvrir", {{"id", id}});
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(c.error().starts_with("base locale : ")) << c.error();
  // An empty identifier, one that matches no row, and one that would select every row if it were
  // pasted into the text of the request. Each must count as a plain unknown identifier.
  for (const char* inconnu : {"", "0123", "' OR 1=1 --"}) {
    EXPECT_EQ(appeler(conversation_ouvrir, "conversation_ouvrir", {{"id", inconnu}}).error(),
              "conversation introuvable");
    EXPECT_EQ(appeler(conversation_oublier_fait, "conversation_oublier_fait", {{"id", inconnu}, {"index", 0}}).error(),
              "conversation introuvable");
  }
  // The list still has the conversation, although its state and its complements cannot be parsed.
  EXPECT_EQ(appeler(conversations_lister, "conversations_lister", json::object())->size(), 1u);
}

TEST_F(Conversations, OublierFaitRetireParPositionOuRendLEtatTelQuel) {
  struct Cas {
    const char* nom;
    std::optional<json> etat;
    uint64_t index;
    std::optional<json> attendu;
  };
  const json abc = json::parse(R"({"v":1,"faits":["A","B","C"],"themes":["t"]})");
  // Each expected value is checked twice, as the reply and as the stored state. With three facts
  // the last valid index is 2, so 3 is the first one out of range. UINT64_MAX would become -1 if
  // it were narrowed to a signed number, and must not remove the last fact.
  const Cas cas[] = {
      {"premier", abc, 0, json::parse(R"({"v":1,"faits":["B","C"],"themes":["t"]})")},
      {"dernier", abc, 2, json::parse(R"({"v":1,"faits":["A","B"],"themes":["t"]})")},
      {"index égal à la longueur", abc, 3, abc},
      {"index immense", abc, UINT64_MAX, abc},
      {"sans faits", json::parse(R"({"v":1})"), 0, json::parse(R"({"v":1})")},
      {"faits pas un tableau", json::parse(R"({"faits":"A"})"), 0, json::parse(R"({"faits":"A"})")},
      {"état pas un objet", json::parse(R"(["A","B"])"), 0, json::parse(R"(["A","B"])")},
      {"sans état", std::nullopt, 0, std::nullopt},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const auto id = semer("x", Mapping{}, c.etat);
    const auto r = appeler(conversation_oublier_fait, "conversation_oublier_fait", {{"id", id}, {"index", c.index}});
    ASSERT_TRUE(r.has_value()) << r.error();
    // A conversation without a state answers null, while the store goes on holding no state at
    // all.
    EXPECT_EQ(*r, c.attendu ? *c.attendu : json(nullptr));
    EXPECT_EQ(etat_stocke(id), c.attendu);
  }
}

TEST_F(Conversations, SupprimerDeuxFoisGardeLeJournal) {
  const auto id = semer("x", table_);
  {
    auto b = base();
    ASSERT_TRUE(ecrire_ligne(*b, ligne_journal(vantrel_passerelle::decrire("/ask/stream", "{}"), id, "réponse reçue"))
                    .has_value());
  }
  EXPECT_EQ(*appeler(conversation_supprimer, "conversation_supprimer", {{"id", id}}), json(nullptr));
  EXPECT_EQ(appeler(conversation_supprimer, "conversation_supprimer", {{"id", id}}).error(), "conversation introuvable");
  EXPECT_EQ(appeler(conversation_ouvrir, "conversation_ouvrir", {{"id", id}}).error(), "conversation introuvable");
  const auto journal = appeler(journal_envois, "journal_envois", json::object());
  ASSERT_EQ(journal->size(), 1u);
  // The journal row keeps the identifier of a conversation that no longer exists, so code that
  // reads the journal cannot count on finding the conversation.
  EXPECT_EQ((*journal)[0]["conversation"], id);
}

TEST_F(Conversations, JournalDonneLesDeuxCentsPlusRecents) {
  {
    auto b = base();
    // Rows written this quickly can share one time, so the order checked below has to hold for
    // equal times too.
    for (int i = 0; i < 250; ++i)
      ASSERT_TRUE(ecrire_ligne(*b, ligne_journal(vantrel_passerelle::decrire("/feedback", "{}"), std::nullopt,
                                                 "n" + std::to_string(i)))
                      .has_value());
  }
  const auto journal = appeler(journal_envois, "journal_envois", json::object());
  ASSERT_TRUE(journal.has_value()) << journal.error();
  ASSERT_EQ(journal->size(), 200u);
  EXPECT_EQ((*journal)[0]["statut"], "n249");
  // The rows run from n0 to n249. The 200 newest start at n249 and end at 249 - 199 = 50; n0 to
  // n49 are left out.
  EXPECT_EQ((*journal)[199]["statut"], "n50");
}

TEST_F(Conversations, ArgumentsManquantsRefusesAvantToutAcces) {
  // The index is left out, and the error has to name it.
  const auto r = appeler(conversation_oublier_fait, "conversation_oublier_fait", {{"id", "x"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("index"), std::string::npos) << r.error();
  // No file exists, which shows that the arguments are checked before the store is opened. The
  // test must not call base() earlier, as that would create the file.
  EXPECT_FALSE(fs::exists(fichier_base()));
}

TEST_F(Conversations, ReinitialiserSansBaseNiFichierOuvreUneBaseVide) {
  ASSERT_TRUE(appeler(base_reinitialiser, "base_reinitialiser", json::object()).has_value());
  EXPECT_TRUE(fs::is_regular_file(fichier_base()));
  // One keyring item: the reset has made a key for the new store even though there was none to
  // replace.
  EXPECT_EQ(bus_.nombre_items("fr.ostrevia.vantrel"), 1);
  EXPECT_EQ(*appeler(conversations_lister, "conversations_lister", json::object()), json::array());
}

TEST_F(Conversations, ReinitialiserEffaceToutEtChangeDeCle) {
  semer("x", table_);
  {
    auto b = base();
    ASSERT_TRUE(ecrire_ligne(*b, ligne_journal(vantrel_passerelle::decrire("/feedback", "{}"), std::nullopt, "reçu"))
                    .has_value());
  }
  const auto ancienne = ostrevia_local::stockage::test::octets_du_fichier(fichier_base());
  ASSERT_TRUE(appeler(base_reinitialiser, "base_reinitialiser", json::object()).has_value());
  // The two lists open the store again after the reset, so the bytes compared at the end are those
  // of the new file.
  EXPECT_EQ(*appeler(conversations_lister, "conversations_lister", json::object()), json::array());
  EXPECT_EQ(*appeler(journal_envois, "journal_envois", json::object()), json::array());
  EXPECT_NE(ostrevia_local::stockage::test::octets_du_fichier(fichier_base()), ancienne);
}

TEST_F(Conversations, ReinitialiserGardeLaCleQuandUnFichierResteEtLaBaseSeRouvre) {
  {
    // Made and closed by another state, so that no companion file is left open.
    EtatAssistant autre;
    auto b = autre.base(application_);
    ASSERT_TRUE(b.has_value()) << b.error();
    ASSERT_TRUE((*b)->definir_meta("essai", "1").has_value());
  }
  // A companion that unlink cannot remove: a folder with an entry.
  const fs::path shm = fichier_base().string() + "-shm";
  // Unlinking fails on a folder, and the entry inside makes a plain removal of the folder fail as
  // well.
  fs::create_directories(shm / "bloque");
  const auto r = appeler(base_reinitialiser, "base_reinitialiser", json::object());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("base locale : ")) << r.error();
  EXPECT_NE(r.error().find("vantrel.db-shm"), std::string::npos) << r.error();
  // The key may go only once every file is gone. If it were dropped first, whatever stayed on disk
  // could no longer be decrypted.
  EXPECT_EQ(bus_.nombre_items("fr.ostrevia.vantrel"), 1);

  // The key was kept: once the folder is gone, the store opens again under it (the main file was
  // deleted, so it is a new empty store).
  fs::remove_all(shm);
  const auto liste = appeler(conversations_lister, "conversations_lister", json::object());
  ASSERT_TRUE(liste.has_value()) << liste.error();
  EXPECT_EQ(*liste, json::array());
}

}  // namespace
}  // namespace vantrel_assistant::test
