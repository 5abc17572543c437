// Document intake without PDF: formats from file names, plain-text decoding, the file read with its
// size cap, and the extraction of text and Word files.
#include "ostrevia_local/documents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "documents/intake.hpp"
#include "merovan_docx/export.hpp"
#include "test_pack.hpp"

namespace ostrevia_local::documents {
namespace {

using merovan_core::testing::ScratchDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One row of the table: either `format` holds the expected value and `refus` is null, or `format`
// is empty and `refus` holds the text expected in the refusal.
struct CasFormat {
  const char* chemin;
  std::optional<Format::Valeur> format;
  const char* refus;  // the payload of FormatNonPrisEnCharge when `format` is empty
};

// Only the last extension of the last path element counts: "archive.tar.gz" gives ".gz", and the
// dot in "Dossier.v2" plays no part. The refusal carries the extension in lower case, so
// "lettre.ODT" is reported as ".odt". A name with nothing after its dot, or nothing before it, has
// no extension.
TEST(Format, DepuisChemin) {
  const CasFormat cas[] = {
      {"Rapport.TXT", Format::Txt, nullptr},
      {"note.Txt", Format::Txt, nullptr},
      {"Compte-rendu.DOCX", Format::Docx, nullptr},
      {"/home/anne/Dossier.v2/bilan.pdf", Format::Pdf, nullptr},
      {"dossier/bilan.pdf/", Format::Pdf, nullptr},  // a trailing separator is ignored
      {"archive.tar.gz", std::nullopt, ".gz"},
      {"lettre.ODT", std::nullopt, ".odt"},
      {"rapport.ÉTÉ", std::nullopt, ".été"},  // full Unicode lower-casing
      {"notes", std::nullopt, "sans extension"},
      {"notes.", std::nullopt, "sans extension"},
      {".pdf", std::nullopt, "sans extension"},  // a hidden file, not an extension
      {"/tmp/.txt", std::nullopt, "sans extension"},
      {"dossier.pdf/..", std::nullopt, "sans extension"},
      {"dossier.pdf/.", std::nullopt, "sans extension"},
      {"/", std::nullopt, "sans extension"},
      {"", std::nullopt, "sans extension"},
      {"note.\xFF", std::nullopt, "sans extension"},  // not UTF-8
      {"note.tx\xC3", std::nullopt, "sans extension"},
  };
  for (const CasFormat& c : cas) {
    SCOPED_TRACE(c.chemin);
    auto f = Format::depuis_chemin(c.chemin);
    if (c.format) {
      ASSERT_TRUE(f.has_value()) << f.error().message();
      EXPECT_EQ(*f, *c.format);
    } else {
      ASSERT_FALSE(f.has_value());
      // Checked fatally because `std::get` on the next line throws when the variant holds another
      // kind of error.
      ASSERT_TRUE(f.error().est<Erreur::FormatNonPrisEnCharge>());
      EXPECT_EQ(std::get<Erreur::FormatNonPrisEnCharge>(f.error().variante()).texte, c.refus);
    }
  }
}

// The full message wraps the extension from the refusal and adds the list of accepted formats.
TEST(Format, MessageDuRefus) {
  EXPECT_EQ(Format::depuis_chemin("lettre.odt").error().message(),
            "format non pris en charge : .odt (formats acceptés : .txt, .docx, .pdf)");
}

// Two steps are covered together: decoding to UTF-8 and unifying line ends. CR LF and a lone CR
// each become one LF, so "\r\r\n" gives two line feeds, and so does "\n\r". Bytes that do not form
// valid UTF-8 are decoded one at a time: ED A0 80 becomes í, a no-break space and €, while valid
// sequences around such bytes are kept.
TEST(LireTxt, Cas) {
  struct Cas {
    std::string octets;
    std::string texte;
  };
  const Cas cas[] = {
      {"a\r\r\nb", "a\n\nb"},
      {"un\r\ndeux\rtrois\n\rquatre\r", "un\ndeux\ntrois\n\nquatre\n"},
      {"\xEF\xBB\xBFtitre", "\xEF\xBB\xBFtitre"},      // the byte-order mark stays
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},      // UTF-8 kept as is
      {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},    // Windows-1252: 0x80 is the euro sign
      {"\x93oui\x94 \x85", "\xE2\x80\x9Coui\xE2\x80\x9D \xE2\x80\xA6"},  // quotes, ellipsis
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined in 1252
      // One stray byte in UTF-8: only that byte is decoded as Windows-1252, every accent stays.
      {"Ni\xC3\xA7oise \xE9t\xC3\xA9", "Ni\xC3\xA7oise \xC3\xA9t\xC3\xA9"},
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},    // an encoded surrogate is not UTF-8
      {"\xC0\xAF\xF4\x90\x80\x80", "\xC3\x80\xC2\xAF\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},  // overlong, > U+10FFFF
      {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},                  // a sequence cut at the end
      {"fin\xE9\r\n", "fin\xC3\xA9\n"},
      {"", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.octets);
    EXPECT_EQ(lire_txt(c.octets), c.texte);
  }
}

// Compared as raw text, so key order and the absence of spaces count as well as the values. A
// missing page count is written as null and the key is not left out.
TEST(DocumentJson, ClesDansLOrdre) {
  // The extra parentheses are needed: the preprocessor does not group by braces, so the commas in
  // the initialiser would otherwise split the macro's arguments.
  EXPECT_EQ((Document{"note.txt", Format::Txt, 3, std::nullopt}.json()),
            R"({"nom":"note.txt","format":"txt","taille":3,"pages":null})");
  EXPECT_EQ((Document{"bilan.pdf", Format::Pdf, 1200, 2}.json()),
            R"({"nom":"bilan.pdf","format":"pdf","taille":1200,"pages":2})");
  EXPECT_EQ((Document{"cr.docx", Format::Docx, 0, std::nullopt}.json()),
            R"({"nom":"cr.docx","format":"docx","taille":0,"pages":null})");
}

// The name is the last path element, with a trailing separator ignored. Bytes that are not UTF-8
// are replaced: the lone E9 becomes U+FFFD, written EF BF BD. Paths that end in no real name, such
// as "/" or "..", give an empty string.
TEST(NomDuDocument, Cas) {
  EXPECT_EQ(nom_du_document("/home/anne/Bilan final.pdf"), "Bilan final.pdf");
  EXPECT_EQ(nom_du_document("dossier/note.txt/"), "note.txt");
  EXPECT_EQ(nom_du_document("caf\xE9.txt"), "caf\xEF\xBF\xBD.txt");
  EXPECT_EQ(nom_du_document("/"), "");
  EXPECT_EQ(nom_du_document(".."), "");
}

// A document reader that is never started: plain-text files do not need one.
const Lecteur kSansLecteur{"/nulle/part/vantrel-lecteur", "/nulle/part/libpdfium.so", {}};
// The real document reader.
const Lecteur kLecteur{VANTREL_LECTEUR, VANTREL_PDFIUM_LIBRARY, {}};

TEST(LireFichier, ErreursDuSystemeEnFrancais) {
  // Only regular files are read; a FIFO is refused at once instead of waiting for a writer.
  ScratchDir dir;
  const auto fifo = dir.path() / "tube.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto fermee = dir.write("ferme.txt", "secret");
  // With no permission bits left, even the owner cannot open the file.
  ASSERT_EQ(::chmod(fermee.c_str(), 0), 0);
  const bool root = ::geteuid() == 0;  // root reads any file
  struct Cas {
    std::filesystem::path chemin;
    std::string raison;
  };
  // Each row pairs a path with the reason expected at the end of the message. "ferme.txt/sous.txt"
  // uses a regular file as a directory. The last row depends on the user: since permissions do not
  // stop root, it then tests another device in place of the closed file.
  const Cas cas[] = {
      {dir.path() / "absent.txt", "fichier introuvable"},
      {dir.path(), "c'est un dossier"},
      {fifo, "ce n'est pas un fichier ordinaire"},
      {"/dev/null", "ce n'est pas un fichier ordinaire"},
      {fermee / "sous.txt", "un élément du chemin n'est pas un dossier"},
      {root ? std::filesystem::path("/dev/zero") : fermee, root ? "ce n'est pas un fichier ordinaire" : "accès refusé"},
  };
  for (const Cas& c : cas) {
    auto lu = lire_fichier(c.chemin);
    ASSERT_FALSE(lu.has_value()) << c.chemin;
    // The message has a fixed order: the prefix, the path as it was given, then the reason.
    EXPECT_EQ(lu.error().message(), "lecture du document : " + c.chemin.string() + " : " + c.raison);
  }
}

// The cap is inclusive: 10 bytes pass with a cap of 10 and are refused with a cap of 9. The
// message states the cap, not the size of the file.
TEST(LireFichier, Plafond) {
  ScratchDir dir;
  const auto juste = dir.write("juste.txt", "0123456789");
  ASSERT_TRUE(lire_fichier(juste, 10).has_value());
  EXPECT_EQ(*lire_fichier(juste, 10), "0123456789");

  auto lu = lire_fichier(juste, 9);
  ASSERT_FALSE(lu.has_value());
  EXPECT_TRUE(lu.error().est<Erreur::LectureDocument>());
  EXPECT_EQ(lu.error().message(),
            "lecture du document : " + juste.string() + " : fichier trop volumineux (plus de 9 octets)");
}

TEST(Extraire, FichierTropVolumineuxRefuseAvantLecture) {
  // A sparse file one byte over the cap: refused from its size, nothing is read.
  ScratchDir dir;
  const auto chemin = dir.path() / "enorme.txt";
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Extending an empty file this way sets its size without writing data, so the test needs neither
  // the disk space nor the time for a real file of that size.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kTailleMaxFichier + 1)), 0);
  ::close(fd);
  const auto pdf = dir.path() / "enorme.pdf";
  // Renamed because the bound depends on the format: as ".txt" the file would meet the much lower
  // limit for plain text, and the message would not say 200 Mo.
  std::filesystem::rename(chemin, pdf);
  // The reader given here cannot be started, so the size message also shows that the refusal comes
  // before any attempt to launch it.
  auto e = extraire(pdf, kSansLecteur);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message(),
            "lecture du document : " + pdf.string() + " : fichier trop volumineux (plus de 200 Mo)");

