// The dispatcher through the test driver, with the real engine and the real folders.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lib/commandes.hpp"
#include "pilote.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Each test drives its own driver process on the private session bus, with gnome-keyring running:
// the store commands never reach the user's own keyring.
class Pilote : public ::testing::Test {
 protected:
  // Runs after the test body, when the test's local driver has already been destroyed, so the bus
  // is not reset under a running driver.
  void TearDown() override { bus_.reinitialiser(); }
  // A reference, not a copy: the fixture does not own the bus and must leave it usable for the
  // next test.
  vantrel_test::BusPrive& bus_ = vantrel_test::bus_avec_trousseau();
};

TEST_F(Pilote, EveryNameIsRecognisedAndOthersAreNotFoundAsSent) {
  vantrel_test::Pilote pilote(bus_);
  uint64_t id = 0;
  // Ids start at 1 and follow the table order, so reply i belongs to entry i - 1. The arguments
  // are empty because only recognition of the name is tested, not the success of the command.
  for (const auto& c : vantrel_lib::kCommandes) pilote.appel(++id, c.nom, Json::object());
  for (std::string_view n : {"Etat_moteur", "etat_moteur ", "_inconnu"}) pilote.appel(++id, n, Json::object());
  auto r = pilote.fin();
  // One reply per call, whether it was recognised or not.
  ASSERT_EQ(r.size(), id);
  for (uint64_t i = 1; i <= vantrel_lib::kCommandes.size(); ++i) {
    const Json& j = r[i];
    // Many commands may fail here for want of arguments. Such an error is accepted as long as it
    // does not say that the name was not found.
    if (j.contains("erreur")) EXPECT_EQ(j["erreur"].get<std::string>().find("not found"), std::string::npos) << j;
  }
  EXPECT_EQ(r[1]["ok"]["statut"], "chargement");
  // Ids 28 to 30 follow the 27 table entries, so these three numbers must move when a command is
  // added or removed.
  EXPECT_EQ(r[28]["erreur"], "Command Etat_moteur not found");
  // The two spaces are intended: the name was sent with a trailing space and is echoed unchanged.
  EXPECT_EQ(r[29]["erreur"], "Command etat_moteur  not found");
  EXPECT_EQ(r[30]["erreur"], "Command _inconnu not found");
}

