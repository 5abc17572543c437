// The document commands through the test driver with the real engine: the repository's text, Word
// and PDF samples, the grant a scripted dialog or a drop gives, and the engine slot's answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ner_test_support.hpp"
#include "processus.hpp"
#include "support.hpp"

namespace vantrel_documents_test {
namespace {

using vantrel_test::Processus;

const std::string kTexte = VANTREL_EXEMPLE;
const std::string kWord = VANTREL_SOURCE_DIR "/components/merovan-docx/tests/data/compte-rendu.docx";
const std::string kPdf = VANTREL_SOURCE_DIR "/components/merovan-pdf/tests/data/rotated_text.pdf";

struct Pilote {
  explicit Pilote(const std::string& programme = VANTREL_PILOTE)
      : p(programme, {}, vantrel_test::environnement_prive(maison.path().string())) {}

  merovan_ner::testing::TempDir maison;
  Processus p;
  std::map<uint64_t, Json> reponses;

  void ligne(const Json& m) { p.ecrire(m.dump()); }
  void appel(uint64_t id, std::string_view commande, const Json& arguments) {
    ligne({{"id", id}, {"commande", commande}, {"arguments", arguments}});
  }
  // The reply to `id`, reading lines until it comes (replies may come in any order); events and
  // other lines go to `autres`.
  Json reponse(uint64_t id, std::vector<Json>* autres = nullptr) {
    if (auto it = reponses.find(id); it != reponses.end()) return it->second;
    while (auto l = p.lire_ligne()) {
      Json j = Json::parse(*l);
      if (j.contains("id")) {
        const uint64_t n = j["id"];
        reponses[n] = j;
        if (n == id) return j;
      } else if (autres) {
        autres->push_back(std::move(j));
      }
    }
    ADD_FAILURE() << "pas de réponse à " << id << " : " << p.erreurs();
    return nullptr;
  }
  // The engine status the driver announces once its load has ended.
  Json etat_publie() {
    while (auto l = p.lire_ligne()) {
      Json j = Json::parse(*l);
      if (j.value("evenement", "") == "etat-moteur") return j["donnees"];
    }
    ADD_FAILURE() << "pas d'événement etat-moteur : " << p.erreurs();
    return nullptr;
  }
  void fin() {
    p.fermer_entree();
    p.lire_tout();
    EXPECT_EQ(p.attendre(), 0) << p.erreurs();
  }
};

// The driver alone in a folder of its own, with `artefacts` beside it when given: the engine is
// looked for there first.
struct Seul {
  merovan_ner::testing::TempDir dossier;
  fs::path programme = dossier.path() / "vantrel-pilote";
  Seul() {
    std::error_code ec;
    fs::create_hard_link(VANTREL_PILOTE, programme, ec);
    if (ec) fs::copy_file(VANTREL_PILOTE, programme);
  }
};

// Engine files whose model is a FIFO nobody writes: the load waits on it for as long as the test
// runs, so the driver stays in its loading state.
void artefacts_en_attente(const fs::path& racine) {
  const fs::path vrais = VANTREL_RESOURCES_DIR "/artefacts";
  fs::create_directories(racine / "ner7l_fp32");
  for (const char* f : {"config.json", "manifest.json", "tokenizer.json"})
    fs::create_symlink(vrais / "ner7l_fp32" / f, racine / "ner7l_fp32" / f);
  ASSERT_EQ(::mkfifo((racine / "ner7l_fp32" / "model.onnx").c_str(), 0600), 0);
  fs::create_symlink(vrais / "pack", racine / "pack");
}

TEST(PiloteDocuments, WhileLoadingTheEngineCommandsAnswerAtOnce) {
  Seul seul;
  artefacts_en_attente(seul.dossier.path() / "artefacts");
  Pilote pilote(seul.programme.string());
  // Sent before the engine can be ready: the answers do not wait for it.
  pilote.appel(1, "pseudonymiser_texte", {{"texte", ""}});
  pilote.appel(2, "pseudonymiser_texte", Json::object());
  pilote.ligne({{"depot", {kTexte}}});
  pilote.appel(3, "pseudonymiser_fichier", {{"chemin", kTexte}});
  std::vector<Json> autres;
  EXPECT_EQ(pilote.reponse(1, &autres)["erreur"], "Le moteur se prépare, encore quelques secondes.");
  EXPECT_EQ(pilote.reponse(2, &autres)["erreur"],
            "invalid args `texte` for command `pseudonymiser_texte`: command pseudonymiser_texte missing required key texte");
  EXPECT_EQ(pilote.reponse(3, &autres)["erreur"], "Le moteur se prépare, encore quelques secondes.");
  pilote.appel(4, "etat_moteur", Json::object());
  EXPECT_EQ(pilote.reponse(4, &autres)["ok"]["statut"], "chargement");
  for (const Json& j : autres) EXPECT_NE(j.value("evenement", ""), "etat-moteur") << j;
  pilote.fin();
}

TEST(PiloteDocuments, SamplesGiveTheirResultOnceChosen) {
  Pilote pilote;
  ASSERT_EQ(pilote.etat_publie()["statut"], "pret");
  // Never chosen: refused, whatever the file.
  pilote.appel(1, "pseudonymiser_fichier", {{"chemin", kTexte}});
  EXPECT_EQ(pilote.reponse(1)["erreur"],
            "Accès refusé à " + kTexte + " : ce fichier n'a pas été choisi pour la lecture.");
  // Chosen in the open dialog (the driver's scripted answer), or dropped.
  pilote.ligne({{"reponse_dialogue", kTexte}});
  pilote.appel(2, "_dialogue_ouvrir", {{"titre", nullptr}, {"filtres", Json::array()}});
  EXPECT_EQ(pilote.reponse(2)["ok"], kTexte);
  pilote.ligne({{"depot", {kWord, kPdf}}});
  struct Cas {
    std::string chemin;
    std::string format;
    bool pdf;
  };
  const Cas cas[] = {{kTexte, "txt", false}, {kWord, "docx", false}, {kPdf, "pdf", true}};
  uint64_t id = 10;
  for (const auto& c : cas) pilote.appel(++id, "pseudonymiser_fichier", {{"chemin", c.chemin}});
  id = 10;
  for (const auto& c : cas) {
    const Json r = pilote.reponse(++id);
    ASSERT_TRUE(r.contains("ok")) << c.chemin << " : " << r;
    const Json& ok = r["ok"];
    ASSERT_EQ(std::vector<std::string>({"document", "resultat"}),
              (std::vector<std::string>{ok.begin().key(), std::next(ok.begin()).key()}));
    EXPECT_EQ(ok.size(), 2u);
    EXPECT_EQ(ok["document"]["nom"], fs::path(c.chemin).filename().string());
    EXPECT_EQ(ok["document"]["format"], c.format);
    EXPECT_EQ(ok["document"]["taille"], fs::file_size(c.chemin));
    EXPECT_EQ(ok["document"]["pages"].is_number(), c.pdf) << ok["document"];
    const Json& resultat = ok["resultat"];
    EXPECT_FALSE(resultat["texte_original"].get<std::string>().empty()) << c.chemin;
    // The samples of the reports name persons; the PDF is a few rotated words.
    if (!c.pdf) EXPECT_FALSE(resultat["entites"].empty()) << c.chemin;
  }
  pilote.fin();
}

TEST(PiloteDocuments, TwoCallsAtOnceBothAnswer) {
  Pilote pilote;
  ASSERT_EQ(pilote.etat_publie()["statut"], "pret");
  const std::string texte = "Jean Dupont habite 12 rue des Lilas à Lyon.";
  pilote.appel(1, "pseudonymiser_texte", {{"texte", texte}});
  pilote.appel(2, "pseudonymiser_texte", {{"texte", "Marie Durand, née le 3 mars 1980."}});
  pilote.appel(3, "etat_moteur", Json::object());
  std::map<uint64_t, Json> r;
  while (r.size() < 3) {
    auto l = pilote.p.lire_ligne();
    ASSERT_TRUE(l) << pilote.p.erreurs();
    Json j = Json::parse(*l);
    if (j.contains("id")) r[j["id"].get<uint64_t>()] = j;
  }
  ASSERT_TRUE(r[1].contains("ok")) << r[1];
  ASSERT_TRUE(r[2].contains("ok")) << r[2];
  EXPECT_EQ(r[1]["ok"]["texte_original"], texte);
  // Numbering starts afresh for each call.
  EXPECT_NE(r[1]["ok"]["texte_protege"].get<std::string>().find("<PER_1>"), std::string::npos) << r[1];
  EXPECT_NE(r[2]["ok"]["texte_protege"].get<std::string>().find("<PER_1>"), std::string::npos) << r[2];
  pilote.fin();
}

TEST(PiloteDocuments, ExportWritesOnlyWhereTheSaveDialogChose) {
  Pilote pilote;
  merovan_ner::testing::TempDir dossier;
  const std::string cible = (dossier.path() / "protege.docx").string();
  pilote.appel(1, "exporter", {{"texte", "<PER_1> habite à <LOC_1>."}, {"chemin", cible}});
  EXPECT_EQ(pilote.reponse(1)["erreur"], "Accès refusé à " + cible + " : ce fichier n'a pas été choisi pour l'écriture.");
  EXPECT_FALSE(fs::exists(cible));
  pilote.ligne({{"reponse_dialogue", cible}});
  pilote.appel(2, "_dialogue_enregistrer",
               {{"titre", nullptr}, {"chemin_defaut", "protege.docx"}, {"filtres", {{{"nom", "Document Word"}, {"extensions", {"docx"}}}}}});
  EXPECT_EQ(pilote.reponse(2)["ok"], cible);
  pilote.appel(3, "exporter", {{"texte", "<PER_1> habite à <LOC_1>."}, {"chemin", cible}});
  EXPECT_TRUE(pilote.reponse(3)["ok"].is_null());
  EXPECT_TRUE(contenu(cible).starts_with("PK"));
  // Writing does not grant reading.
  pilote.appel(4, "pseudonymiser_fichier", {{"chemin", cible}});
  EXPECT_EQ(pilote.reponse(4)["erreur"], "Accès refusé à " + cible + " : ce fichier n'a pas été choisi pour la lecture.");
  pilote.fin();
}

// A driver that finds no engine files: the load fails, and the engine commands answer with the
// text the status carries.
TEST(PiloteDocuments, AfterAFailedLoadTheStatusMessageIsTheAnswer) {
  // The program alone, without the "artefacts" folder the build tree keeps beside it.
  Seul seul;
  Pilote pilote(seul.programme.string());
  const Json etat = pilote.etat_publie();
  ASSERT_EQ(etat["statut"], "erreur") << etat;
  pilote.appel(1, "pseudonymiser_texte", {{"texte", "Jean Dupont"}});
  pilote.ligne({{"depot", {kTexte}}});
  pilote.appel(2, "pseudonymiser_fichier", {{"chemin", kTexte}});
  EXPECT_EQ(pilote.reponse(1)["erreur"], etat["message"]);
  EXPECT_EQ(pilote.reponse(2)["erreur"], etat["message"]);
  pilote.fin();
}

}  // namespace
}  // namespace vantrel_documents_test
