// The store's operations on real encrypted files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ostrevia_local/stockage/base.hpp"
#include "ostrevia_local/stockage/correspondance.hpp"
#include "stockage/base_support.hpp"

namespace ostrevia_local::stockage {
namespace {

using merovan_core::store::Mapping;
using nlohmann::ordered_json;
using test::lignes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Milliseconds since the Unix epoch, the unit of the store's time columns, so a test can bracket a
// stored time between two calls.
std::int64_t maintenant() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Operations : public ::testing::Test {
 protected:
  void SetUp() override {
    auto b = Base::ouvrir((dossier_.chemin() / "vantrel.db").string(), test::cle_fixe());
    ASSERT_TRUE(b.has_value()) << b.error().message();
    base_.emplace(std::move(*b));
  }
  // The store's own connection, not a second one: raw SQL sees the decrypted data, shares the
  // transaction state and can plant TEMP triggers that the store's statements will hit.
  sqlite3* brut() { return AccesBase::connexion(*base_); }
  Base& base() { return *base_; }

  // ASSERT cannot be used in a function that returns a value, so a failed creation is recorded
  // with EXPECT and the test goes on with an empty id.
  std::string creer(std::string_view titre = "Suivi de <PER_1>") {
    auto id = base().creer_conversation(titre);
    EXPECT_TRUE(id.has_value()) << id.error().message();
    return id.value_or("");
  }
  // A snapshot of the five tables as text, each sorted by its key, so that two snapshots are equal
  // exactly when the rows read the same. Tests take one before an operation that must change
  // nothing.
  std::vector<std::string> etat_des_tables() {
    std::vector<std::string> t;
    for (const char* sql : {"SELECT * FROM coffres ORDER BY id", "SELECT * FROM conversations ORDER BY id",
                            "SELECT * FROM messages ORDER BY id", "SELECT * FROM journal_envois ORDER BY id",
                            "SELECT * FROM meta ORDER BY cle"}) {
      for (auto& l : lignes(brut(), sql)) t.push_back(l);
    }
    return t;
  }

  // Members are destroyed in reverse order, so the folder must come before the database: the
  // connection is then closed before its files are removed.
  test::DossierTemporaire dossier_;
  std::optional<Base> base_;
};

Mapping table_jean() {
  Mapping m;
  m.forward = {{"Jean Dupont", "<PER_1>"}, {"Lyon", "<LOC_1>"}};
  m.counters = {{"PER", 1}, {"LOC", 1}};
  return m;
}

// Gives the two messages different extra data, so a swap between question and answer would show.
Echange echange(std::string q, std::string r) {
  return {std::move(q), std::move(r), ordered_json{{"pieces", ordered_json::array({"document-1.docx"})}},
          ordered_json{{"sources", ordered_json::array()}, {"themes", ordered_json::array({"aide"})}, {"stats", 3}}};
}

TEST_F(Operations, ConversationCreee) {
  const std::int64_t avant = maintenant();
  const std::string id = creer();
  EXPECT_EQ(id.size(), 32U);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto c = base().conversation(id);
  ASSERT_TRUE(c.has_value()) << c.error().message();
  EXPECT_EQ(c->id, id);
  EXPECT_EQ(c->titre, "Suivi de <PER_1>");
  EXPECT_TRUE(c->correspondance.forward.empty());
  EXPECT_TRUE(c->correspondance.counters.empty());
  EXPECT_THAT(c->messages, IsEmpty());
  EXPECT_FALSE(c->etat.has_value());
  const auto conv = lignes(brut(), "SELECT cree_le, modifie_le, coffre != id FROM conversations");
  const auto coffre = lignes(brut(), "SELECT cree_le, modifie_le, genre, correspondance FROM coffres");
  ASSERT_EQ(conv.size(), 1U);
  ASSERT_EQ(coffre.size(), 1U);
  // Takes the creation time from the first column, then expects the same text in the four time
  // columns. This shows that one clock reading serves both the conversation and its vault. The
  // final 1 says that the vault has an id of its own.
  const std::string t = conv[0].substr(0, conv[0].find('|'));
  EXPECT_EQ(conv[0], t + "|" + t + "|1");
  EXPECT_EQ(coffre[0], t + "|" + t + R"(|conversation|{"forward":[],"counters":[]})");
  EXPECT_GE(std::stoll(t), avant);
  EXPECT_LE(std::stoll(t), maintenant());
}

TEST_F(Operations, ToursEtEtat) {
  const std::string id = creer();
  ASSERT_TRUE(base().definir_etat(id, ordered_json{{"fil", 1}}).has_value());
  // Without a state the stored one stays.
  ASSERT_TRUE(base().enregistrer_tour(id, echange("Q1 <PER_1>", "R1"), std::nullopt, table_jean()).has_value());
  auto c = base().conversation(id);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->etat, (ordered_json{{"fil", 1}}));
  EXPECT_EQ(c->correspondance.forward, table_jean().forward);
  EXPECT_EQ(c->correspondance.counters, table_jean().counters);

