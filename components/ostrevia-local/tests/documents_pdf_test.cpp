// Word and PDF intake through the document reader process, over the real PDFium library: PDFium is
// started in the reader only, a missing library is found again once it is put in place, damaged
// documents are refused, and hostile documents end within the reader's bounds with a French error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <zlib.h>

#include <filesystem>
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
using merovan_pdf::testing::PdfWriter;
using merovan_pdf::testing::simple_pdf;
using merovan_pdf::testing::SimplePage;
using merovan_pdf::testing::text_at;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The library path is a parameter so that a test can point the reader at a place where the library
// is not there yet, and the limits so that a test can tighten them. Other callers get the real
// library and the default limits.
Lecteur lecteur(std::filesystem::path pdfium = VANTREL_PDFIUM_LIBRARY, LimitesLecture limites = {}) {
  return Lecteur{VANTREL_LECTEUR, std::move(pdfium), limites};
}

// The check in `TearDown` runs after each test, so it covers failed reads as well as successful
// ones.
class PdfIntake : public ::testing::Test {
 protected:
  // PDFium is never started in the application's own process.
  void TearDown() override { EXPECT_FALSE(merovan_pdf::LIVE.load()); }

  std::filesystem::path ecrire(std::string_view nom, const std::string& octets) { return dir_.write(nom, octets); }

  ScratchDir dir_;
};

// The pages hold one line each; their texts are expected joined by a blank line, "\n\n".
const std::string kDeuxPages =
    simple_pdf({{text_at(72, 700, "Rapport de situation")}, {text_at(72, 700, "M. Paul Girard")}});

// Two reads in a row must be independent: the second result holds only its own text and page
// count. The upper-case extension is accepted, while the reported name keeps the case it has on
// disk.
TEST_F(PdfIntake, DeuxPdfDeSuite) {
  auto premier = extraire(ecrire("Bilan.PDF", kDeuxPages), lecteur());
  ASSERT_TRUE(premier.has_value()) << premier.error().message();
  EXPECT_EQ(premier->texte, "Rapport de situation\n\nM. Paul Girard");
  EXPECT_EQ(premier->document, (Document{"Bilan.PDF", Format::Pdf, kDeuxPages.size(), 2}));

  auto second = extraire(ecrire("suite.pdf", simple_pdf({{text_at(72, 700, "Suite")}})), lecteur());
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(second->texte, "Suite");
  EXPECT_EQ(second->document.pages, 1u);
}

// The same library path is tried before and after the file exists, in one process. A failure
// remembered from the first attempt would make the second one fail too.
TEST_F(PdfIntake, BibliothequeAbsentePuisMiseEnPlace) {
  const auto chemin = dir_.path() / "pdfium" / "libpdfium.so";
  const auto document = ecrire("bilan.pdf", kDeuxPages);

  auto echec = extraire(document, lecteur(chemin));
  ASSERT_FALSE(echec.has_value());
  EXPECT_TRUE(echec.error().est<Erreur::LectureDocument>());
  // The message must name the library path that was tried; the reason after the last colon is left
  // unchecked.
  EXPECT_THAT(echec.error().message(),
              StartsWith("lecture du document : bibliothèque PDFium : " + chemin.string() + " : "));

  // `copy_file` does not create missing directories, so the parent has to exist first.
  std::filesystem::create_directories(chemin.parent_path());
  std::filesystem::copy_file(VANTREL_PDFIUM_LIBRARY, chemin);
  auto reussite = extraire(document, lecteur(chemin));
  ASSERT_TRUE(reussite.has_value()) << reussite.error().message();
  EXPECT_EQ(reussite->document.pages, 2u);
}

// Damaged files are read between two good ones, to show that a refusal leaves nothing behind that
// spoils the next read.
TEST_F(PdfIntake, PdfAbimeEntreDeuxBons) {
  ASSERT_TRUE(extraire(ecrire("un.pdf", kDeuxPages), lecteur()).has_value());
  // Two kinds of damage: a valid header followed by junk, and a real document cut after its first
  // 40 bytes.
  for (const std::string& abime : {std::string("%PDF-1.4\nrien de lisible"), kDeuxPages.substr(0, 40)}) {
    auto e = extraire(ecrire("abime.pdf", abime), lecteur());
    ASSERT_FALSE(e.has_value());
    EXPECT_THAT(e.error().message(), StartsWith("lecture du document : pdf invalide : "));
    EXPECT_THAT(e.error().message(), HasSubstr("PDFium ne peut pas ouvrir le document"));
  }
  auto troisieme = extraire(ecrire("trois.pdf", simple_pdf({{text_at(72, 700, "Encore lisible")}})), lecteur());
  ASSERT_TRUE(troisieme.has_value()) << troisieme.error().message();
  EXPECT_EQ(troisieme->texte, "Encore lisible");
}

// A document without text is a success at this level, with an empty string and the right page
// count. The separators between pages must not appear either: joining three empty texts with
// "\n\n" would give four line feeds instead of nothing.
TEST_F(PdfIntake, PagesSansTexte) {
  const std::string vide = simple_pdf({{"% rien\n"}, {"% rien\n"}, {"% rien\n"}});
  auto e = extraire(ecrire("scan.pdf", vide), lecteur());
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(e->texte, "");
  EXPECT_EQ(e->document.pages, 3u);
}

