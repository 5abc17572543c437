// The engine's document operations with the shipped model and pack: a Word file and a PDF written
// by the test come out protected, with no clear value of their correspondence left in the text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "merovan_docx/export.hpp"
#include "ostrevia_local/artefacts.hpp"
#include "ostrevia_local/documents.hpp"
#include "ostrevia_local/moteur.hpp"
#include "pdf_builder.hpp"
#include "test_pack.hpp"

namespace ostrevia_local {
namespace {

using documents::Document;
using documents::Format;
using merovan_core::testing::ScratchDir;
using merovan_pdf::testing::simple_pdf;
using merovan_pdf::testing::text_at;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;

// Takes the usual layout under the resources directory, then replaces the PDFium and reader paths
// with those fixed at build time. The load is checked with EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value. A failed load therefore comes back as a null
// pointer, which `SetUp` turns into a fatal failure.
std::shared_ptr<Moteur> charger_moteur() {
  Artefacts artefacts = Artefacts::depuis_racine(std::filesystem::path(VANTREL_RESOURCES_DIR) / "artefacts");
  artefacts.pdfium = VANTREL_PDFIUM_LIBRARY;
  artefacts.lecteur = VANTREL_LECTEUR;
  auto moteur = Moteur::charger(artefacts, 1);
  EXPECT_TRUE(moteur.has_value()) << (moteur ? "" : moteur.error().message());
  return moteur ? *moteur : nullptr;
}

// Every pair of the table is gone from the protected text, and the table is not empty.
void aucune_valeur_en_clair(const resultat::Resultat& r) {
  // Without this check an engine that detected nothing would pass, since the loop below would have
  // no pair to examine.
  EXPECT_THAT(r.correspondances, Not(IsEmpty()));
  for (const auto& [clair, pseudo] : r.correspondances) {
    // A plain substring search, so a clear value left inside a longer word also fails.
    EXPECT_THAT(r.texte_protege, Not(HasSubstr(clair))) << clair << " -> " << pseudo;
  }
}

// The engine is loaded once for the suite and shared by its tests, while each test gets a scratch
// directory of its own.
class FichiersProteges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { moteur_ = charger_moteur(); }
  static void TearDownTestSuite() { moteur_.reset(); }
  // A fatal failure here makes gtest skip the test body, so the bodies may dereference `moteur_`
  // without a check.
  void SetUp() override { ASSERT_NE(moteur_, nullptr); }

  static std::shared_ptr<Moteur> moteur_;
  ScratchDir dir_;
};
std::shared_ptr<Moteur> FichiersProteges::moteur_;

// The source is a real Word file made in memory by the exporter, so its exact byte count is known
// and can be compared with the reported size.
TEST_F(FichiersProteges, Word) {
  auto octets = merovan_docx::export_to_word(
      "## Compte rendu d'entretien\n"
      "Mme Claire Martin est joignable au 06 12 34 56 78 ou par courriel à claire.martin@exemple.fr.\n"
      "Elle est née le 14/03/1985.",
      "", {});
  ASSERT_TRUE(octets.has_value());
  const auto chemin = dir_.write("Entretien.docx", std::string(octets->begin(), octets->end()));
  auto f = moteur_->pseudonymiser_fichier(chemin);
  ASSERT_TRUE(f.has_value()) << f.error().message();
  // A Word document reports no page count, hence the empty last field.
  EXPECT_EQ(f->document, (Document{"Entretien.docx", Format::Docx, octets->size(), std::nullopt}));
  EXPECT_THAT(f->resultat.texte_original, HasSubstr("06 12 34 56 78"));
  EXPECT_THAT(f->resultat.correspondances, Contains(Pair("claire.martin@exemple.fr", "<EMAIL_1>")));
  aucune_valeur_en_clair(f->resultat);
}

TEST_F(FichiersProteges, PdfPuisCorrespondancePoursuivie) {
  // Two pages with one line each, so the page count below must be 2. Each é is written as the
  // single byte E9, as in Latin-1, not as UTF-8.
  const std::string pdf = simple_pdf({{text_at(72, 700, "Courriel : claire.martin@exemple.fr")},
                                      {text_at(72, 700, "T\xE9l\xE9phone : 06 12 34 56 78")}});
  const auto chemin = dir_.write("bilan.pdf", pdf);
  auto premier = moteur_->pseudonymiser_fichier(chemin);
  ASSERT_TRUE(premier.has_value()) << premier.error().message();
  EXPECT_EQ(premier->document, (Document{"bilan.pdf", Format::Pdf, pdf.size(), 2}));
  aucune_valeur_en_clair(premier->resultat);

  // A second file continuing the first one's correspondence keeps its placeholders.
  merovan_core::Mapping prior{premier->resultat.correspondances, premier->resultat.compteurs};
  const auto suite = dir_.write("suite.txt", "Nouveau courriel de claire.martin@exemple.fr\r\n");
  // The table built from the first file is passed in, so the address must find its existing
  // <EMAIL_1> again.
  auto second = moteur_->pseudonymiser_fichier(suite, &prior);
  ASSERT_TRUE(second.has_value()) << second.error().message();
  // The original text is the decoded one: the file's CR LF has become a single LF.
  EXPECT_EQ(second->resultat.texte_original, "Nouveau courriel de claire.martin@exemple.fr\n");
  EXPECT_THAT(second->resultat.texte_protege, HasSubstr("<EMAIL_1>"));
  // The second file brings no value that the table lacks, so the table must come out with the same
  // pairs in the same order.
  EXPECT_EQ(prior.forward, premier->resultat.correspondances);
  aucune_valeur_en_clair(second->resultat);
}

TEST_F(FichiersProteges, Erreurs) {
  // The page's content is only a PDF comment. The file can be read but yields no text, and the
  // engine reports that as an error of its own kind.
  auto vide = moteur_->pseudonymiser_fichier(dir_.write("scan.pdf", simple_pdf({{"% rien\n"}})));
  ASSERT_FALSE(vide.has_value());
  EXPECT_TRUE(vide.error().est<Erreur::TexteVide>());
  // `extraire` alone succeeds on the same file.
  auto lu = moteur_->extraire(dir_.path() / "scan.pdf");
  ASSERT_TRUE(lu.has_value()) << lu.error().message();
  EXPECT_EQ(lu->document.pages, 1u);

  // This file is not written at all: the refusal comes from the name, otherwise the message would
  // speak of a missing file.
  auto odt = moteur_->pseudonymiser_fichier(dir_.path() / "lettre.odt");
  ASSERT_FALSE(odt.has_value());
  EXPECT_EQ(odt.error().message(), "format non pris en charge : .odt (formats acceptés : .txt, .docx, .pdf)");

  // A PDF header with nothing behind it; the engine passes on the reader's error with its prefix.
  auto abime = moteur_->pseudonymiser_fichier(dir_.write("abime.pdf", "%PDF-1.4"));
  ASSERT_FALSE(abime.has_value());
  EXPECT_THAT(abime.error().message(), ::testing::StartsWith("lecture du document : pdf invalide : "));
}

}  // namespace
}  // namespace ostrevia_local
