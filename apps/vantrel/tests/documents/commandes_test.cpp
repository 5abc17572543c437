// The document commands through a recording handle: the engine slot's states, the export table, the
// atomic replacement of the target, and the grants that every file command checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "assistant/commandes.hpp"
#include "lib/documents.hpp"
#include "merovan_docx/reader.hpp"
#include "ner_test_support.hpp"
#include "processus.hpp"
#include "shell/ecriture.hpp"
#include "support.hpp"

namespace vantrel_documents_test {
namespace {

using merovan_ner::testing::TempDir;
using vantrel_lib::EtatMoteur;
using vantrel_lib::kMoteurSePrepare;

const std::string kExportRefuse = "Export possible en .docx ou en .txt.";

class Documents : public ::testing::Test {
 protected:
  void SetUp() override { app_.etats().enregistrer(etat_); }

  vantrel_shell::Issue texte(Json arguments) {
    return appeler(app_, vantrel_lib::pseudonymiser_texte, "pseudonymiser_texte", std::move(arguments));
  }
  vantrel_shell::Issue fichier(const std::string& chemin) {
    return appeler(app_, vantrel_lib::pseudonymiser_fichier, "pseudonymiser_fichier", {{"chemin", chemin}});
  }
  vantrel_shell::Issue exporter(const std::string& texte, const std::string& chemin) {
    return appeler(app_, vantrel_lib::exporter, "exporter", {{"texte", texte}, {"chemin", chemin}});
  }
  // `exporter` to a path the user chose in the save dialog.
  vantrel_shell::Issue exporter_choisi(const std::string& texte, const fs::path& chemin) {
    app_.autorisations().accorder_ecriture(chemin);
    return exporter(texte, chemin.string());
  }