  // With a state it is replaced; the turn's time is on both messages, the conversation and the vault.
  Mapping plus = table_jean();
  plus.forward.emplace_back("Marie", "<PER_2>");
  // The state puts "z" before "a" to show that member order survives storage; a sorted JSON type
  // would give them back as "a", "z". The turn passes no extra data, which must read back as
  // absent.
  ASSERT_TRUE(base().enregistrer_tour(id, {"Q2", "R2", std::nullopt, std::nullopt},
                                      ordered_json{{"z", 1}, {"a", {1, "deux"}}}, plus)
                  .has_value());
  c = base().conversation(id);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->etat->dump(), R"({"z":1,"a":[1,"deux"]})");
  EXPECT_EQ(c->correspondance.forward, plus.forward);
  ASSERT_EQ(c->messages.size(), 4U);
  std::vector<std::string> roles;
  for (const auto& m : c->messages) roles.push_back(m.role + ":" + m.texte);
  EXPECT_THAT(roles, ElementsAre("user:Q1 <PER_1>", "assistant:R1", "user:Q2", "assistant:R2"));
  EXPECT_LT(c->messages[0].id, c->messages[1].id);
  EXPECT_EQ(c->messages[0].complement->dump(), R"({"pieces":["document-1.docx"]})");
  EXPECT_EQ(c->messages[1].complement->dump(), R"({"sources":[],"themes":["aide"],"stats":3})");
  EXPECT_FALSE(c->messages[2].complement.has_value());
  // The answer's time is the reference, and the question, the conversation and the vault must
  // carry the same one.
  const std::int64_t t = c->messages[3].horodatage;
  EXPECT_EQ(c->messages[2].horodatage, t);
  EXPECT_THAT(lignes(brut(), "SELECT modifie_le FROM conversations"), ElementsAre(std::to_string(t)));
  EXPECT_THAT(lignes(brut(), "SELECT modifie_le FROM coffres"), ElementsAre(std::to_string(t)));
  EXPECT_EQ(lignes(brut(), "SELECT etat FROM conversations")[0], R"({"z":1,"a":[1,"deux"]})");

  // definir_etat to none clears the column and leaves modifie_le alone.
  ASSERT_TRUE(base().definir_etat(id, std::nullopt).has_value());
  EXPECT_THAT(lignes(brut(), "SELECT etat, modifie_le FROM conversations"), ElementsAre("NULL|" + std::to_string(t)));
  c = base().conversation(id);
  ASSERT_TRUE(c.has_value());
  EXPECT_FALSE(c->etat.has_value());
}

// Unreadable extra data costs just that field: the conversation still opens and the other message
// keeps its own. Damage to the state or the mapping is treated as an error instead, as
// JsonEndommageSeulementPourCetteConversation shows.
TEST_F(Operations, ComplementIllisibleDevientAbsent) {
  const std::string id = creer();
  ASSERT_TRUE(base().enregistrer_tour(id, echange("Q", "R"), std::nullopt, {}).has_value());
  test::executer(brut(), "UPDATE messages SET complement = '{' WHERE role = 'user'");
  auto c = base().conversation(id);
  ASSERT_TRUE(c.has_value()) << c.error().message();
  EXPECT_FALSE(c->messages[0].complement.has_value());
  EXPECT_TRUE(c->messages[1].complement.has_value());
}

