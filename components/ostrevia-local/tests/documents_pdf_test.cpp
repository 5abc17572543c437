// PDF intake over the real PDFium library: the first-use start under the process-wide flag, the
// reader kept in the engine's slot, and the errors of the library and of damaged documents.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "documents/intake.hpp"
#include "merovan_pdf/extractor.hpp"
#include "pdf_builder.hpp"
#include "test_pack.hpp"

namespace ostrevia_local::documents {
namespace {

using merovan_core::testing::ScratchDir;
using merovan_pdf::testing::simple_pdf;
using merovan_pdf::testing::text_at;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The engine's PDF side as a test holds it: destroying it destroys the reader, which gives the
// process-wide flag back for the next test.
struct CotePdf {
  explicit CotePdf(std::filesystem::path bibliotheque) : pdfium(std::move(bibliotheque)) {}
  std::mutex verrou;
  std::optional<merovan_pdf::Extractor> lecteur;
  std::filesystem::path pdfium;
  LecteurPdf vue() { return {verrou, lecteur, pdfium}; }
};

class PdfIntake : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(merovan_pdf::LIVE.load()); }
  void TearDown() override { EXPECT_FALSE(merovan_pdf::LIVE.load()); }

  std::filesystem::path ecrire(std::string_view nom, const std::string& octets) {
    return dir_.write(nom, octets);
  }

  ScratchDir dir_;
};

const std::string kDeuxPages =
    simple_pdf({{text_at(72, 700, "Rapport de situation")}, {text_at(72, 700, "M. Paul Girard")}});

TEST_F(PdfIntake, DeuxPdfDeSuiteGardentLeMemeLecteur) {
  {
    CotePdf pdf(VANTREL_PDFIUM_LIBRARY);
    auto premier = extraire(ecrire("Bilan.PDF", kDeuxPages), pdf.vue());
    ASSERT_TRUE(premier.has_value()) << premier.error().message();
    EXPECT_EQ(premier->texte, "Rapport de situation\n\nM. Paul Girard");
    EXPECT_EQ(premier->document, (Document{"Bilan.PDF", Format::Pdf, kDeuxPages.size(), 2}));
    ASSERT_TRUE(pdf.lecteur.has_value());
    EXPECT_TRUE(merovan_pdf::LIVE.load());
    const merovan_pdf::Bindings* lecteur = &pdf.lecteur->bindings();

    auto second = extraire(ecrire("suite.pdf", simple_pdf({{text_at(72, 700, "Suite")}})), pdf.vue());
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(second->texte, "Suite");
    EXPECT_EQ(second->document.pages, 1u);
    EXPECT_EQ(&pdf.lecteur->bindings(), lecteur);
    EXPECT_TRUE(merovan_pdf::LIVE.load());
  }
  EXPECT_FALSE(merovan_pdf::LIVE.load());
}

TEST_F(PdfIntake, BibliothequeAbsentePuisMiseEnPlace) {
  const auto chemin = dir_.path() / "pdfium" / "libpdfium.so";
  CotePdf pdf(chemin);
  const auto document = ecrire("bilan.pdf", kDeuxPages);

  auto echec = extraire(document, pdf.vue());
  ASSERT_FALSE(echec.has_value());
  EXPECT_TRUE(echec.error().est<Erreur::LectureDocument>());
  EXPECT_THAT(echec.error().message(),
              StartsWith("lecture du document : bibliothèque PDFium : " + chemin.string() + " : "));
  EXPECT_FALSE(pdf.lecteur.has_value());
  EXPECT_FALSE(merovan_pdf::LIVE.load());
  EXPECT_TRUE(pdf.verrou.try_lock());
  pdf.verrou.unlock();

  std::filesystem::create_directories(chemin.parent_path());
  std::filesystem::copy_file(VANTREL_PDFIUM_LIBRARY, chemin);
  auto reussite = extraire(document, pdf.vue());
  ASSERT_TRUE(reussite.has_value()) << reussite.error().message();
  EXPECT_EQ(reussite->document.pages, 2u);
  EXPECT_TRUE(pdf.lecteur.has_value());
}