  TempDir dossier_;
  vantrel_shell::ApplicationEnregistreuse app_;
  std::shared_ptr<EtatMoteur> etat_ = std::make_shared<EtatMoteur>();
};

std::string argument_manquant(const std::string& commande, const std::string& cle) {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", cle, commande, commande,
                     cle);
}

// While the engine loads and after its load failed, the engine commands answer at once; the
// argument error comes first in both states.
TEST_F(Documents, EngineSlotStatesTable) {
  const fs::path choisi = dossier_.write("note.txt", "Jean Dupont");
  app_.autorisations().accorder_lecture(choisi);
  const auto verifier = [&](const std::string& attendu) {
    struct Cas {
      bool fichier;
      Json arguments;
      std::string erreur;
    };
    const std::vector<Cas> cas = {
        {false, {{"texte", ""}}, attendu},
        {false, {{"texte", "Jean Dupont habite à Lyon."}}, attendu},
        {false, Json::object(), argument_manquant("pseudonymiser_texte", "texte")},
        {false, {{"texte", 3}}, ""},  // any argument error
        {true, {{"chemin", choisi.string()}}, attendu},
        {true, Json::array(), argument_manquant("pseudonymiser_fichier", "chemin")},
    };
    for (const auto& c : cas) {
      const auto r = c.fichier ? appeler(app_, vantrel_lib::pseudonymiser_fichier, "pseudonymiser_fichier", c.arguments)
                               : texte(c.arguments);
      ASSERT_FALSE(r.has_value()) << c.arguments;
      if (c.erreur.empty()) {
        EXPECT_TRUE(r.error().starts_with("invalid args `texte` for command `pseudonymiser_texte`: ")) << r.error();
      } else {
        EXPECT_EQ(r.error(), c.erreur) << c.arguments;
      }
    }
  };
  verifier(std::string(kMoteurSePrepare));
  const std::string echec = "chargement du moteur : ouverture de model.onnx : absent";
  ASSERT_TRUE(etat_->publier(echec));
  verifier(echec);
}

TEST(Extension, LastNameTable) {
  struct Cas {
    std::string chemin;
    std::optional<std::string> attendu;
  };
  const Cas cas[] = {
      {"x.TXT", "txt"},          {"/a/b.Docx", "docx"},  {"x.txt/", "txt"},        {"d/x.txt/.", "txt"},
      {"d/x.txt/./", "txt"},     {"rapport", std::nullopt}, {".txt", std::nullopt}, {"rapport.", ""},
      {"..", std::nullopt},      {"d/..", std::nullopt},  {"/", std::nullopt},      {"", std::nullopt},
      {"x.ÉTÉ", "été"},          {"x.\xff", std::nullopt}, {"a.docx/b", std::nullopt}, {"x.tar.TXT", "txt"},
  };
  for (const auto& c : cas) EXPECT_EQ(vantrel_shell::extension(c.chemin), c.attendu) << c.chemin;
}

TEST_F(Documents, ExportTable) {
  const std::string texte = "Bonjour <PER_1>,\nrendez-vous le <DATE_1> à <LOC_1>.\n\nCordialement";
  // The extension in any case: plain UTF-8 bytes, or a Word file that reads back to the text.
  ASSERT_EQ(exporter_choisi(texte, dossier_.path() / "a.TXT"), Json(nullptr));
  EXPECT_EQ(contenu(dossier_.path() / "a.TXT"), texte);
  ASSERT_EQ(exporter_choisi(texte, dossier_.path() / "b.Docx"), Json(nullptr));
  const std::string word = contenu(dossier_.path() / "b.Docx");
  auto relu = merovan_docx::extract_text(
      std::span(reinterpret_cast<const std::uint8_t*>(word.data()), word.size()));
  ASSERT_TRUE(relu.has_value());
  EXPECT_NE(relu->find("rendez-vous le <DATE_1> à <LOC_1>."), std::string::npos) << *relu;
  EXPECT_NE(relu->find("Cordialement"), std::string::npos) << *relu;
  // An empty text is an empty file.
  ASSERT_EQ(exporter_choisi("", dossier_.path() / "vide.txt"), Json(nullptr));
  EXPECT_EQ(fs::file_size(dossier_.path() / "vide.txt"), 0u);
  EXPECT_EQ(entrees(dossier_.path()), (std::vector<std::string>{"a.TXT", "b.Docx", "vide.txt"}));

  // Any other name is refused before anything is written, granted or not.
  TempDir refus;
  for (const char* nom : {"x.pdf", "x.doc", "rapport", ".txt", "rapport.", "..", "x.txt.pdf"}) {
    const auto r = exporter_choisi(texte, refus.path() / nom);
    EXPECT_EQ(r, std::unexpected(kExportRefuse)) << nom;
  }
  EXPECT_TRUE(entrees(refus.path()).empty());
}

TEST_F(Documents, ExportWriteFailureNamesThePath) {
  struct Cas {
    fs::path chemin;
    std::string attendu;
  };
  const fs::path absent = dossier_.path() / "absent";
  fs::create_directory(dossier_.path() / "x.txt");
  const Cas cas[] = {
      {absent / "x.txt", (absent / "x.txt").string() + " : No such file or directory"},
      {dossier_.path() / "\xff\xfe" / "x.docx", (dossier_.path() / "\xEF\xBF\xBD\xEF\xBF\xBD" / "x.docx").string() +
                                                     " : No such file or directory"},
      {dossier_.path() / "x.txt", (dossier_.path() / "x.txt").string() + " : Is a directory"},
  };
  for (const auto& c : cas) EXPECT_EQ(exporter_choisi("t", c.chemin), std::unexpected(c.attendu)) << c.chemin;
  EXPECT_EQ(entrees(dossier_.path()), (std::vector<std::string>{"x.txt"}));
  EXPECT_TRUE(fs::is_empty(dossier_.path() / "x.txt"));
}

// A write that fails midway (the file size limit of a child process) leaves the earlier export as
// it was and no temporary file beside it.
TEST_F(Documents, ExportFailingMidwayLeavesTheOldFile) {
  const fs::path cible = dossier_.path() / "export.txt";
  ecrire(cible, "ancien export");
  const std::string texte = vantrel_test::dans_enfant_sous_limite(4096, [&] {
    // A handle of the child's own: the parent's runtime threads do not exist there.
    auto* app = new vantrel_shell::ApplicationEnregistreuse();
    app->autorisations().accorder_ecriture(cible);
    const auto r = appeler(*app, vantrel_lib::exporter, "exporter",
                           {{"texte", std::string(64 * 1024, 'p')}, {"chemin", cible.string()}});
    return r ? std::string("succès") : r.error();
  });
  EXPECT_EQ(texte, cible.string() + " : File too large");
  EXPECT_EQ(contenu(cible), "ancien export");
  EXPECT_EQ(entrees(dossier_.path()), (std::vector<std::string>{"export.txt"}));
}

TEST_F(Documents, WordWriterRefusalLeavesTheOldFile) {
  const fs::path cible = dossier_.path() / "export.docx";
  ecrire(cible, "ancien export");
  const auto r = exporter_choisi("un caractère \x01 interdit", cible);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("lecture du document : docx invalide : ")) << r.error();
  EXPECT_EQ(contenu(cible), "ancien export");
  EXPECT_EQ(entrees(dossier_.path()), (std::vector<std::string>{"export.docx"}));
}

