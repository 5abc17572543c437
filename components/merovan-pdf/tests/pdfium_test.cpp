// The reader over the real PDFium library, on PDFs written by the tests and on the committed files
// of tests/data (made by tools/pdf-fixtures/make_fixtures.py).
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "merovan_pdf/extractor.hpp"
#include "pdf_builder.hpp"

namespace merovan_pdf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PdfWriter;
using testing::simple_pdf;
using testing::SimplePage;
using testing::text_at;

std::string read_data(const std::string& name) {
  std::ifstream in(std::string(VANTREL_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PdfiumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto e = Extractor::open(VANTREL_PDFIUM_LIBRARY);
    ASSERT_TRUE(e.has_value()) << e.error().message();
    extractor_.emplace(std::move(*e));
  }

  std::vector<std::string> texts(const std::string& pdf) {
    auto t = extractor_->extract_pages(pdf);
    EXPECT_TRUE(t.has_value()) << t.error().message();
    return t ? *t : std::vector<std::string>{};
  }

  std::optional<Extractor> extractor_;
};

TEST_F(PdfiumTest, LinesAndWordsInStandardFonts) {
  const std::string pdf =
      simple_pdf({{text_at(72, 700, "Bonjour le monde") + text_at(72, 680, "Nom :    Dupont", 12, "F2") +
                   "BT /F3 10 Tf 72 650 Td (A) Tj 100 0 Td (B) Tj ET\n" +
                   "BT /F1 12 Tf 72 620 Td [(Nom) -2000 (Durand) -100 (Jean)] TJ ET\n" +
                   text_at(72, 600, "\xE9l\xE8ve \x80 \x9C")}});
  EXPECT_THAT(texts(pdf), ElementsAre("Bonjour le monde\nNom : Dupont\nA B\nNom DurandJean\nélève € œ"));
}

TEST_F(PdfiumTest, BoxOfAHelveticaGlyph) {
  // Helvetica B: advance 667, descent -207; at size 12 from (72, 700) on a 612 x 792 page.
  auto pages = extractor_->page_chars(simple_pdf({{text_at(72, 700, "B")}}));
  ASSERT_TRUE(pages.has_value());
  ASSERT_EQ(pages->size(), 1u);
  ASSERT_EQ((*pages)[0].size(), 1u);
  const Char& b = (*pages)[0][0];
  EXPECT_EQ(b.text, "B");
  EXPECT_NEAR(b.x0, 72, 1e-3);
  EXPECT_NEAR(b.x1, 72 + 12 * 0.667, 1e-3);
  EXPECT_NEAR(b.top, 792 - (700 + 12 - 12 * 0.207), 1e-3);
  EXPECT_NEAR(b.bottom, 792 - (700 - 12 * 0.207), 1e-3);
  EXPECT_TRUE(b.upright);
}

TEST_F(PdfiumTest, PagesInOrderAndJoined) {
  const std::string pdf =
      simple_pdf({{text_at(72, 700, "Premier")}, {"% rien\n"}, {text_at(72, 700, "Troisi\xE8me")}});
  const std::vector<std::string> pages = texts(pdf);
  EXPECT_THAT(pages, ElementsAre("Premier", "", "Troisième"));
  EXPECT_EQ(join_pages(pages), "Premier\n\nTroisième");
}

TEST_F(PdfiumTest, ADocumentWithoutPages) { EXPECT_THAT(texts(simple_pdf({})), IsEmpty()); }

TEST_F(PdfiumTest, BytesThatAreNotAPdf) {
  const std::string good = simple_pdf({{text_at(72, 700, "Un")}});
  for (const std::string& bytes :
       {std::string("pas un PDF"), std::string(), good.substr(0, good.size() / 2)}) {
    auto t = extractor_->extract_pages(bytes);
    ASSERT_FALSE(t.has_value());
    // PDFium's FPDF_ERR_FORMAT.
    EXPECT_EQ(t.error(), PdfError::document("PDFium ne peut pas ouvrir le document (erreur 3)"));
  }
}

TEST_F(PdfiumTest, APageThatCannotBeLoadedFailsTheDocument) {
  PdfWriter w;
  const int catalog = w.reserve();
  const int tree = w.reserve();
  const int font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int content = w.add_stream("", text_at(72, 700, "Premier"));
  const int page =
      w.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Contents {} 0 R /Resources "
                        "<< /Font << /F1 {} 0 R >> >> >>",
                        tree, content, font));
  const int not_a_page = w.add("42");
  w.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", tree));
  w.set(tree, fmt::format("<< /Type /Pages /Kids [{} 0 R {} 0 R] /Count 2 >>", page, not_a_page));
  auto t = extractor_->extract_pages(w.finish(catalog));
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), PdfError::document("page 2 illisible"));
}

TEST_F(PdfiumTest, GlyphsDrawnWinOverActualText) {
  const std::string pdf =
      simple_pdf({{"/Span << /ActualText (Remplacement) >> BDC\n" + text_at(72, 700, "Dessin") + "EMC\n"}});
  EXPECT_THAT(texts(pdf), ElementsAre("Dessin"));
}

TEST_F(PdfiumTest, TextInFormXObjects) {
  // Placed once at (72, 700) and once at (72, 600) scaled twice.
  const std::string pdf = read_data("form_xobject.pdf");
  EXPECT_THAT(texts(pdf), ElementsAre("Avant le formulaire\nService social\nService social"));
  auto pages = extractor_->page_chars(pdf);
  ASSERT_TRUE(pages.has_value());
  std::vector<const Char*> s;
  for (const Char& c : (*pages)[0]) {
    if (c.text == "S") s.push_back(&c);
  }
  ASSERT_EQ(s.size(), 2u);
  // Times-Roman S: advance 556 at size 12, then twice as wide.
  EXPECT_NEAR(s[0]->x1 - s[0]->x0, 12 * 0.556, 1e-3);
  EXPECT_NEAR(s[1]->x1 - s[1]->x0, 2 * 12 * 0.556, 1e-3);
  EXPECT_NEAR(s[1]->x0, 72, 1e-3);
}