// Four threads read the same file at once, each through its own `extraire` call, and all must get
// the full text.
TEST_F(PdfIntake, LecteursSimultanes) {
  const auto document = ecrire("bilan.pdf", kDeuxPages);
  constexpr int kAppelants = 4;
  // Sized before the threads start and not resized afterwards, so each thread can write its own
  // slot without a lock.
  std::vector<std::string> textes(kAppelants);
  {
    // The inner block matters: destroying the `jthread` objects at its end joins them, so the
    // texts are compared only once each thread has finished.
    std::vector<std::jthread> appelants;
    for (int i = 0; i < kAppelants; ++i) {
      // `i` is captured by value because the loop goes on changing it while the thread runs; the
      // rest is shared by reference.
      appelants.emplace_back([&, i] {
        auto e = extraire(document, lecteur());
        // An error is stored in place of the text, so the comparison on the main thread shows its
        // message.
        textes[i] = e ? e->texte : e.error().message();
      });
    }
  }
  for (const std::string& t : textes) EXPECT_EQ(t, "Rapport de situation\n\nM. Paul Girard");
}

// Only the program path is wrong here; the document and the library are good. The error must name
// the program by its file name, without its directory.
TEST_F(PdfIntake, LecteurIntrouvable) {
  Lecteur absent = lecteur();
  absent.programme = dir_.path() / "vantrel-lecteur";
  auto e = extraire(ecrire("bilan.pdf", kDeuxPages), absent);
  ASSERT_FALSE(e.has_value());
  EXPECT_THAT(e.error().message(), StartsWith("lecture du document : lecteur de documents : démarrage de "
                                              "vantrel-lecteur impossible"));
}

// One page whose content stream, compressed, inflates to `octets` bytes of text-drawing operators.
std::string flux_geant(std::size_t octets) {
  std::string brut;
  // The loop below can pass `octets` by at most 13 bytes, as each line has 14, and the closing
  // operator adds 3. The 64 spare bytes therefore avoid a reallocation of the large buffer.
  brut.reserve(octets + 64);
  brut = "BT /F1 1 Tf\n";
  while (brut.size() < octets) brut += "1 0 Td (a) Tj\n";
  brut += "ET\n";
  // `compressBound` gives the worst-case size, so the output buffer cannot be too small. `taille`
  // goes into `compress2` as the capacity and comes out as the length written.
  uLongf taille = compressBound(static_cast<uLong>(brut.size()));
  std::string comprime(taille, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(comprime.data()), &taille,
                      reinterpret_cast<const Bytef*>(brut.data()), static_cast<uLong>(brut.size()), 9),
            Z_OK);
  // Drops the unused tail, so that the stream holds the compressed data alone.
  comprime.resize(taille);
  PdfWriter w;
  const int police = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int contenu = w.add_stream("/Filter /FlateDecode", comprime);
  // The page names its parent and the parent lists the page, so the parent's object number is
  // reserved before the page is written and its content is set afterwards.
  const int pages = w.reserve();
  const int page = w.add(fmt::format(
      "<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Contents {} 0 R /Resources << /Font << /F1 {} 0 R >> >> >>",
      pages, contenu, police));
  w.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  return w.finish(w.add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages)));
}

// Files that are small on disk but costly to read must end in an error and not exhaust memory or
// time.
TEST_F(PdfIntake, DocumentsHostilesBornes) {
  // Small bounds keep the test short; the default ones only scale these.
  const LimitesLecture limites{.memoire = std::uint64_t{300} << 20,
                               .temps_calcul = std::chrono::seconds(3),
                               .duree = std::chrono::seconds(6)};
  struct Cas {
    const char* nom;
    std::string octets;
  };
  // The second file inflates to 64 MiB of drawing operators from a single page.
  const Cas cas[] = {
      {"formes.pdf", merovan_pdf::testing::form_fan_pdf(8, 8, "Jean Dupont")},
      {"flux.pdf", flux_geant(std::size_t{64} << 20)},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Under 200 KiB each, far below the size cap on files, so it is the cost of reading that stops
    // them and not their size.
    EXPECT_LT(c.octets.size(), 200u * 1024);
    auto e = extraire(ecrire(c.nom, c.octets), lecteur(VANTREL_PDFIUM_LIBRARY, limites));
    ASSERT_FALSE(e.has_value());
    // Which bound is reached first can vary with the document and the machine, so both endings are
    // accepted: the reader stopped as a whole, or a limit exceeded on page 1.
    EXPECT_THAT(e.error().message(), ::testing::AnyOf(
                                         StartsWith("lecture du document : document trop complexe pour être lu : "),
                                         StartsWith("lecture du document : pdf invalide : page 1 : plus de ")));
    // The first file contains this name; an error message must not carry text from the document.
    EXPECT_THAT(e.error().message(), ::testing::Not(HasSubstr("Dupont")));
  }
}

}  // namespace
}  // namespace ostrevia_local::documents