TEST_F(Pilote, DecodingTable) {
  struct Cas {
    std::string commande;
    std::string arguments;
    std::string erreur;  // exact text, or the start of it when it ends with "…"
  };
  const std::string pas_dispo = "Cette fonction n'est pas encore disponible dans cette version.";
  // Each row ends in an error, even when its arguments are valid. There the command's own refusal
  // proves that decoding passed: with index 18446744073709551615 the answer is "conversation
  // introuvable", whereas one more gives an argument error.
  const std::vector<Cas> cas = {
      {"conversation_supprimer", "{}",
       "invalid args `id` for command `conversation_supprimer`: command conversation_supprimer missing required key id"},
      {"conversation_supprimer", "[]",
       "invalid args `id` for command `conversation_supprimer`: command conversation_supprimer missing required key id"},
      {"conversation_supprimer", R"({"id":"c1","autre":[1,2]})", "conversation introuvable"},
      {"conversation_oublier_fait", R"({"id":"c","index":-1})", "invalid args `index` for command `conversation_oublier_fait`: …"},
      {"conversation_oublier_fait", R"({"id":"c","index":1.5})", "invalid args `index` for command `conversation_oublier_fait`: …"},
      {"conversation_oublier_fait", R"({"id":"c","index":1.0})", "invalid args `index` for command `conversation_oublier_fait`: …"},
      {"conversation_oublier_fait", R"({"id":"c","index":18446744073709551616})",
       "invalid args `index` for command `conversation_oublier_fait`: …"},
      {"conversation_oublier_fait", R"({"id":"c","index":18446744073709551615})", "conversation introuvable"},
      {"conversation_oublier_fait", R"({"index":2})",
       "invalid args `id` for command `conversation_oublier_fait`: command conversation_oublier_fait missing required key id"},
      // Asynchronous: the task decodes and reports, with the same texts.
      {"ecrire_export", R"({"chemin":"/tmp/x","octets":[256]})", "invalid args `octets` for command `ecrire_export`: …"},
      {"ecrire_export", R"({"chemin":"/tmp/x","octets":[-1]})", "invalid args `octets` for command `ecrire_export`: …"},
      {"ecrire_export", R"({"chemin":"/tmp/x","octets":["a"]})", "invalid args `octets` for command `ecrire_export`: …"},
      {"ecrire_export", R"({"octets":[]})",
       "invalid args `chemin` for command `ecrire_export`: command ecrire_export missing required key chemin"},
      {"ecrire_export", R"({"chemin":"/tmp/x","octets":[0,255]})", "Export possible en .pdf seulement."},
      {"assistant_retour", R"({"verdict":"utile","raison":null})", "verdict invalide"},
      {"assistant_retour", R"({"verdict":"utile"})", "verdict invalide"},
      {"assistant_envoyer", R"({"operation":"inconnue","canal":{"__canal":5}})",
       "Ce tour n'est plus disponible : préparez à nouveau la question."},
      {"assistant_retour", R"({"verdict":"utile","raison":3})", "invalid args `raison` for command `assistant_retour`: …"},
      {"assistant_preparer", R"({"question":"q","pieces":["/a",2]})", "invalid args `pieces` for command `assistant_preparer`: …"},
      {"maj_installer", R"({"canal":7})", "invalid args `canal` for command `maj_installer`: …"},
      {"maj_definir_preference", R"({"active":"oui"})", "invalid args `active` for command `maj_definir_preference`: …"},
      {"pseudonymiser_texte", R"({"text":"Jean"})",
       "invalid args `texte` for command `pseudonymiser_texte`: command pseudonymiser_texte missing required key texte"},
  };
  vantrel_test::Pilote pilote(bus_);
  // Row i is sent with id i + 1. All the calls go out before replies are collected, so
  // asynchronous commands may finish in another order without disturbing the match.
  for (size_t i = 0; i < cas.size(); ++i) pilote.appel(i + 1, cas[i].commande, Json::parse(cas[i].arguments));
  auto r = pilote.fin();
  for (size_t i = 0; i < cas.size(); ++i) {
    const Json& j = r[i + 1];
    // Stops the test if a row succeeds, since reading its error text below would then have no
    // meaning.
    ASSERT_TRUE(j.contains("erreur")) << cas[i].commande << " " << cas[i].arguments << " : " << j;
    const std::string texte = j["erreur"];
    const std::string& attendu = cas[i].erreur;
    if (attendu.ends_with("…")) {
      // The ellipsis takes several bytes in UTF-8, so its length is measured on the string;
      // removing a single byte would leave a broken character in the prefix.
      const std::string debut = attendu.substr(0, attendu.size() - std::string("…").size());
      // The text must also be longer than the prefix, so an error that names the key but gives no
      // reason fails the row.
      EXPECT_TRUE(texte.starts_with(debut) && texte.size() > debut.size()) << cas[i].arguments << " : " << texte;
    } else {
      EXPECT_EQ(texte, attendu) << cas[i].commande << " " << cas[i].arguments;
    }
  }
}