TEST_F(Operations, IdentifiantsInconnusOuHostiles) {
  const std::string garde = creer();
  ASSERT_TRUE(base().enregistrer_tour(garde, echange("Q", "R"), ordered_json{{"e", 1}}, table_jean()).has_value());
  const auto avant = etat_des_tables();
  // The ids hold quotes and SQL, a trailing % that a LIKE would match against the existing
  // conversation, 10000 characters, and a lone NUL byte that a C string would cut to nothing. Each
  // must be taken as plain data that matches no row.
  for (const std::string& id : {std::string(), std::string(10000, 'a'), std::string("' OR '1'='1"),
                                std::string("x'); DROP TABLE messages; --"), garde + "%", std::string("\0", 1)}) {
    SCOPED_TRACE(id.substr(0, 40));
    auto c = base().conversation(id);
    ASSERT_FALSE(c.has_value());
    EXPECT_TRUE(c.error().est<ErreurStockage::ConversationIntrouvable>());
    EXPECT_EQ(c.error().message(), "conversation introuvable");
    EXPECT_TRUE(base().definir_etat(id, ordered_json(1)).error().est<ErreurStockage::ConversationIntrouvable>());
    EXPECT_TRUE(base().supprimer_conversation(id).error().est<ErreurStockage::ConversationIntrouvable>());
    // Unlike the other calls, a turn on an unknown id is stopped by the foreign key, so the error
    // is of the Sqlite kind and not ConversationIntrouvable. The snapshot at the end confirms that
    // it left no message behind.
    auto tour = base().enregistrer_tour(id, echange("Q", "R"), ordered_json(2), table_jean());
    ASSERT_FALSE(tour.has_value());
    EXPECT_TRUE(tour.error().est<ErreurStockage::Sqlite>());
    EXPECT_THAT(tour.error().message(), HasSubstr("FOREIGN KEY"));
    // For meta, an unknown key is no error: reading gives an empty value and deleting succeeds.
    EXPECT_EQ(base().meta(id).value(), std::nullopt);
    EXPECT_TRUE(base().supprimer_meta(id).has_value());
  }
  EXPECT_EQ(etat_des_tables(), avant);
}

// Deleting a conversation takes its vault and its two messages with it and leaves the other
// conversation whole. The journal row stays and still names the deleted id, so that column must
// not become a foreign key that cascades.
TEST_F(Operations, SuppressionEnCascadeLeJournalReste) {
  const std::string id = creer();
  const std::string autre = creer("Autre");
  ASSERT_TRUE(base().enregistrer_tour(id, echange("Q", "R"), std::nullopt, table_jean()).has_value());
  ASSERT_TRUE(base().enregistrer_tour(autre, echange("Q", "R"), std::nullopt, table_jean()).has_value());
  ASSERT_TRUE(base().journaliser({1, "/question", id, 10, std::string(64, 'a'), "200"}).has_value());
  ASSERT_TRUE(base().supprimer_conversation(id).has_value());
  EXPECT_TRUE(base().conversation(id).error().est<ErreurStockage::ConversationIntrouvable>());
  EXPECT_THAT(lignes(brut(), "SELECT count(*) FROM coffres"), ElementsAre("1"));
  EXPECT_THAT(lignes(brut(), "SELECT count(*) FROM messages WHERE conversation = '" + id + "'"), ElementsAre("0"));
  EXPECT_THAT(lignes(brut(), "SELECT count(*) FROM messages"), ElementsAre("2"));
  EXPECT_THAT(lignes(brut(), "SELECT conversation FROM journal_envois"), ElementsAre(id));
  auto seconde = base().supprimer_conversation(id);
  ASSERT_FALSE(seconde.has_value());
  EXPECT_TRUE(seconde.error().est<ErreurStockage::ConversationIntrouvable>());
  EXPECT_NE(sqlite3_get_autocommit(brut()), 0);  // rolled back, no transaction left open
}

