// Word files written by LibreOffice (see tools/docx-fixtures/make-fixtures.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "merovan_docx/reader.hpp"

namespace merovan_docx {
namespace {

std::vector<std::uint8_t> load(const std::string& name) {
  std::ifstream in(std::string(VANTREL_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::string& name) {
  auto r = extract_text(load(name));
  return r ? *r : "ERR " + r.error().message();
}

TEST(LibreOfficeDocx, HtmlSourceWithTableSpans) {
  EXPECT_EQ(text_of("compte-rendu.docx"),
            "Compte rendu d'entretien\n\n"
            "Madame Élodie Marchand, née le 12/03/1984, demeurant 14 rue des Lilas, 59000 Lille.\n\n"
            "Premier\u00A0contact le lundi avec l'assistante sociale.\nSuite à la ligne suivante.\n\n"
            "Voir le dossier en ligne pour les pièces.\n\n"
            // A cell spanning two rows comes again in the second; one spanning two columns
            // comes twice in its row.
            "Nom\n\nRôle\n\nTéléphone\n\n"
            "Jean Dupont\n\nRéférent\n\n06 12 34 56 78\n\n"
            "Jean Dupont\n\nTuteur\n\n03 20 00 00 00\n\n"
            "Service d'aide à domicile\n\nService d'aide à domicile\n\n—");
}

TEST(LibreOfficeDocx, HeadersFootnotesAndMergedCellsLeftOut) {
  // The header, footer and footnote parts are checked but give no text; paragraphs come before
  // the table although the last one follows it.
  EXPECT_EQ(text_of("note-sociale.docx"),
            "Note sociale concernant M. Karim Benali.\n\n"
            "Colonne\ttabulée et saut\nde ligne.\n\n"
            "Une remarque importante.\n\n"
            "Dernier paragraphe après le tableau.\n\n"
            "Famille Benali\n\nVisite du 3 mai\n\nVisite du 3 mai\n\n"
            "Famille Benali\n\nAide\n\nalimentaire\n\nCAF 1234567\n\n"
            "Famille Benali\n\nFin");
}

}  // namespace
}  // namespace merovan_docx