TEST_F(Pilote, BadInputNeverCrashesTheDriver) {
  vantrel_test::Pilote pilote(bus_);
  // These lines are written raw because `appel` takes parsed JSON and could not carry malformed
  // text.
  pilote.p.ecrire("pas du json");
  // Valid JSON but without an id, so no reply could be matched to it.
  pilote.p.ecrire(R"({"commande":"etat_moteur"})");
  // The lone surrogate makes the whole line invalid JSON, id included, which is why no reply
  // numbered 1 is expected.
  pilote.p.ecrire(R"({"id":1,"commande":"conversation_supprimer","arguments":{"id":"\ud800"}})");
  // Here the id can still be read, so the refusal comes back under number 2.
  pilote.p.ecrire(R"({"id":2,"commande":"conversation_supprimer","arguments":{"id":)" + std::string(100000, '[') +
                  std::string(100000, ']') + "}}");
  // A large but valid array of a million bytes checks that size alone is no reason to refuse.
  pilote.appel(3, "compte_document",
               Json::parse(R"({"organisation":"o","nom":"n","mime":"m","octets":[)" +
                           [] {
                             std::string s;
                             // The comma goes before each element except the first: "7", then
                             // "7,7", and so on, with none left at the end.
                             for (int i = 0; i < 1000000; ++i) s += i ? ",7" : "7";
                             return s;
                           }() + "]}"));
  // Null arguments are accepted for this command, and its reply shows that the driver still works
  // after the bad lines.
  pilote.appel(4, "etat_moteur", nullptr);
  auto r = pilote.fin();
  EXPECT_FALSE(r.contains(1));  // not JSON: ignored
  EXPECT_EQ(r[2]["erreur"], "arguments trop imbriqués (plus de 256 niveaux)");
  // Decoded whole, then refused locally: nobody is signed in.
  EXPECT_EQ(r[3]["ok"], Json::parse(R"({"statut":401,"corps":{"error":"not_authenticated"}})")) << r[3];
  EXPECT_TRUE(r[4]["ok"].contains("statut")) << r[4];
}

TEST_F(Pilote, EtatMoteurAnswersWhatTheEventCarried) {
  vantrel_test::Pilote pilote(bus_);
  std::optional<Json> evenement;
  // The event is awaited before any call is sent, so that the later answer describes an engine
  // that has finished loading. Other lines are skipped, and if the output ends first the loop
  // stops with `evenement` empty.
  while (auto l = pilote.p.lire_ligne()) {
    Json j = Json::parse(*l);
    // The default value covers lines without an `evenement` key.
    if (j.value("evenement", "") == "etat-moteur") {
      evenement = j["donnees"];
      break;
    }
  }
  // If the event did not come, the driver's error output is printed to help find out why.
  ASSERT_TRUE(evenement) << pilote.p.erreurs();
  pilote.appel(1, "etat_moteur", Json::object());
  auto r = pilote.fin();
  // The whole record is compared, so a page gets the same data whether it listens for the event or
  // asks afterwards.
  EXPECT_EQ(r[1]["ok"], *evenement);
  EXPECT_EQ((*evenement)["statut"], "pret");
  EXPECT_NE(pilote.p.erreurs().find("moteur prêt en "), std::string::npos);
}

TEST_F(Pilote, DialogAnswersDropsLinksComeOutAsLines) {
  vantrel_test::Pilote pilote(bus_);
  // Must come before the dialog calls. This single answer serves the first dialog; the second
  // finds none and returns null.
  pilote.p.ecrire(R"({"reponse_dialogue":"/tmp/note.txt"})");
  pilote.appel(1, "_dialogue_ouvrir", Json::parse(R"({"titre":null,"filtres":[]})"));
  pilote.appel(2, "_dialogue_enregistrer", Json::parse(R"({"titre":null,"chemin_defaut":"a.docx","filtres":[]})"));
  // One drop line produces two `_depot` events, first the entry and then the drop, both with the
  // same paths.
  pilote.p.ecrire(R"({"depot":["/tmp/a.pdf"]})");
  std::vector<Json> autres;
  // Lines that are not replies are collected in `autres`, where the drop events are looked for.
  auto r = pilote.fin(&autres);
  EXPECT_EQ(r[1]["ok"], "/tmp/note.txt");
  EXPECT_TRUE(r[2]["ok"].is_null());
  std::vector<Json> depots;
  // Filters by name, since other events such as the engine's may be mixed in. The order of arrival
  // is kept and is checked below.
  for (const Json& j : autres)
    if (j.value("evenement", "") == "_depot") depots.push_back(j["donnees"]);
  ASSERT_EQ(depots.size(), 2u);
  EXPECT_EQ(depots[0].dump(), R"({"type":"enter","chemins":["/tmp/a.pdf"]})");
  EXPECT_EQ(depots[1].dump(), R"({"type":"drop","chemins":["/tmp/a.pdf"]})");
}

}  // namespace