  // Plain text is the engine's text as it stands: it gets the engine's bound.
  const auto texte = dir.write("long.txt", std::string(kTexteMax + 1, 'a'));
  auto t = extraire(texte, kSansLecteur);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().message(),
            "lecture du document : " + texte.string() + " : fichier trop volumineux (plus de 1 Mo)");
  ASSERT_TRUE(extraire(dir.write("juste.txt", std::string(kTexteMax, 'a')), kSansLecteur).has_value());
}

TEST(Extraire, TexteBrut) {
  ScratchDir dir;
  auto e = extraire(dir.write("Note.TXT", "\xC3\xA9\n"), kSansLecteur);
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(e->texte, "\xC3\xA9\n");
  // The size is 3 because é takes two bytes and the line feed one. The name keeps its original
  // case.
  EXPECT_EQ(e->document, (Document{"Note.TXT", Format::Txt, 3, std::nullopt}));

  // An old-style file: Windows-1252 accents and CR LF line ends, both converted in the extracted
  // text.
  auto latin = extraire(dir.write("ancien.txt", "M. Lef\xE8vre\r\nn\xE9 \xE0 Nantes\r\n"), kSansLecteur);
  ASSERT_TRUE(latin.has_value());
  EXPECT_EQ(latin->texte, "M. Lef\xC3\xA8vre\nn\xC3\xA9 \xC3\xA0 Nantes\n");
  // The size is that of the file on disk, 12 + 13 bytes, and not of the converted text, which has
  // 26: three accents gain a byte each and two CR are dropped.
  EXPECT_EQ(latin->document.taille, 25u);
}

