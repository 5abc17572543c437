// Writing an export: the extension rule, the whole replacement of the target and what a failed
// write leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "assistant/commandes.hpp"
#include "assistant/conversations.hpp"
#include "assistant/base.hpp"
#include "processus.hpp"
#include "shell/ecriture.hpp"
#include "stockage/base_support.hpp"
#include "support.hpp"

namespace vantrel_assistant::test {
namespace {

using ostrevia_local::stockage::test::DossierTemporaire;
using ostrevia_local::stockage::test::octets_du_fichier;
using vantrel_shell::extension;
using vantrel_shell::remplacer_fichier;

// Checks which names an export accepts and what the folder holds after each attempt. entrees lists
// the folder sorted, since directory iteration has no set order, so a leftover temporary file
// shows up as an extra name. Most tests go through exporter, which grants the path and runs
// ecrire_export with the bytes as a JSON array; the size and interruption tests call
// remplacer_fichier directly. Each test has its own temporary folder, so the expected listings are
// complete.
std::vector<std::string> entrees(const fs::path& dossier) {
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(dossier)) noms.push_back(e.path().filename().string());
  std::sort(noms.begin(), noms.end());
  return noms;
}

// Going through unsigned char keeps bytes above 127 positive: where char is signed, 0xff would
// otherwise enter the array as -1 instead of 255.
json tableau(const std::string& s) {
  json t = json::array();
  for (unsigned char c : s) t.push_back(c);
  return t;
}

TEST(ExportExtension, DernierComposantSeulement) {
  struct Cas {
    std::string chemin;
    std::optional<std::string> attendu;
  };
  // A trailing slash is ignored, but a dot in a parent folder does not count, so "a.pdf/b" has no
  // extension. A leading dot alone gives none either, while "rapport." gives an empty one, which
  // is a different result. ASCII letters are lowered and "é" is kept; a stray 0xff or a UTF-8
  // sequence cut short gives none.
  const Cas cas[] = {
      {"x.PDF", "pdf"},       {"/tmp/a.b.pdf", "pdf"}, {"dossier/x.pdf/", "pdf"}, {"rapport", std::nullopt},
      {".pdf", std::nullopt}, {"rapport.", ""},        {"x.pdf.txt", "txt"},      {"..", std::nullopt},
      {"a/..", std::nullopt}, {".", std::nullopt},     {"", std::nullopt},        {"a.pdf/b", std::nullopt},
      {"x.Pdé", "pdé"},       {"x.\xff", std::nullopt}, {"x.pd\xc3", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(extension(c.chemin), c.attendu) << c.chemin;
}

class Export : public ::testing::Test {
 protected:
  // The path as if the user had chosen it in the save dialog.
  vantrel_shell::Issue exporter(const std::string& chemin, const std::string& octets) {
    // Granted on each call, so that the refusals seen in these tests come from the name or the
    // file system and not from a missing authorisation.
    application_.autorisations().accorder_ecriture(chemin);
    return appeler_tache(application_, ecrire_export, "ecrire_export", {{"chemin", chemin}, {"octets", tableau(octets)}});
  }
  DossierTemporaire dossier_;
  vantrel_shell::ApplicationEnregistreuse application_;
};

TEST_F(Export, NomsAcceptesEcritsOctetPourOctet) {
  // The length is explicit because a NUL sits in the middle. The 17 bytes are 9 for the header and
  // its newline, the NUL, two high bytes, 4 for " fin" and the literal's own terminator.
  const std::string pdf("%PDF-1.7\n\0\xff\x80 fin", 17);
  for (const char* nom : {"x.PDF", "a.b.pdf"}) {
    const auto r = exporter((dossier_.chemin() / nom).string(), pdf);
    ASSERT_TRUE(r.has_value()) << nom << " : " << r.error();
    EXPECT_EQ(octets_du_fichier(dossier_.chemin() / nom), pdf) << nom;
  }
  // The names keep their case: the lowered extension serves the check, not the file written.
  EXPECT_EQ(entrees(dossier_.chemin()), (std::vector<std::string>{"a.b.pdf", "x.PDF"}));
}

TEST_F(Export, NomsRefusesNeCreentRien) {
  for (const char* nom : {"rapport", ".pdf", "rapport.", "x.pdf.txt", "..", "x.\xff"}) {
    const auto r = exporter((dossier_.chemin() / nom).string(), "%PDF");
    ASSERT_FALSE(r.has_value()) << nom;
    EXPECT_EQ(r.error(), "Export possible en .pdf seulement.") << nom;
  }
  EXPECT_TRUE(entrees(dossier_.chemin()).empty());
}

TEST_F(Export, DossierAbsentDonneLeTexteDuSysteme) {
  // The writer does not create missing parent folders; the system's error comes back as it is.
  const auto r = exporter((dossier_.chemin() / "absent" / "x.pdf").string(), "%PDF");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(entrees(dossier_.chemin()).empty());
}

TEST_F(Export, UnFichierExistantEstRemplaceEnEntier) {
  const fs::path cible = dossier_.chemin() / "x.pdf";
  // Much longer than the new content: writing "court" over it without truncating would leave 9995
  // old bytes at the end.
  std::ofstream(cible) << std::string(10000, 'a');
  ASSERT_TRUE(exporter(cible.string(), "court").has_value());
  EXPECT_EQ(octets_du_fichier(cible), "court");
  EXPECT_EQ(entrees(dossier_.chemin()), (std::vector<std::string>{"x.pdf"}));
}

TEST_F(Export, UnDossierALaPlaceDeLaCibleEstRefuseSansTrace) {
  const fs::path cible = dossier_.chemin() / "x.pdf";
  // The inner folder makes the target non-empty, so any attempt to clear it away would be seen.
  fs::create_directories(cible / "dedans");
  const auto r = exporter(cible.string(), "%PDF");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  EXPECT_TRUE(fs::is_directory(cible / "dedans"));
  EXPECT_EQ(entrees(dossier_.chemin()), (std::vector<std::string>{"x.pdf"}));
}

TEST_F(Export, UnLienEstRemplaceSansEcrireAuBout) {
  const fs::path vise = dossier_.chemin() / "autre.txt";
  std::ofstream(vise) << "intact";
  const fs::path cible = dossier_.chemin() / "x.pdf";
  // Opening the target for writing would follow the link and overwrite autre.txt. Replacing the
  // directory entry swaps the link itself for a regular file.
  fs::create_symlink(vise, cible);
  ASSERT_TRUE(exporter(cible.string(), "%PDF").has_value());
  EXPECT_FALSE(fs::is_symlink(cible));
  EXPECT_EQ(octets_du_fichier(cible), "%PDF");
  EXPECT_EQ(octets_du_fichier(vise), "intact");
}

TEST_F(Export, DesDizainesDeMegaOctetsEcritsEnEntier) {
  // Straight to the writer: the page's byte array of that size is only a cost to the test.
  std::vector<std::uint8_t> gros(40 * 1024 * 1024);
  // The pattern repeats every 251 bytes, which divides no power of two. A lost or doubled
  // 4096-byte block would shift it by 80 and show in the comparison.
  for (size_t i = 0; i < gros.size(); ++i) gros[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  const fs::path cible = dossier_.chemin() / "gros.pdf";
  ASSERT_TRUE(remplacer_fichier(cible.string(), gros).has_value());
  const std::string relu = octets_du_fichier(cible);
  // Must stop the test on a mismatch, as std::equal below takes its length from gros and would
  // read past a shorter relu.
  ASSERT_EQ(relu.size(), gros.size());
  EXPECT_TRUE(std::equal(gros.begin(), gros.end(), reinterpret_cast<const std::uint8_t*>(relu.data())));
}

TEST_F(Export, EcritureInterrompueLaisseLaCibleIntacteEtAucunTemporaire) {
  const fs::path cible = dossier_.chemin() / "x.pdf";
  std::ofstream(cible) << "ancien export";
  // The 64 KiB write exceeds the limit of 4096 and fails partway. The lambda returns its outcome
  // as text so that it can be checked out here.
  const std::string texte = vantrel_test::dans_enfant_sous_limite(4096, [&] {
    const std::vector<std::uint8_t> octets(64 * 1024, 'p');
    const auto r = remplacer_fichier(cible.string(), octets);
    return r ? std::string("succès") : message(r.error());
  });
  EXPECT_EQ(texte, "File too large (os error 27)");
  // The old content survives only because the new bytes do not go into the target itself before
  // they are complete.
  EXPECT_EQ(octets_du_fichier(cible), "ancien export");
  EXPECT_EQ(entrees(dossier_.chemin()), (std::vector<std::string>{"x.pdf"}));
}

}  // namespace
}  // namespace vantrel_assistant::test