TEST_F(PdfIntake, PdfiumDejaInitialiseAilleurs) {
  CotePdf pdf(VANTREL_PDFIUM_LIBRARY);
  merovan_pdf::LIVE.store(true);
  auto e = extraire(ecrire("bilan.pdf", kDeuxPages), pdf.vue());
  const bool toujours_pris = merovan_pdf::LIVE.load();
  merovan_pdf::LIVE.store(false);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message(),
            "lecture du document : bibliothèque PDFium : PDFium est déjà initialisé dans ce processus");
  EXPECT_TRUE(toujours_pris);  // someone else's flag is left alone
  EXPECT_FALSE(pdf.lecteur.has_value());
}

TEST_F(PdfIntake, PdfAbimeEntreDeuxBons) {
  CotePdf pdf(VANTREL_PDFIUM_LIBRARY);
  ASSERT_TRUE(extraire(ecrire("un.pdf", kDeuxPages), pdf.vue()).has_value());

  for (const std::string& abime : {std::string("%PDF-1.4\nrien de lisible"), kDeuxPages.substr(0, 40)}) {
    auto e = extraire(ecrire("abime.pdf", abime), pdf.vue());
    ASSERT_FALSE(e.has_value());
    EXPECT_THAT(e.error().message(), StartsWith("lecture du document : pdf invalide : "));
    EXPECT_THAT(e.error().message(), HasSubstr("PDFium ne peut pas ouvrir le document"));
    EXPECT_TRUE(pdf.lecteur.has_value());
  }

  auto troisieme =
      extraire(ecrire("trois.pdf", simple_pdf({{text_at(72, 700, "Encore lisible")}})), pdf.vue());
  ASSERT_TRUE(troisieme.has_value()) << troisieme.error().message();
  EXPECT_EQ(troisieme->texte, "Encore lisible");
}

TEST_F(PdfIntake, PagesSansTexte) {
  CotePdf pdf(VANTREL_PDFIUM_LIBRARY);
  const std::string vide = simple_pdf({{"% rien\n"}, {"% rien\n"}, {"% rien\n"}});
  auto e = extraire(ecrire("scan.pdf", vide), pdf.vue());
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(e->texte, "");
  EXPECT_EQ(e->document.pages, 3u);
}

TEST_F(PdfIntake, LeVerrouEstRenduApresLExtraction) {
  CotePdf pdf(VANTREL_PDFIUM_LIBRARY);
  ASSERT_TRUE(extraire(ecrire("un.pdf", kDeuxPages), pdf.vue()).has_value());
  EXPECT_TRUE(pdf.verrou.try_lock());
  pdf.verrou.unlock();
  ASSERT_FALSE(extraire(ecrire("abime.pdf", "%PDF-1.4"), pdf.vue()).has_value());
  EXPECT_TRUE(pdf.verrou.try_lock());
  pdf.verrou.unlock();
}

TEST_F(PdfIntake, PremiersPdfSimultanes) {
  // Several callers bring the first PDFs at once: one starts PDFium, the others wait for the lock
  // and use the same reader; none sees the library as started by someone else.
  CotePdf pdf(VANTREL_PDFIUM_LIBRARY);
  const auto document = ecrire("bilan.pdf", kDeuxPages);
  constexpr int kAppelants = 4;
  std::vector<std::string> textes(kAppelants);
  {
    std::vector<std::jthread> appelants;
    for (int i = 0; i < kAppelants; ++i) {
      appelants.emplace_back([&, i] {
        auto e = extraire(document, pdf.vue());
        textes[i] = e ? e->texte : e.error().message();
      });
    }
  }
  for (const std::string& t : textes) EXPECT_EQ(t, "Rapport de situation\n\nM. Paul Girard");
}

}  // namespace
}  // namespace ostrevia_local::documents
