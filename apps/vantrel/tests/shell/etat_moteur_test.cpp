// The engine status record, the write-once slot and the background load through a recording handle.
#include "lib/etat_moteur.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "lib/demarrage.hpp"
#include "ner_test_support.hpp"
#include "test_pack.hpp"

namespace vantrel_lib {
namespace {

using Json = nlohmann::ordered_json;
using ostrevia_local::modele::InfoModele;
namespace fs = std::filesystem;

// Follows the engine status from its record to the page: a slot that is filled once, the JSON
// built from it, and a load that fills the slot, writes one journal line and emits one event. A
// failed load takes the same path with a message in place of the engine. `lancer` performs a load
// on a recording handle and gathers the journal, events and slot contents of that run for
// comparison. The slot must be filled before the event is emitted, so that a page asking at that
// moment gets the same record.
const std::string kEmpreinte = "4531d3ee490b2627c90740535b59783f8b3c8761bef8d04382448aef527c97b8";

TEST(Etat, JsonTable) {
  // One model with its optional fields set and one without: an absent layer count, date or
  // expected fingerprint must be written as null, not left out.
  InfoModele complet{"ner7l_fp32", 4, "2026-12-15", kEmpreinte, kEmpreinte, 42};
  InfoModele nus{"m", std::nullopt, std::nullopt, kEmpreinte, std::nullopt, 7};
  struct Cas {
    Etat etat;
    std::string json;
  };
  const std::vector<Cas> cas = {
      {{Etat::Chargement{}, "0766dff", "0.1.1"}, R"({"statut":"chargement","revision_moteur":"0766dff","version":"0.1.1"})"},
      {{Etat::Pret{complet, true}, "0766dff", "0.1.1"},
       R"({"statut":"pret","modele":{"nom":"ner7l_fp32","couches":4,"cree_le":"2026-12-15","empreinte":")" +
           kEmpreinte + R"(","empreinte_attendue":")" + kEmpreinte +
           R"(","taille":42},"modele_conforme":true,"revision_moteur":"0766dff","version":"0.1.1"})"},
      {{Etat::Pret{nus, false}, "0766dff", "0.1.1"},
       R"({"statut":"pret","modele":{"nom":"m","couches":null,"cree_le":null,"empreinte":")" + kEmpreinte +
           R"(","empreinte_attendue":null,"taille":7},"modele_conforme":false,"revision_moteur":"0766dff","version":"0.1.1"})"},
      {{Etat::Echec{"chargement du moteur : pack"}, "0766dff", "0.1.1"},
       R"({"statut":"erreur","message":"chargement du moteur : pack","revision_moteur":"0766dff","version":"0.1.1"})"},
  };
  // Comparing the dumped text also fixes the order of the keys, because this JSON type keeps them
  // in insertion order.
  for (const Cas& c : cas) EXPECT_EQ(etat_json(c.etat).dump(), c.json);
}

TEST(Etat, EmptySlotIsLoadingWithTheBuildConstants) {
  EtatMoteur slot;
  EXPECT_EQ(etat_json(etat_courant(slot)).dump(),
            R"({"statut":"chargement","revision_moteur":"0766dff","version":"0.1.1"})");
  // An empty slot gives an immediate error asking the user to wait; it does not block until the
  // engine is there.
  auto pret = moteur_pret(slot);
  ASSERT_FALSE(pret);
  EXPECT_EQ(pret.error(), "Le moteur se prépare, encore quelques secondes.");
}

TEST(Etat, ModelConformsOnlyToTheSameBytes) {
  std::string majuscules = kEmpreinte;
  // The cast matters because `toupper` is undefined for negative values, which a plain char may
  // hold.
  for (char& c : majuscules) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Cas {
    std::optional<std::string> attendue;
    bool conforme;
  };
  // The comparison is exact: the same fingerprint in capitals or with a trailing space does not
  // conform. Neither does a model with no expected fingerprint, so absence is not taken as
  // agreement.
  for (const Cas& c : std::vector<Cas>{{kEmpreinte, true}, {majuscules, false}, {std::nullopt, false},
                                      {kEmpreinte + " ", false}, {"", false}}) {
    InfoModele info{"m", 1, std::nullopt, kEmpreinte, c.attendue, 1};
    EXPECT_EQ(modele_conforme(info), c.conforme) << c.attendue.value_or("(aucune)");
  }
}