// Shows the order of the checks. The format is decided from the name first, so an unsupported
// extension gives the same kind of error whether the file exists or not.
TEST(Extraire, FormatRefuseAvantDOuvrirLeFichier) {
  ScratchDir dir;
  auto absent = extraire(dir.path() / "absent.odt", kSansLecteur);
  ASSERT_FALSE(absent.has_value());
  EXPECT_TRUE(absent.error().est<Erreur::FormatNonPrisEnCharge>());

  auto present = extraire(dir.write("lettre.odt", "PK"), kSansLecteur);
  ASSERT_FALSE(present.has_value());
  EXPECT_TRUE(present.error().est<Erreur::FormatNonPrisEnCharge>());

  auto sans = extraire(dir.write("notes", "texte"), kSansLecteur);
  ASSERT_FALSE(sans.has_value());
  EXPECT_EQ(sans.error().message(),
            "format non pris en charge : sans extension (formats acceptés : .txt, .docx, .pdf)");

  // The extension is accepted this time, so the missing file is what gets reported, before the
  // unusable reader could matter.
  const auto manquant = dir.path() / "manquant.docx";
  auto lu = extraire(manquant, kSansLecteur);
  ASSERT_FALSE(lu.has_value());
  EXPECT_EQ(lu.error().message(),
            "lecture du document : " + manquant.string() + " : fichier introuvable");
}

// Builds the bytes of a real Word file. When the export fails, the test is marked as failed and an
// empty string is returned, as a fatal assertion is not possible in a function with a result.
std::string docx_de(std::string_view texte) {
  auto octets = merovan_docx::export_to_word(texte, "", {});
  EXPECT_TRUE(octets.has_value());
  return octets ? std::string(octets->begin(), octets->end()) : std::string();
}

// Word files go through the separate reader process, hence the real reader here, unlike the
// plain-text tests.
TEST(Extraire, Word) {
  ScratchDir dir;
  const std::string octets = docx_de("Compte rendu\nMme Claire Martin habite à Lille.");
  auto e = extraire(dir.write("Compte-rendu.DOCX", octets), kLecteur);
  ASSERT_TRUE(e.has_value()) << e.error().message();
  // The size is that of the Word package, not of its text, and a Word file has no page count.
  EXPECT_EQ(e->document, (Document{"Compte-rendu.DOCX", Format::Docx, octets.size(), std::nullopt}));
  EXPECT_THAT(e->texte, HasSubstr("Compte rendu"));
  EXPECT_THAT(e->texte, HasSubstr("Mme Claire Martin habite à Lille."));
}

// Two kinds of damage: bytes that are no ZIP archive at all, and a real package cut to 200 bytes,
// which loses the central directory that a ZIP keeps at its end. Both must give the same kind of
// error and the same prefix.
TEST(Extraire, WordInvalide) {
  ScratchDir dir;
  for (const std::string& octets :
       {std::string("ceci n'est pas un paquet Word"), docx_de("Paragraphe").substr(0, 200)}) {
    auto e = extraire(dir.write("abime.docx", octets), kLecteur);
    ASSERT_FALSE(e.has_value());
    EXPECT_TRUE(e.error().est<Erreur::LectureDocument>());
    EXPECT_THAT(e.error().message(), StartsWith("lecture du document : docx invalide : "));
  }
}

}  // namespace
}  // namespace ostrevia_local::documents
