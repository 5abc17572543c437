// The synchronous store commands through the test driver, on a real encrypted file whose key is in a
// real gnome-keyring on the test's private bus. The test seeds and reads back the same store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "assistant/etats.hpp"
#include "ostrevia_local/stockage/cle.hpp"
#include "pilote.hpp"
#include "shell/application.hpp"
#include "stockage/base_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace st = ostrevia_local::stockage;
using Json = nlohmann::ordered_json;
using merovan_core::store::Mapping;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Names both the folder under "donnees" that holds vantrel.db and the service of the keyring
// entry, so the tests below look for the file and count the items in the places the driver uses.
constexpr const char* kService = "fr.ostrevia.vantrel";
// The exact "erreur" text of a command that needs the store when the key does not fit the file.
// base_etat reports the same state as the value "cle_invalide" instead.
const std::string kCleIllisible =
    "la base locale ne peut pas être ouverte avec la clé de ce poste : ses données sont illisibles";

class Commandes : public ::testing::Test {
 protected:
  // Runs once the locals of the test body, drivers and Magasin included, have been destroyed, so
  // nothing from the test still holds the store when the bus is reset.
  void TearDown() override { bus_.reinitialiser(); }

  // The store the driver opens, opened from the test process (same folders, same keyring).
  struct Magasin {
    vantrel_shell::ApplicationEnregistreuse application;
    vantrel_assistant::EtatAssistant etat;
    // ADD_FAILURE records the error without leaving the function; value() then throws, so a test
    // never goes on without a store.
    vantrel_assistant::AccesBase base() {
      auto b = etat.base(application);
      if (!b) ADD_FAILURE() << b.error();
      return std::move(b.value());
    }
    // The access returned by base() is a temporary that lives until the end of the full
    // expression, so the connection stays valid while the statement runs.
    void sql(const std::string& requete) { st::test::executer(st::AccesBase::connexion(*base()), requete); }
    std::vector<std::string> lignes(const std::string& requete) {
      return st::test::lignes(st::AccesBase::connexion(*base()), requete);
    }
  };

  // A conversation titled `titre` with `tours` stored turns under `table`, and `etat` when given.
  static std::string semer(Magasin& m, const std::string& titre, const Mapping& table, int tours = 1,
                           std::optional<Json> etat = std::nullopt) {
    // One access serves the creation and all the turns. Each turn stores two messages, the
    // question and the answer, so `tours` = 2 shows as 4 messages in the list.
    auto b = m.base();
    auto id = b->creer_conversation(titre);
    // EXPECT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(id.has_value());
    for (int t = 0; t < tours; ++t) {
      const st::Echange e{"Que faire pour <PER_1> ?", "Voici.", std::nullopt, std::nullopt};
      EXPECT_TRUE(b->enregistrer_tour(*id, e, etat, table).has_value());
    }
    // Distinct modification times, so that the list's order is known.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return *id;
  }

  vantrel_test::BusPrive& bus_ = vantrel_test::bus_avec_trousseau();
  // First the pairs of clear value and placeholder, then the count for each label. There is no
  // <PER_2>, which the list test relies on to see an unknown placeholder left as it is.
  const Mapping table_{{{"Jean Dupont", "<PER_1>"}, {"Nantes", "<LOC_1>"}}, {{"PER", 1}, {"LOC", 1}}};
};