TEST(EtatMoteur, SecondPublicationIsDroppedAndTheFirstStays) {
  EtatMoteur slot;
  // Publishing a text records a failure; `moteur_pret` hands that text back as its error.
  EXPECT_TRUE(slot.publier(std::string("première")));
  // The refusal is reported by the return value, and the checks below show that the first text is
  // still there.
  EXPECT_FALSE(slot.publier(std::string("seconde")));
  auto r = moteur_pret(slot);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "première");
  EXPECT_EQ(etat_json(etat_courant(slot))["message"], "première");
}

// A handle that notes, at the moment of each event, what `etat_moteur` would answer.
class Temoin : public vantrel_shell::ApplicationEnregistreuse {
 public:
  using ApplicationEnregistreuse::ApplicationEnregistreuse;
  void emettre(std::string_view evenement, const Json& donnees) override {
    // The snapshot is taken before the base class records the event. If the load emitted first and
    // published afterwards, this entry would still say "chargement".
    au_moment_de_l_evenement.push_back(etat_page(*this, etat_courant(etat<EtatMoteur>())));
    ApplicationEnregistreuse::emettre(evenement, donnees);
  }
  // Grows by one per event, so its indexes match those of the recorded events.
  std::vector<Json> au_moment_de_l_evenement;
};

// Holds results that stay valid once the handle that produced them has gone out of scope.
struct Lancement {
  std::string journal;
  std::vector<vantrel_shell::ApplicationEnregistreuse::Evenement> evenements;
  std::vector<Json> au_moment;
  // On success this shares ownership of the engine, which therefore outlives the handle.
  std::expected<std::shared_ptr<ostrevia_local::Moteur>, std::string> pret;
  Json etat;
};

Lancement lancer(const std::optional<fs::path>& ressources) {
  Temoin app("fr.ostrevia.vantrel", ressources);
  // The slot has to be registered before the load, since the handle reads it during the event and
  // `lancer` reads it again afterwards.
  enregistrer_etats(app);
  char* tampon = nullptr;
  size_t taille = 0;
  // The stream allocates its own buffer and updates both variables when it is flushed or closed.
  std::FILE* journal = open_memstream(&tampon, &taille);
  lancer_moteur(app, journal);
  // Closing comes before reading: until then `tampon` and `taille` may not reflect what was
  // written.
  std::fclose(journal);
  // The string is built with an explicit length and copies the buffer, so the buffer can be freed
  // right after.
  Lancement l{std::string(tampon, taille), app.evenements(), app.au_moment_de_l_evenement,
              moteur_pret(app.etat<EtatMoteur>()), etat_page(app, etat_courant(app.etat<EtatMoteur>()))};
  std::free(tampon);
  return l;
}

TEST(LancerMoteur, ShippedArtefactsGiveOneReadyLineThenTheEvent) {
  auto l = lancer(fs::path(VANTREL_RESOURCES_DIR));
  // The expression must match the whole journal, so a second line or any extra text fails the
  // test.
  EXPECT_TRUE(std::regex_match(l.journal, std::regex("moteur prêt en [0-9]+ ms\n"))) << l.journal;
  ASSERT_TRUE(l.pret) << l.pret.error();
  // Checked before the event is indexed, and it also rules out a separate "loading" event.
  ASSERT_EQ(l.evenements.size(), 1u);
  EXPECT_EQ(l.evenements[0].nom, "etat-moteur");
  EXPECT_EQ(l.evenements[0].donnees["statut"], "pret");
  // The slot was filled before the event went out, and the event carries what the command answers.
  ASSERT_EQ(l.au_moment.size(), 1u);
  EXPECT_EQ(l.au_moment[0], l.evenements[0].donnees);
  // Read after the load has finished, so the state did not change again after the event.
  EXPECT_EQ(l.etat, l.evenements[0].donnees);
  EXPECT_EQ(l.etat["modele_conforme"], true);
}