TEST_F(Operations, ListeParModificationDecroissante) {
  auto vide = base().conversations();
  ASSERT_TRUE(vide.has_value());
  EXPECT_THAT(*vide, IsEmpty());
  const std::string a = creer("A");
  const std::string b = creer("B");
  const std::string c = creer("C");
  // The times are set by hand, because three creations in a row can fall within the same
  // millisecond and leave the order undecided.
  test::executer(brut(), "UPDATE conversations SET modifie_le = 100 WHERE id = '" + a + "'");
  test::executer(brut(), "UPDATE conversations SET modifie_le = 300 WHERE id = '" + b + "'");
  test::executer(brut(), "UPDATE conversations SET modifie_le = 200, cree_le = 50 WHERE id = '" + c + "'");
  ASSERT_TRUE(base().enregistrer_tour(c, echange("Q", "R"), std::nullopt, {}).has_value());
  // The turn has just moved this time to the present, so it is set back to 200. The expected order
  // is then 300, 200, 100, and the summary of C counts the two messages of its turn.
  test::executer(brut(), "UPDATE conversations SET modifie_le = 200 WHERE id = '" + c + "'");
  auto liste = base().conversations();
  ASSERT_TRUE(liste.has_value());
  ASSERT_EQ(liste->size(), 3U);
  EXPECT_EQ((*liste)[0], (ResumeConversation{b, "B", (*liste)[0].cree_le, 300, 0}));
  EXPECT_EQ((*liste)[1], (ResumeConversation{c, "C", 50, 200, 2}));
  EXPECT_EQ((*liste)[2].id, a);
}

TEST_F(Operations, JournalLesPlusRecentsDAbord) {
  for (int i = 1; i <= 250; ++i) {
    const std::optional<std::string> conv = i % 2 ? std::optional<std::string>("c" + std::to_string(i)) : std::nullopt;
    ASSERT_TRUE(base().journaliser({i, "/r", conv, i * 10, std::string(64, 'f'), "ok"}).has_value());
  }
  // Of 250 entries the latest 200 are kept, from 250 down to 250 - 200 + 1 = 51. Even entries have
  // no conversation, hence the null on the first and "c249" on the second.
  auto j = base().journal(200);
  ASSERT_TRUE(j.has_value());
  ASSERT_EQ(j->size(), 200U);
  EXPECT_EQ(j->front(), (Envoi{250, "/r", std::nullopt, 2500, std::string(64, 'f'), "ok"}));
  EXPECT_EQ((*j)[1].conversation, "c249");
  EXPECT_EQ(j->back().horodatage, 51);
}

TEST_F(Operations, JournalAllerRetourEtJson) {
  const std::vector<Envoi> lignes_ecrites = {
      {1, "/v1/question", "abc", 12, std::string(64, '0'), "200"},
      {2, "/v1/retour", std::nullopt, 0, std::string(64, '1'), "erreur : réseau"},
      {3, "/v1/source", "", 5, std::string(64, '2'), ""},
      {-4, "/x", "d", -1, std::string(64, '3'), "ok"},
      {5, "/🙂", std::nullopt, 1LL << 40, std::string(64, '4'), "é"},
      {6, "/y", "z", 7, std::string(64, '5'), "fin"}};
  for (const auto& e : lignes_ecrites) ASSERT_TRUE(base().journaliser(e).has_value());
  auto j = base().journal(200);
  ASSERT_TRUE(j.has_value());
  // The order is that of insertion, latest first, and not that of the timestamps: the entry dated
  // -4 stays between 5 and 3. An empty conversation and an absent one must also remain distinct.
  std::vector<Envoi> attendu(lignes_ecrites.rbegin(), lignes_ecrites.rend());
  EXPECT_EQ(*j, attendu);
  // Index 4 of the six reversed entries is the second one written. Its absent conversation appears
  // as an explicit null instead of being left out.
  EXPECT_EQ(ordered_json((*j)[4]).dump(),
            R"({"horodatage":2,"route":"/v1/retour","conversation":null,"octets":0,"empreinte":")" +
                std::string(64, '1') + R"(","statut":"erreur : réseau"})");
  MessageStocke m{7, "user", "t", std::nullopt, 9};
  EXPECT_EQ(ordered_json(m).dump(), R"({"id":7,"role":"user","texte":"t","complement":null,"horodatage":9})");
}