TEST_F(Commandes, BaseEtatSurUnPosteNeufPuisAvecUneAutreCle) {
  {
    // The block ends this driver before the key is replaced; the second driver must open the
    // existing file afresh with the new key.
    vantrel_test::Pilote pilote(bus_);
    pilote.appel(1, "base_etat", Json::object());
    pilote.appel(2, "conversations_lister", Json::object());
    auto r = pilote.fin();
    EXPECT_EQ(r[1]["ok"], "ok");
    EXPECT_EQ(r[2]["ok"], Json::array());
  }
  ASSERT_TRUE(fs::is_regular_file(bus_.racine() / "donnees" / kService / "vantrel.db"));
  // Two commands needed the key, yet only one item exists: the second did not add another.
  EXPECT_EQ(bus_.nombre_items(kService), 1);

  // The keyring now holds a valid key that is not the database's.
  ASSERT_TRUE(st::oublier_cle_systeme(kService).has_value());
  // With the old entry just removed, this call has to put a new key in place, one the existing
  // file was not encrypted with.
  ASSERT_TRUE(st::cle_systeme(kService, false).has_value());
  vantrel_test::Pilote pilote(bus_);
  pilote.appel(1, "base_etat", Json::object());
  pilote.appel(2, "maj_preference", Json::object());
  pilote.appel(3, "maj_definir_preference", {{"active", false}});
  pilote.appel(4, "conversations_lister", Json::object());
  pilote.appel(5, "conversation_supprimer", {{"id", "x"}});
  pilote.appel(6, "base_etat", Json::object());
  auto r = pilote.fin();
  EXPECT_EQ(r[1].dump(), R"({"id":1,"ok":"cle_invalide"})");
  // Reading the preference gives true even though the store cannot be opened, while writing it
  // (command 3) fails with the store's error.
  EXPECT_EQ(r[2]["ok"], true);
  for (uint64_t i : {3, 4, 5}) EXPECT_EQ(r[i]["erreur"], kCleIllisible) << r[i];
  EXPECT_EQ(r[6]["ok"], "cle_invalide");  // the slot stayed empty: each command tries again
}

TEST_F(Commandes, BaseEtatCollectionVerrouilleeDonneLeTexteDuTrousseau) {
  {
    Magasin m;
    // Creates the file and its key before the collection is locked, so the driver meets a key that
    // exists but cannot be read.
    semer(m, "x", table_);
  }
  bus_.verrouiller_collection();
  vantrel_test::Pilote pilote(bus_);
  pilote.appel(1, "base_etat", Json::object());
  pilote.appel(2, "maj_preference", Json::object());
  pilote.appel(3, "conversations_lister", Json::object());
  auto r = pilote.fin();
  ASSERT_TRUE(r[1]["ok"].is_string()) << r[1];
  EXPECT_THAT(r[1]["ok"].get<std::string>(), StartsWith("trousseau du système : "));
  EXPECT_EQ(r[2]["ok"], true);
  // The same text comes back in two forms: as the value of base_etat, and as the failure of a
  // command that needs the store.
  EXPECT_EQ(r[3]["erreur"], r[1]["ok"]);
  EXPECT_EQ(bus_.nombre_items(kService), 1);  // never taken for an absent key
}

TEST_F(Commandes, PreferenceEcriteEtRelue) {
  vantrel_test::Pilote pilote(bus_);
  pilote.appel(1, "maj_preference", Json::object());
  pilote.appel(2, "maj_definir_preference", {{"active", false}});
  pilote.appel(3, "maj_preference", Json::object());
  pilote.appel(4, "maj_definir_preference", {{"active", true}});
  pilote.appel(5, "maj_preference", Json::object());
  pilote.appel(6, "maj_definir_preference", {{"active", false}});
  auto r = pilote.fin();
  EXPECT_EQ(r[1]["ok"], true);  // absent
  // The contains check matters: on a non-const Json, [] inserts a null for a missing key, so
  // is_null alone would also accept an error reply.
  EXPECT_TRUE(r[2].contains("ok") && r[2]["ok"].is_null()) << r[2];
  EXPECT_EQ(r[3]["ok"], false);
  EXPECT_EQ(r[5]["ok"], true);
  Magasin m;
  // The boolean is stored as text, and the last of the three writes is the one that remains.
  EXPECT_EQ(m.base()->meta("maj_verification").value(), std::optional<std::string>("non"));
}

