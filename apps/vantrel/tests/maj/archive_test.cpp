/*
 * Checks the unpacking of update packages, from archives built in memory and from one made by the
 * system's tar. Each test calls `deballer` on a temporary folder, then compares the resulting tree
 * or the error text. The refusals are driven by a table in which small limits make the size cases
 * cheap, and they also check that nothing was written outside the destination.
 */
#include "maj/archive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "outils.hpp"

namespace vantrel_maj {
namespace {

using maj_test::Entree;
using maj_test::tgz;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(Archive, UnpacksFilesAndFoldersWithTheirModes) {
  maj_test::DossierTemporaire d;
  // 133 characters (60 + 1 + 60 + 1 + 11), more than the 100 bytes of the name field in a tar
  // header.
  const std::string long_nom = std::string(60, 'a') + "/" + std::string(60, 'b') + "/fichier.txt";
  const auto paquet = tgz({
      {.nom = "./", .type = '5', .mode = 0755},
      {.nom = "./vantrel", .contenu = "#!binaire", .mode = 0755},
      {.nom = "artefacts/", .type = '5', .mode = 0755},
      {.nom = "artefacts/pack/pack.json", .contenu = std::string(70000, 'p')},
      {.nom = long_nom, .contenu = "loin"},
      {.nom = "vide", .contenu = ""},
  });
  const auto r = deballer(paquet, d.chemin);
  ASSERT_TRUE(r) << r.error();
  const auto arbre = maj_test::instantane(d.chemin);
  EXPECT_EQ(arbre.at("vantrel"), "#!binaire");
  // 70000 bytes fill 136 blocks of 512 and part of a 137th, so the padding of the last block must
  // not end up in the file.
  EXPECT_EQ(arbre.at("artefacts/pack/pack.json"), std::string(70000, 'p'));
  EXPECT_EQ(arbre.at(long_nom), "loin");
  EXPECT_EQ(arbre.at("vide"), "");
  struct stat s{};
  ASSERT_EQ(::stat((d.chemin / "vantrel").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((d.chemin / "vide").c_str(), &s), 0);
  // This entry was given no mode above and must come out as 0644, not executable.
  EXPECT_EQ(s.st_mode & 0777, 0644u);
}

TEST(Archive, RefusesHostileOrBrokenArchives) {
  const auto bon = tgz({{.nom = "a", .contenu = std::string(3000, 'x')}});
  auto tronque = bon;
  tronque.resize(tronque.size() / 2);
  auto corrompu = maj_test::tar({{.nom = "a", .contenu = "x"}});
  corrompu[0] = 'b';  // the header's checksum no longer holds
  struct Cas {
    const char* nom;
    std::vector<uint8_t> paquet;
    const char* attendu;
  } cas[] = {
      {"remontée", tgz({{.nom = "../dehors", .contenu = "x"}}), "refusé"},
      {"remontée au milieu", tgz({{.nom = "a/../../dehors", .contenu = "x"}}), "refusé"},
      {"nom absolu", tgz({{.nom = "/tmp/dehors", .contenu = "x"}}), "refusé"},
      {"lien symbolique", tgz({{.nom = "lien", .type = '2'}}), "ni un fichier ni un dossier"},
      {"lien physique", tgz({{.nom = "lien", .type = '1'}}), "ni un fichier ni un dossier"},
      {"périphérique", tgz({{.nom = "disque", .type = '3'}}), "ni un fichier ni un dossier"},
      {"tube", tgz({{.nom = "tube", .type = '6'}}), "ni un fichier ni un dossier"},
      {"en-tête pax", tgz({{.nom = "pax", .contenu = "30 path=x\n", .type = 'x'}}), "ni un fichier ni un dossier"},
      {"entrée trop grande", tgz({{.nom = "a", .contenu = std::string(2000, 'x')}}), "trop grande"},
      {"total trop grand",
       tgz({{.nom = "a", .contenu = std::string(900, 'x')}, {.nom = "b", .contenu = std::string(900, 'x')}}),
       "trop grand"},
      {"tronquée", tronque, "tronquée"},
      {"checksum faux", maj_test::gzip(corrompu), "corrompu"},
      {"pas gzip", maj_test::tar({{.nom = "a", .contenu = "x"}}), "gzip"},
      {"vide", {}, "tronquée"},
      {"en double", tgz({{.nom = "a", .contenu = "1"}, {.nom = "a", .contenu = "2"}}), "double"},
      {"fichier sous un fichier", tgz({{.nom = "a", .contenu = "1"}, {.nom = "a/b", .contenu = "2"}}), "impossible"},
  };
  for (const auto& c : cas) {
    maj_test::DossierTemporaire d;
    // With these limits a single entry of 2000 bytes breaks the 1000 allowed per entry, while two
    // of 900 each pass that test and break the total of 1500.
    const auto r = deballer(c.paquet, d.chemin, {.total = 1500, .entree = 1000, .entrees = 10});
    ASSERT_FALSE(r) << c.nom;
    EXPECT_THAT(r.error(), HasSubstr(c.attendu)) << c.nom;
    // Both climbing names, "../dehors" and "a/../../dehors", lead to this place beside the
    // destination.
    EXPECT_FALSE(fs::exists(d.chemin.parent_path() / "dehors")) << c.nom;
  }
  EXPECT_FALSE(fs::exists("/tmp/dehors"));
  maj_test::DossierTemporaire d;
  // The header announces 100000 bytes and the archive holds one. The default limits apply here, so
  // that the missing data is what gets reported and not the size.
  const auto r = deballer(tgz({{.nom = "a", .contenu = "x", .taille = 100000}}), d.chemin);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), HasSubstr("tronquée"));
}

TEST(Archive, TheOutputOfSystemTarIsRead) {
  // The archive has a folder of its own, so that tar does not pack its own output and the two
  // trees can be compared whole.
  maj_test::DossierTemporaire source, cible, archive;
  fs::create_directories(source.chemin / "artefacts/pack");
  maj_test::ecrire(source.chemin / "vantrel", "exe");
  maj_test::ecrire(source.chemin / "artefacts/pack/pack.json", "{}");
  ASSERT_EQ(maj_test::executer(fmt::format("tar --format=ustar --owner=0 --group=0 -C '{}' -czf '{}/p.tgz' .",
                                           source.chemin.string(), archive.chemin.string())),
            0);
  const auto paquet = maj_test::lire(archive.chemin / "p.tgz");
  const auto r = deballer(paquet, cible.chemin);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(maj_test::instantane(cible.chemin), maj_test::instantane(source.chemin));
}

}  // namespace
}  // namespace vantrel_maj
