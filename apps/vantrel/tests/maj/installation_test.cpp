// Installation in a throw-away folder: the refusals, and a real restart of a stub executable.
#include "maj/installation.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "outils.hpp"

namespace vantrel_maj {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A folder "app" laid out like an installation of the stub at version `version`.
fs::path installer_bouchon(const fs::path& parent, const std::string& version, bool marqueur = true) {
  const fs::path app = parent / "app";
  fs::create_directories(app);
  fs::copy_file(VANTREL_MAJ_BOUCHON, app / "bouchon", fs::copy_options::overwrite_existing);
  maj_test::ecrire(app / "version", version);
  if (marqueur) maj_test::ecrire(app / kMarqueur, "vantrel " + version + "\n");
  return app;
}

std::vector<uint8_t> paquet_bouchon(const std::string& version) {
  const auto exe = maj_test::lire(VANTREL_MAJ_BOUCHON);
  return maj_test::tgz({{.nom = "bouchon", .contenu = std::string(exe.begin(), exe.end()), .mode = 0755},
                        {.nom = "version", .contenu = version},
                        {.nom = std::string(kMarqueur), .contenu = "vantrel " + version + "\n"}});
}

std::vector<std::string> lignes(const fs::path& f) {
  std::ifstream e(f);
  std::vector<std::string> l;
  for (std::string x; std::getline(e, x);) l.push_back(x);
  return l;
}

TEST(Installation, TheNewVersionRunsAndTheOldFolderGoesAtItsStart) {
  maj_test::DossierTemporaire d;
  const fs::path app = installer_bouchon(d.chemin, "0.1.1");
  maj_test::ecrire(d.chemin / "paquet.tar.gz", [] {
    const auto p = paquet_bouchon("0.2.0");
    return std::string(p.begin(), p.end());
  }());
  const fs::path sortie = d.chemin / "sortie.txt";
  std::string erreurs;
  const int statut = maj_test::executer(fmt::format("VANTREL_BOUCHON_SORTIE='{}' '{}/bouchon' installer '{}' 0.2.0 2>&1",
                                                    sortie.string(), app.string(), (d.chemin / "paquet.tar.gz").string()),
                                        &erreurs);
  EXPECT_EQ(statut, 0) << erreurs;
  // The first line is the old program (with what the test's shell handed it); the second the new
  // one, started by the restart with no descriptor beyond the standard three.
  EXPECT_THAT(lignes(sortie), ElementsAre(::testing::StartsWith("0.1.1 "), "0.2.0 fds=0"));
  EXPECT_EQ(maj_test::lire(app / "version"), (std::vector<uint8_t>{'0', '.', '2', '.', '0'}));
  std::vector<std::string> voisins;
  for (const auto& e : fs::directory_iterator(d.chemin)) voisins.push_back(e.path().filename().string());
  std::sort(voisins.begin(), voisins.end());
  EXPECT_THAT(voisins, ElementsAre("app", "paquet.tar.gz", "sortie.txt"));
}

TEST(Installation, OnlyAMarkedFolderOfThisUserIsUpdated) {
  const auto paquet = paquet_bouchon("0.2.0");
  struct Cas {
    const char* nom;
    bool marqueur;
    bool autre_proprietaire;
    const char* attendu;
  } cas[] = {
      {"sans marqueur (un dossier de construction)", false, false, "n'est pas une installation"},
      {"dossier d'un autre utilisateur", true, true, "n'appartient pas"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    maj_test::DossierTemporaire d;
    const fs::path app = installer_bouchon(d.chemin, "0.1.1", c.marqueur);
    if (c.autre_proprietaire) {
      // Needs the right to give the folder away; as an ordinary user the folder is already ours.
      if (::chown(app.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "chown impossible sans droits";
    }
    const auto avant = maj_test::instantane(d.chemin);
    const Installation i{app, app / "bouchon", {"bouchon"}};
    const auto r = installer_paquet(i, paquet, {});
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), HasSubstr(c.attendu));
    EXPECT_EQ(maj_test::instantane(d.chemin), avant);
  }
}

TEST(Installation, ALinkedFolderIsNoInstallation) {
  maj_test::DossierTemporaire d;
  const fs::path app = installer_bouchon(d.chemin, "0.1.1");
  fs::create_directory_symlink(app, d.chemin / "lien");
  const Installation i{d.chemin / "lien", d.chemin / "lien/bouchon", {"bouchon"}};
  EXPECT_FALSE(verifier_installation(i));
}

TEST(Installation, TheRunningProcessIsFound) {
  const auto i = installation_courante();
  ASSERT_TRUE(i);
  EXPECT_EQ(i->executable, fs::canonical("/proc/self/exe"));
  EXPECT_EQ(i->dossier, i->executable.parent_path());
  ASSERT_FALSE(i->arguments.empty());
  // A build tree is never an installation.
  EXPECT_FALSE(verifier_installation(*i));
}

// scripts/install lays out an installation the updater accepts, with its menu entry and icon.
TEST(Installation, TheInstallScriptMakesAnUpdatableInstallation) {
  maj_test::DossierTemporaire d;
  const fs::path construction = d.chemin / "construction/apps/vantrel";
  fs::create_directories(construction / "artefacts/pack");
  fs::create_directories(construction / "artefacts/ner7l_fp32");
  fs::create_directories(construction / "artefacts/pdfium");
  // A stand-in executable that answers --version like the real one.
  maj_test::ecrire(construction / "vantrel", "#!/bin/sh\necho 'vantrel 0.1.1'\n");
  fs::permissions(construction / "vantrel", fs::perms(0755));
  maj_test::ecrire(construction / "artefacts/pack/pack.json", "{}");
  maj_test::ecrire(construction / "artefacts/ner7l_fp32/model.onnx", "m");
  maj_test::ecrire(construction / "artefacts/pdfium/libpdfium.so", "so");
  const fs::path dossier = d.chemin / "opt/vantrel";
  std::string sortie;
  ASSERT_EQ(maj_test::executer(fmt::format("XDG_DATA_HOME='{}/donnees' '{}/scripts/install' --construction '{}' "
                                           "--dossier '{}' 2>&1",
                                           d.chemin.string(), VANTREL_SOURCE_DIR, (d.chemin / "construction").string(),
                                           dossier.string()),
                               &sortie),
            0)
      << sortie;
  const Installation i{dossier, dossier / "vantrel", {"vantrel"}};
  EXPECT_TRUE(verifier_installation(i));
  EXPECT_EQ(maj_test::lire(dossier / "artefacts/pack/pack.json"), (std::vector<uint8_t>{'{', '}'}));
  const auto entree = maj_test::lire(d.chemin / "donnees/applications/fr.ostrevia.vantrel.desktop");
  const std::string texte(entree.begin(), entree.end());
  EXPECT_THAT(texte, HasSubstr(fmt::format("Exec=\"{}/vantrel\"", dossier.string())));
  EXPECT_THAT(texte, HasSubstr("Icon=fr.ostrevia.vantrel"));
  EXPECT_TRUE(fs::exists(d.chemin / "donnees/icons/hicolor/128x128/apps/fr.ostrevia.vantrel.png"));
  // A second run replaces the installation; a folder that is not one is left alone.
  EXPECT_EQ(maj_test::executer(fmt::format("XDG_DATA_HOME='{0}/donnees' '{1}/scripts/install' --construction '{0}/construction' "
                                           "--dossier '{2}' >/dev/null 2>&1",
                                           d.chemin.string(), VANTREL_SOURCE_DIR, dossier.string())),
            0);
  fs::create_directories(d.chemin / "autre");
  EXPECT_NE(maj_test::executer(fmt::format("XDG_DATA_HOME='{0}/donnees' '{1}/scripts/install' --construction '{0}/construction' "
                                           "--dossier '{0}/autre' >/dev/null 2>&1",
                                           d.chemin.string(), VANTREL_SOURCE_DIR)),
            0);
  EXPECT_TRUE(fs::is_empty(d.chemin / "autre"));
}

}  // namespace
}  // namespace vantrel_maj