TEST_F(Commandes, ListeAvecUnCoffreEndommageEtSuppression) {
  std::string a, b, c;
  {
    Magasin m;
    a = semer(m, "Suivi de <PER_1>, <PER_1> à <LOC_1>", table_);
    b = semer(m, "Dossier de <PER_1>", table_);
    // <PER_2> is not in the table, so the title is listed with the placeholder still in it.
    c = semer(m, "Courrier de <PER_2>", table_, 2);
    // Cuts the JSON of this one conversation's table short, so its title cannot be restored while
    // the other two still can.
    m.sql("UPDATE coffres SET correspondance = '{\"forward\": [[\"Jean Dupont\"' WHERE id = "
          "(SELECT coffre FROM conversations WHERE id = '" + b + "')");
  }
  vantrel_test::Pilote pilote(bus_);
  pilote.appel(1, "conversations_lister", Json::object());
  pilote.appel(2, "conversation_supprimer", {{"id", b}});
  pilote.appel(3, "conversations_lister", Json::object());
  auto r = pilote.fin();
  const Json& liste = r[1]["ok"];
  ASSERT_EQ(liste.size(), 3u) << r[1];
  // Newest first; the damaged one keeps its stored, protected title.
  for (auto& e : liste) EXPECT_TRUE(e["modifie_le"].is_number_integer()) << e;
  // The times change from run to run, so they are removed from a copy. Comparing dumps also fixes
  // the order of the keys and shows that only the damaged entry carries "endommagee".
  Json sans_temps = liste;
  for (auto& e : sans_temps) e.erase("modifie_le");
  EXPECT_EQ(sans_temps.dump(), Json::array({{{"id", c}, {"titre", "Courrier de <PER_2>"}, {"messages", 4}},
                                             {{"id", b}, {"titre", "Dossier de <PER_1>"}, {"messages", 2}, {"endommagee", true}},
                                             {{"id", a}, {"titre", "Suivi de Jean Dupont, Jean Dupont à Nantes"}, {"messages", 2}}})
                                   .dump());
  // The strict order depends on the pause at the end of semer.
  EXPECT_GT(liste[0]["modifie_le"].get<int64_t>(), liste[1]["modifie_le"].get<int64_t>());
  EXPECT_GT(liste[1]["modifie_le"].get<int64_t>(), liste[2]["modifie_le"].get<int64_t>());

  // One line for the damaged conversation, with its identifier and the store's text, no title.
  const std::string erreurs = pilote.p.erreurs();
  EXPECT_THAT(erreurs, HasSubstr("conversation " + b + " illisible : base locale : "));
  EXPECT_EQ(erreurs.find("Dossier"), std::string::npos) << erreurs;
  // The truncated table itself contains "Jean Dupont", so a parser message quoting its input would
  // be caught here.
  EXPECT_EQ(erreurs.find("Jean"), std::string::npos) << erreurs;

  EXPECT_TRUE(r[2]["ok"].is_null()) << r[2];
  ASSERT_EQ(r[3]["ok"].size(), 2u) << r[3];
  EXPECT_EQ(r[3]["ok"][0]["id"], c);
  EXPECT_EQ(r[3]["ok"][1]["id"], a);
}

TEST_F(Commandes, IdentifiantsQuelconquesNeTouchentRien) {
  std::string id;
  {
    Magasin m;
    id = semer(m, "x", table_, 1, Json{{"faits", {"A"}}});
  }
  // Near misses as well as SQL fragments: the real identifier without its first character, the
  // same with a trailing space, and a LIKE wildcard. Only an exact match may find a conversation.
  const std::vector<std::string> inconnus = {"", std::string(100000, 'a'), "' OR 1=1 --",
                                             "x'; DELETE FROM conversations; --", id.substr(1), id + " ", "%"};
  vantrel_test::Pilote pilote(bus_);
  uint64_t n = 0;
  for (const auto& inconnu : inconnus) {
    // Seven identifiers with two commands each give replies 1 to 14, deletions on the odd numbers.
    pilote.appel(++n, "conversation_supprimer", {{"id", inconnu}});
    pilote.appel(++n, "conversation_oublier_fait", {{"id", inconnu}, {"index", 0}});
  }
  auto r = pilote.fin();
  for (uint64_t i = 1; i <= n; ++i) EXPECT_EQ(r[i]["erreur"], "conversation introuvable") << i;
  Magasin m;
  auto c = m.base()->conversation(id);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->messages.size(), 2u);
  // Index 0 would have removed "A" had one of the identifiers matched.
  EXPECT_EQ(c->etat, Json({{"faits", {"A"}}}));
}