TEST_F(Operations, Meta) {
  EXPECT_EQ(base().meta("maj_verification").value(), std::nullopt);
  ASSERT_TRUE(base().definir_meta("maj_verification", "oui").has_value());
  // A second write to the same key replaces the value. The deletion that follows must leave the
  // schema version, kept in the same table, untouched.
  ASSERT_TRUE(base().definir_meta("maj_verification", "non").has_value());
  EXPECT_EQ(base().meta("maj_verification").value(), "non");
  ASSERT_TRUE(base().supprimer_meta("maj_verification").has_value());
  EXPECT_EQ(base().meta("maj_verification").value(), std::nullopt);
  EXPECT_EQ(base().meta("version_schema").value(), "1");
}

TEST_F(Operations, TourToutOuRien) {
  const std::string id = creer();
  ASSERT_TRUE(base().enregistrer_tour(id, echange("Q", "R"), ordered_json{{"e", 1}}, table_jean()).has_value());
  const auto avant = etat_des_tables();
  // The trigger makes the vault update fail in the middle of a turn, so the messages and the new
  // state must be rolled back with it. Being TEMP, it belongs to this connection and does not
  // enter the database file.
  test::executer(brut(),
                 "CREATE TEMP TRIGGER refus BEFORE UPDATE ON coffres BEGIN SELECT RAISE(ABORT, 'refus du test'); END");
  Mapping plus = table_jean();
  plus.forward.emplace_back("Marie", "<PER_2>");
  auto tour = base().enregistrer_tour(id, echange("Q2", "R2"), ordered_json{{"e", 2}}, plus);
  ASSERT_FALSE(tour.has_value());
  EXPECT_TRUE(tour.error().est<ErreurStockage::Sqlite>());
  EXPECT_THAT(tour.error().message(), HasSubstr("refus du test"));
  EXPECT_EQ(etat_des_tables(), avant);
  // A non-zero value means that no transaction is open; one left behind would disturb the next
  // operation on this connection.
  EXPECT_NE(sqlite3_get_autocommit(brut()), 0);
}

// A large mapping must come back whole and in order, with no cap on the number of pairs or the
// length of the JSON.
TEST_F(Operations, CentMillePairesStockeesEnEntier) {
  const std::string id = creer();
  Mapping grande;
  for (int i = 0; i < 100000; ++i) grande.forward.emplace_back("Valeur " + std::to_string(i), "<PER_" + std::to_string(i + 1) + ">");
  grande.counters = {{"PER", 100000}};
  ASSERT_TRUE(base().enregistrer_tour(id, echange("Q", "R"), std::nullopt, grande).has_value());
  auto c = base().conversation(id);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->correspondance.forward, grande.forward);
  EXPECT_EQ(c->correspondance.counters, grande.counters);
}

TEST_F(Operations, JsonEndommageSeulementPourCetteConversation) {
  const std::string saine = creer("saine");
  const std::string etat_casse = creer("etat");
  const std::string coffre_casse = creer("coffre");
  // Two kinds of damage: here a text cut inside a string, which does not parse, and below a valid
  // JSON whose pair has one element instead of two. Both hold a name that the error message must
  // not repeat.
  test::executer(brut(), "UPDATE conversations SET etat = '{\"Marie Curie' WHERE id = '" + etat_casse + "'");
  test::executer(brut(),
                 "UPDATE coffres SET correspondance = '{\"forward\":[[\"Marie Curie\"]],\"counters\":[]}' WHERE id = "
                 "(SELECT coffre FROM conversations WHERE id = '" + coffre_casse + "')");
  const auto avant = etat_des_tables();
  for (const std::string& id : {etat_casse, coffre_casse}) {
    auto c = base().conversation(id);
    ASSERT_FALSE(c.has_value());
    EXPECT_TRUE(c.error().est<ErreurStockage::Json>());
    EXPECT_THAT(c.error().message(), StartsWith("base locale : "));
    EXPECT_THAT(c.error().message(), Not(HasSubstr("Curie")));
  }
  EXPECT_TRUE(base().conversation(saine).has_value());
  // The list still shows the three conversations, since a summary needs neither the state nor the
  // mapping. The snapshot then shows that reading did not repair or erase the damaged rows.
  EXPECT_EQ(base().conversations().value().size(), 3U);
  EXPECT_EQ(etat_des_tables(), avant);
}