// A resource root whose model tags nothing and whose pack finds nothing: the engine builds, but its
// warm-up leaves the control sentence in clear.
fs::path racine_aveugle(const merovan_ner::testing::TempDir& d) {
  const fs::path modele = d.path() / "artefacts" / "ner7l_fp32";
  fs::create_directories(modele);
  fs::create_directories(d.path() / "artefacts" / "pack");
  fs::copy_file(merovan_ner::testing::generated_model("tagger"), modele / "model.onnx");
  // The shipped configuration is kept while the model, tokenizer and pack are replaced, so that
  // loading succeeds and the failure appears in the warm-up.
  fs::copy_file(fs::path(VANTREL_RESOURCES_DIR) / "artefacts" / "ner7l_fp32" / "config.json", modele / "config.json");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // engine reads it.
  std::ofstream(modele / "tokenizer.json") << merovan_ner::testing::word_tokenizer_json();
  std::ofstream(d.path() / "artefacts" / "pack" / "pack.json") << merovan_core::testing::minimal_pack().dump();
  return d.path();
}

TEST(LancerMoteur, FailuresGiveOneUnavailableLineAndTheEngineCommandsAnswerTheMessage) {
  // Both folders are declared outside the table because the rows keep only paths; the folders must
  // exist until the loop has ended.
  merovan_ner::testing::TempDir aveugle;
  merovan_ner::testing::TempDir vide;
  struct Cas {
    std::string nom;
    fs::path racine;
    std::string debut;
  };
  // Only the beginning is given, because the rest of a loading error depends on what failed
  // underneath.
  const std::vector<Cas> cas = {
      {"missing artefacts folder", vide.path(), "chargement du moteur : "},
      {"warm-up fails", racine_aveugle(aveugle), "préchauffage : le moteur n'a pas masqué le texte de contrôle"},
  };
  for (const Cas& c : cas) {
    auto l = lancer(c.racine);
    ASSERT_EQ(l.evenements.size(), 1u) << c.nom;
    const Json& d = l.evenements[0].donnees;
    EXPECT_EQ(d["statut"], "erreur") << c.nom;
    const std::string message = d["message"].get<std::string>();
    EXPECT_TRUE(message.starts_with(c.debut)) << c.nom << " : " << message;
    // The journal, the event and the slot must carry the same message, so the text a user sees can
    // be found in the journal.
    EXPECT_EQ(l.journal, "moteur indisponible : " + message + "\n") << c.nom;
    ASSERT_FALSE(l.pret) << c.nom;
    EXPECT_EQ(l.pret.error(), message) << c.nom;
    EXPECT_EQ(l.au_moment[0], d) << c.nom;
  }
}

TEST(LancerMoteur, UnavailableResourceFolderIsTheFailureText) {
  // No handle override: the resource folder search is the executable's; a handle that cannot find
  // one reports its text. Simulated with a handle whose folder search fails.
  class SansRessources : public vantrel_shell::ApplicationEnregistreuse {
   public:
    std::expected<fs::path, std::string> dossier_ressources() override {
      return std::unexpected(std::string("dossier des ressources « artefacts » introuvable"));
    }
  } app;
  // `lancer` cannot be used here because it creates its own handle, so its steps are repeated with
  // this one.
  enregistrer_etats(app);
  char* tampon = nullptr;
  size_t taille = 0;
  std::FILE* journal = open_memstream(&tampon, &taille);
  lancer_moteur(app, journal);
  std::fclose(journal);
  EXPECT_EQ(std::string(tampon, taille), "moteur indisponible : dossier des ressources « artefacts » introuvable\n");
  std::free(tampon);
  EXPECT_EQ(moteur_pret(app.etat<EtatMoteur>()).error(), "dossier des ressources « artefacts » introuvable");
}

TEST(EtatPage, KeyFileAddsCleBaseAtTheEnd) {
  merovan_ner::testing::TempDir d;
  // Points the configuration folder at a temporary one, so the result does not depend on the files
  // of whoever runs the test.
  setenv("XDG_CONFIG_HOME", d.path().c_str(), 1);
  vantrel_shell::ApplicationEnregistreuse app;
  // Local and never registered: `etat_page` gets the state as an argument and uses the handle for
  // the key file.
  EtatMoteur slot;
  EXPECT_FALSE(etat_page(app, etat_courant(slot)).contains("cle_base"));
  fs::create_directories(d.path() / "fr.ostrevia.vantrel");
  // The content "x" is no usable key; the presence of the file is enough to add the field.
  std::ofstream(d.path() / "fr.ostrevia.vantrel" / "cle-base") << "x";
  EXPECT_EQ(etat_page(app, etat_courant(slot)).dump(),
            R"({"statut":"chargement","revision_moteur":"0766dff","version":"0.1.1","cle_base":"fichier"})");
  // The variable belongs to the whole process, so later tests would otherwise look in a deleted
  // folder.
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vantrel_lib