TEST_F(Documents, ExportReplacesALinkWithoutWritingThroughIt) {
  const fs::path vise = dossier_.path() / "autre.txt";
  ecrire(vise, "intact");
  const fs::path cible = dossier_.path() / "x.txt";
  fs::create_symlink(vise, cible);
  ASSERT_EQ(exporter_choisi("nouveau", cible), Json(nullptr));
  EXPECT_FALSE(fs::is_symlink(cible));
  EXPECT_EQ(contenu(cible), "nouveau");
  EXPECT_EQ(contenu(vise), "intact");
}

// How the user chose a path, against every command that reads or writes one: only the open dialog
// and a drop let a file be read, only the save dialog lets one be written. A refusal touches nothing.
TEST(Autorisations, GrantsTable) {
  enum class Choix { Aucun, Ouvrir, Enregistrer, Depot, Survol };
  enum class Commande { Lire, Exporter, EcrireExport };
  struct Cas {
    Choix choix;
    Commande commande;
    bool permis;
  };
  std::vector<Cas> cas;
  for (Choix choix : {Choix::Aucun, Choix::Ouvrir, Choix::Enregistrer, Choix::Depot, Choix::Survol})
    for (Commande commande : {Commande::Lire, Commande::Exporter, Commande::EcrireExport}) {
      const bool lire = commande == Commande::Lire;
      cas.push_back({choix, commande,
                     lire ? (choix == Choix::Ouvrir || choix == Choix::Depot) : choix == Choix::Enregistrer});
    }
  for (const auto& c : cas) {
    const std::string trace = fmt::format("choix {} commande {}", static_cast<int>(c.choix), static_cast<int>(c.commande));
    TempDir dossier;
    const fs::path chemin =
        dossier.write(c.commande == Commande::EcrireExport ? "x.pdf" : "x.txt", "contenu d'avant");
    vantrel_shell::ApplicationEnregistreuse app;
    app.etats().enregistrer(std::make_shared<EtatMoteur>());
    switch (c.choix) {
      case Choix::Aucun: break;
      case Choix::Ouvrir:
        app.repondre_dialogue(chemin.string());
        ASSERT_EQ(app.choisir_ouvrir(std::nullopt, {}), chemin);
        break;
      case Choix::Enregistrer:
        app.repondre_dialogue(chemin.string());
        ASSERT_EQ(app.choisir_enregistrer(std::nullopt, "x.txt", {}), chemin);
        break;
      case Choix::Depot: app.deposer("drop", {chemin.string()}); break;
      case Choix::Survol: app.deposer("enter", {chemin.string()}); break;
    }
    vantrel_shell::Issue r;
    switch (c.commande) {
      case Commande::Lire:
        r = appeler(app, vantrel_lib::pseudonymiser_fichier, "pseudonymiser_fichier", {{"chemin", chemin.string()}});
        break;
      case Commande::Exporter:
        r = appeler(app, vantrel_lib::exporter, "exporter", {{"texte", "nouveau"}, {"chemin", chemin.string()}});
        break;
      case Commande::EcrireExport:
        r = appeler(app, vantrel_assistant::ecrire_export, "ecrire_export",
                    {{"chemin", chemin.string()}, {"octets", Json::array({37, 80, 68, 70})}});
        break;
    }
    const std::string apres = contenu(chemin);
    EXPECT_EQ(entrees(dossier.path()), std::vector<std::string>{chemin.filename().string()}) << trace;
    if (!c.permis) {
      ASSERT_FALSE(r.has_value()) << trace;
      EXPECT_EQ(r.error(), fmt::format("Accès refusé à {} : ce fichier n'a pas été choisi pour {}.", chemin.string(),
                                       c.commande == Commande::Lire ? "la lecture" : "l'écriture"))
          << trace;
      EXPECT_EQ(apres, "contenu d'avant") << trace;
    } else if (c.commande == Commande::Lire) {
      // Past the grant, the engine slot answers (it is empty here).
      EXPECT_EQ(r, std::unexpected(std::string(kMoteurSePrepare))) << trace;
    } else {
      EXPECT_EQ(r, Json(nullptr)) << trace;
      EXPECT_EQ(apres, c.commande == Commande::Exporter ? "nouveau" : "%PDF") << trace;
    }
  }
}