// A page that draws form 0, each form i drawing its text "Ni" and then form i + 1 shifted by one
// unit; with `cycle` the last form draws form 0 again.
std::string nested_forms(int depth, bool cycle) {
  PdfWriter w;
  const int catalog = w.reserve();
  const int tree = w.reserve();
  const int font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::vector<int> forms;
  for (int i = 0; i < depth; ++i) forms.push_back(w.reserve());
  for (int i = 0; i < depth; ++i) {
    std::string content = fmt::format("BT /F1 12 Tf 0 0 Td (N{}) Tj ET\n", i);
    const int next = i + 1 < depth ? forms[i + 1] : cycle ? forms[0] : 0;
    std::string xobjects;
    if (next != 0) {
      content += "q 1 0 0 1 1 1 cm /X Do Q\n";
      xobjects = fmt::format("/XObject << /X {} 0 R >>", next);
    }
    w.set(forms[i],
          fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 600 800] "
                      "/Resources << /Font << /F1 {} 0 R >> {} >> /Length {} >>\nstream\n{}\nendstream",
                      font, xobjects, content.size(), content));
  }
  const int content = w.add_stream("", "q 1 0 0 1 10 10 cm /X Do Q\n");
  const int page =
      w.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Contents {} 0 R /Resources "
                        "<< /XObject << /X {} 0 R >> >> >>",
                        tree, content, forms[0]));
  w.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", tree));
  w.set(tree, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  return w.finish(catalog);
}

TEST_F(PdfiumTest, NestedAndSelfDrawingFormsAreReadToABoundedDepth) {
  auto count_n = [](const std::string& text) { return std::count(text.begin(), text.end(), 'N'); };
  const std::vector<std::string> shallow = texts(nested_forms(3, false));
  ASSERT_EQ(shallow.size(), 1u);
  EXPECT_EQ(count_n(shallow[0]), 3);
  // PDFium stops expanding forms at its nesting limit: the visit of the form tree ends, and the
  // deepest forms are simply not drawn.
  for (const auto& [depth, cycle] : {std::pair{2, true}, std::pair{5000, false}}) {
    const std::vector<std::string> deep = texts(nested_forms(depth, cycle));
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_GT(count_n(deep[0]), 3) << depth;
    EXPECT_LT(count_n(deep[0]), 200) << depth;
  }
}

TEST_F(PdfiumTest, RotatedPageIsReadInReadingOrder) {
  // On a page shown a quarter turn clockwise, the two lines become columns read downwards; the first
  // line, "Madame Durand", is the right one. Each word of a column has its own top and so its own
  // text line.
  const std::string pdf = read_data("rotated_page.pdf");
  EXPECT_THAT(texts(pdf), ElementsAre("Madame\nDurand\nRue\ndes\nLilas"));
  auto pages = extractor_->page_chars(pdf);
  ASSERT_TRUE(pages.has_value());
  ASSERT_FALSE((*pages)[0].empty());
  for (const Char& c : (*pages)[0]) EXPECT_FALSE(c.upright) << c.text;
}

TEST_F(PdfiumTest, RotatedTextFormsItsOwnRun) {
  // The turned line reads upwards, and so it is read: from the bottom.
  EXPECT_THAT(texts(read_data("rotated_text.pdf")),
              ElementsAre("Dossier suivi\nTexte\nvertical\nFin du document"));
}

TEST_F(PdfiumTest, PagesTurnedAnyWayAreReadInReadingOrder) {
  // Whatever the page's rotation, its words come in the order they are written: no letter is
  // reversed, no line comes before the one above it.
  for (int rotation : {0, 90, 180, 270}) {
    const std::string pdf = simple_pdf(
        {SimplePage(text_at(72, 700, "Madame Durand") + text_at(72, 680, "Rue des Lilas"), "0 0 612 792", rotation)});
    const std::vector<std::string> t = texts(pdf);
    ASSERT_EQ(t.size(), 1u);
    std::istringstream words(t[0]);
    std::vector<std::string> read{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    EXPECT_THAT(read, ElementsAre("Madame", "Durand", "Rue", "des", "Lilas")) << rotation << ": " << t[0];
  }
}

TEST_F(PdfiumTest, OneReaderServesDocumentAfterDocument) {
  const std::string good = simple_pdf({{text_at(72, 700, "Bon")}});
  EXPECT_THAT(texts(good), ElementsAre("Bon"));
  EXPECT_FALSE(extractor_->extract_pages("%PDF-1.7 abîmé").has_value());
  EXPECT_THAT(texts(good), ElementsAre("Bon"));
}

TEST_F(PdfiumTest, TheLibraryCanBeStartedAgainAfterItsReaderIsGone) {
  EXPECT_TRUE(LIVE.load());
  EXPECT_FALSE(Extractor::open(VANTREL_PDFIUM_LIBRARY).has_value());
  extractor_.reset();
  EXPECT_FALSE(LIVE.load());
  auto again = Extractor::open(VANTREL_PDFIUM_LIBRARY);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  auto t = again->extract_pages(simple_pdf({{text_at(72, 700, "Encore")}}));
  ASSERT_TRUE(t.has_value());
  EXPECT_THAT(*t, ElementsAre("Encore"));
}

}  // namespace
}  // namespace merovan_pdf