TEST_F(Commandes, OublierFaitEcritLEtatDansTousLesCas) {
  std::string trois, index_trop_grand, pas_objet, sans_etat;
  {
    Magasin m;
    trois = semer(m, "a", table_, 1, Json::parse(R"({"v":1,"faits":["A","B","C"]})"));
    index_trop_grand = semer(m, "b", table_);
    pas_objet = semer(m, "c", table_);
    sans_etat = semer(m, "d", table_);
    // Stored with blanks: written back, they come out compact.
    m.sql("UPDATE conversations SET etat = '{ \"faits\" : [ \"A\", \"B\", \"C\" ] }' WHERE id = '" +
          index_trop_grand + "'");
    m.sql("UPDATE conversations SET etat = '[ \"A\" ]' WHERE id = '" + pas_objet + "'");
  }
  vantrel_test::Pilote pilote(bus_);
  pilote.appel(1, "conversation_oublier_fait", {{"id", trois}, {"index", 0}});
  // The list has three facts, at 0 to 2, so 3 is the first index out of range: nothing is removed,
  // but the state is still written back.
  pilote.appel(2, "conversation_oublier_fait", {{"id", index_trop_grand}, {"index", 3}});
  pilote.appel(3, "conversation_oublier_fait", {{"id", pas_objet}, {"index", 0}});
  pilote.appel(4, "conversation_oublier_fait", {{"id", sans_etat}, {"index", 0}});
  auto r = pilote.fin();
  EXPECT_EQ(r[1]["ok"].dump(), R"({"v":1,"faits":["B","C"]})");
  EXPECT_EQ(r[2]["ok"].dump(), R"({"faits":["A","B","C"]})");
  EXPECT_EQ(r[3]["ok"].dump(), R"(["A"])");
  EXPECT_TRUE(r[4].contains("ok") && r[4]["ok"].is_null()) << r[4];

  Magasin m;
  // Reads the raw column rather than a parsed state, so the compact spelling itself is compared.
  const auto etat = [&](const std::string& id) { return m.lignes("SELECT etat FROM conversations WHERE id = '" + id + "'"); };
  EXPECT_EQ(etat(trois), std::vector<std::string>{R"({"v":1,"faits":["B","C"]})"});
  EXPECT_EQ(etat(index_trop_grand), std::vector<std::string>{R"({"faits":["A","B","C"]})"});
  EXPECT_EQ(etat(pas_objet), std::vector<std::string>{R"(["A"])"});
  // An absent state stays an SQL NULL and does not become the JSON text "null".
  EXPECT_EQ(etat(sans_etat), std::vector<std::string>{"NULL"});
}

TEST_F(Commandes, LienRefuseOuRemisAuShell) {
  vantrel_test::Pilote pilote(bus_);
  pilote.appel(1, "ouvrir_lien", {{"url", "https://exemple.fr/a b"}});
  pilote.appel(2, "ouvrir_lien", {{"url", "http://exemple.fr"}});
  std::vector<Json> autres;
  // `autres` receives the driver's output that answers no command, which is where handed-over
  // links appear.
  auto r = pilote.fin(&autres);
  EXPECT_TRUE(r[1].contains("ok") && r[1]["ok"].is_null()) << r[1];
  EXPECT_EQ(r[2]["erreur"], "lien refusé");
  std::vector<Json> liens;
  for (const auto& j : autres)
    if (j.contains("lien")) liens.push_back(j["lien"]);
  // The accepted URL arrives with its space unchanged, and the refused one never reaches the
  // shell.
  EXPECT_EQ(liens, std::vector<Json>{"https://exemple.fr/a b"});
}

}  // namespace