// Paths the page makes up are refused by the grant check, before anything is opened; a chosen path
// that is no regular file is refused before any read, and no worker waits on it.
TEST_F(Documents, BadPathsAreRefusedBeforeAnyOpen) {
  const fs::path note = dossier_.write("note.txt", "Jean");
  app_.autorisations().accorder_lecture(note);
  app_.autorisations().accorder_ecriture(dossier_.path() / "sortie.txt");
  for (const std::string& chemin : {note.string() + std::string("\0", 1), std::string("\0", 1) + note.string(),
                                   (dossier_.path() / ".." / dossier_.path().filename() / "note.txt").string(),
                                   (dossier_.path() / "." / "note.txt").string(), std::string("/dev/zero"),
                                   std::string("/etc/passwd"), std::string("note.txt")}) {
    const auto r = fichier(chemin);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("Accès refusé à ")) << r.error();
    const auto e = exporter("x", chemin + ".txt");
    ASSERT_FALSE(e.has_value());
    EXPECT_TRUE(e.error().starts_with("Accès refusé à ")) << e.error();
  }
  // The NUL is shown, not cut: the refusal names the whole path the page sent.
  EXPECT_EQ(fichier("/tmp/a\xff.txt").error(), "Accès refusé à /tmp/a\xEF\xBF\xBD.txt : ce fichier n'a pas été choisi pour la lecture.");

  const fs::path tube = dossier_.path() / "tube.txt";
  ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);
  const fs::path sous_dossier = dossier_.path() / "dossier.txt";
  fs::create_directory(sous_dossier);
  for (const fs::path& chemin : {tube, sous_dossier, fs::path("/dev/null")}) {
    app_.deposer("drop", {chemin.string()});
    const auto r = fichier(chemin.string());
    EXPECT_EQ(r, std::unexpected(chemin.string() + " n'est pas un fichier ordinaire lisible.")) << chemin;
  }
  EXPECT_EQ(entrees(dossier_.path()), (std::vector<std::string>{"dossier.txt", "note.txt", "tube.txt"}));
}

}  // namespace
}  // namespace vantrel_documents_test