// SQLite can hold a value of another type than the column suggests, so the store checks the type
// it reads and reports an error instead of converting. Each step first mends the column broken by
// the previous one, so that one wrong value at a time explains the failure.
TEST_F(Operations, ColonneDuMauvaisTypeEstUneErreurDeBase) {
  const std::string id = creer("titre secret");
  ASSERT_TRUE(base().enregistrer_tour(id, echange("Q", "R"), std::nullopt, {}).has_value());
  test::executer(brut(), "UPDATE conversations SET titre = CAST('titre secret' AS BLOB)");
  for (auto r : {base().conversation(id).error(), base().conversations().error()}) {
    EXPECT_TRUE(r.est<ErreurStockage::Sqlite>());
    EXPECT_THAT(r.message(), Not(HasSubstr("secret")));
  }
  test::executer(brut(), "UPDATE conversations SET titre = 't', modifie_le = 'hier'");
  EXPECT_TRUE(base().conversations().error().est<ErreurStockage::Sqlite>());
  test::executer(brut(), "UPDATE conversations SET modifie_le = 1; UPDATE messages SET horodatage = 1.5");
  EXPECT_TRUE(base().conversation(id).error().est<ErreurStockage::Sqlite>());
  // The blob holds the bytes of "{}", which would parse as JSON: it is refused for its type.
  // Malformed text in the same column would merely read as absent.
  test::executer(brut(), "UPDATE messages SET horodatage = 1; UPDATE messages SET complement = x'7b7d'");
  EXPECT_TRUE(base().conversation(id).error().est<ErreurStockage::Sqlite>());
  test::executer(brut(), "UPDATE messages SET complement = NULL; INSERT INTO meta VALUES ('n', x'00')");
  EXPECT_TRUE(base().meta("n").error().est<ErreurStockage::Sqlite>());
  test::executer(brut(), "INSERT INTO journal_envois VALUES (NULL, 1, 'r', 3, 'beaucoup', 'e', 's')");
  EXPECT_TRUE(base().journal(10).error().est<ErreurStockage::Sqlite>());
}

TEST_F(Operations, ContenusDelicatsOctetPourOctet) {
  // The explicit length keeps the byte after the NUL. Text bound or read as a C string would stop
  // at "a".
  const std::string nul("a\0b", 3);
  const std::string emoji = "Réunion 🙂 <PER_1> 東京";
  const std::string grand(1 << 20, 'x');
  const std::string id = creer(nul + emoji);
  // Picks values that a careless round trip changes: 18446744073709551615 is the largest unsigned
  // 64-bit integer and would turn negative if read as signed, 1.5 must stay a fraction, the string
  // contains a NUL, and "z" must stay before "a".
  const ordered_json complement = ordered_json::parse(
      R"({"n":null,"b":true,"i":-3,"u":18446744073709551615,"f":1.5,"s":"é\u0000","a":[[],{}],"o":{"z":1,"a":2}})");
  // The question is 1 MiB of text plus three bytes with a NUL among them, and the answer's extra
  // data is a bare JSON string, showing that it need not be an object.
  ASSERT_TRUE(base().enregistrer_tour(id, {grand + nul, emoji, complement, ordered_json("texte")}, complement, {})
                  .has_value());
  auto c = base().conversation(id);
  ASSERT_TRUE(c.has_value()) << c.error().message();
  EXPECT_EQ(c->titre, nul + emoji);
  EXPECT_EQ(c->messages[0].texte, grand + nul);
  EXPECT_EQ(c->messages[1].texte, emoji);
  EXPECT_EQ(c->messages[0].complement->dump(), complement.dump());
  EXPECT_EQ(c->messages[1].complement, ordered_json("texte"));
  EXPECT_EQ(c->etat->dump(), complement.dump());
  auto liste = base().conversations();
  ASSERT_TRUE(liste.has_value());
  EXPECT_EQ((*liste)[0].titre, nul + emoji);
}

}  // namespace
}  // namespace ostrevia_local::stockage
