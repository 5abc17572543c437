// `vantrel protect`: its arguments, and the built executable run on text, Word and PDF files and on
// standard input through the real engine (the shipped pack and model and the unpacked PDFium).
#include "lib/protect.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_docx/export.hpp"
#include "ostrevia_local/documents.hpp"
#include "zip_fixture.hpp"
#include "pdf_builder.hpp"
#include "test_pack.hpp"

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the executable the
// same environment as the test.
extern char** environ;

namespace vantrel_lib {
namespace {

using merovan_core::testing::ScratchDir;

// Checks the parser alone, without starting the executable. No argument at all is valid and leaves
// the file unset, whereas "-" comes back as an ordinary path for the caller to interpret.
TEST(AnalyserProtect, FileAndJsonInAnyOrder) {
  struct Cas {
    std::vector<std::string_view> arguments;
    std::optional<std::string> fichier;
    bool json;
  };
  const std::vector<Cas> cas = {
      {{}, std::nullopt, false},
      {{"note.txt"}, "note.txt", false},
      {{"--json"}, std::nullopt, true},
      {{"--json", "note.txt"}, "note.txt", true},
      {{"note.txt", "--json"}, "note.txt", true},
      {{"-"}, "-", false},
  };
  for (const Cas& c : cas) {
    auto a = analyser_protect(c.arguments);
    // The assertion stops the test here because the lines below dereference the result, which
    // holds no value after a refusal.
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->fichier ? std::optional<std::string>(a->fichier->string()) : std::nullopt, c.fichier);
    EXPECT_EQ(a->json, c.json);
  }
}

// Messages are compared in full, so their wording is part of the contract. The second case shows
// that an unknown option is still caught after a file name.
TEST(AnalyserProtect, UnknownOptionAndSecondFileAreRefused) {
  struct Cas {
    std::vector<std::string_view> arguments;
    std::string erreur;
  };
  const std::vector<Cas> cas = {
      {{"--jsn"}, "option inconnue : --jsn"},
      {{"a.txt", "-j"}, "option inconnue : -j"},
      {{"a.txt", "b.txt"}, "un seul fichier à la fois : a.txt et b.txt"},
  };
  for (const Cas& c : cas) {
    auto a = analyser_protect(c.arguments);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), c.erreur);
  }
}

// statut stays -1 when the program could not be started. Otherwise it is the exit code, or 128
// plus the signal number if a signal ended the program.
struct Execution {
  int statut = -1;
  std::string sortie;
  std::string erreurs;
  std::uint64_t pic_memoire = 0;  // bytes: the largest resident size of the program or its readers
};

std::string lire(const std::filesystem::path& chemin) {
  std::ifstream in(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the built executable with `arguments`, `entree` as its standard input.
Execution executer(const std::vector<std::string>& arguments, std::string_view entree = "") {
  // The three standard streams are files in this folder, not pipes. The child can therefore write
  // any amount to both outputs without blocking while the test waits for it, and the files are
  // read only after it has ended.
  ScratchDir dossier;
  const auto fichier_entree = dossier.write("entree", entree);
  const auto fichier_sortie = dossier.path() / "sortie";
  const auto fichier_erreurs = dossier.path() / "erreurs";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, fichier_entree.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, fichier_sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, fichier_erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> tous = {VANTREL_EXE};
  tous.insert(tous.end(), arguments.begin(), arguments.end());
  // posix_spawn takes mutable pointers into the strings of tous, so that vector must not change
  // before the call returns. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : tous) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Execution e;
  const int rc = posix_spawn(&pid, VANTREL_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << "lancement de " << VANTREL_EXE;
  // Without a child there is nothing to wait for, so the default result goes back and the caller
  // sees status -1.
  if (rc != 0) return e;
  int statut = 0;
  struct rusage usage {};
  // wait4 is used instead of waitpid because it also returns the resource usage of this one child,
  // including descendants the child has itself waited for. Earlier runs in the same test process
  // do not count.
  wait4(pid, &statut, 0, &usage);
  // Linux gives ru_maxrss in KiB: 2048 becomes 2097152 bytes. It is the peak of the largest single
  // process, not a sum over the child and its descendants.
  e.pic_memoire = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  // A crash stays distinct from an ordinary failure: an abort, signal 6, gives 134, which none of
  // the expected statuses 0, 1 and 2 can match.
  e.statut = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
  e.sortie = lire(fichier_sortie);
  e.erreurs = lire(fichier_erreurs);
  return e;
}

TEST(VantrelProtect, ProtectsAFileAndPrintsTheProtectedText) {
  ScratchDir dossier;
  const auto note = dossier.write("note.txt", "Jean Dupont habite à Lyon.\n");
  const Execution e = executer({"protect", note.string()});
  ASSERT_EQ(e.statut, 0) << e.erreurs;
  EXPECT_EQ(e.sortie.find("Jean Dupont"), std::string::npos) << e.sortie;
  EXPECT_NE(e.sortie.find("<PER_1>"), std::string::npos) << e.sortie;
  // The input already ends with a newline, so this also shows that no second one is added: ".\n\n"
  // would fail the check.
  EXPECT_TRUE(e.sortie.ends_with(".\n")) << e.sortie;
  EXPECT_TRUE(e.erreurs.starts_with("moteur prêt en ")) << e.erreurs;
}

// Text from standard input gives the result object at the top level. A file gives the same kind of
// object under "resultat", beside "document", as proteger_en_json expects.
TEST(VantrelProtect, ReadsStandardInputAndWritesTheResultJson) {
  const std::string texte = "Mme Claire Fontaine a appelé le 06 12 34 56 78.";
  const Execution e = executer({"protect", "--json"}, texte);
  ASSERT_EQ(e.statut, 0) << e.erreurs;
  ASSERT_TRUE(e.sortie.ends_with("}\n"));
  const auto j = nlohmann::ordered_json::parse(e.sortie);
  std::vector<std::string> cles;
  for (const auto& [cle, valeur] : j.items()) cles.push_back(cle);
  // ordered_json keeps the keys as they were printed, so comparing the lists fixes their order as
  // well as their names.
  EXPECT_EQ(cles, (std::vector<std::string>{"texte_original", "texte_protege", "entites", "segments",
                                            "correspondances", "compteurs", "masquage", "relecture_requise",
                                            "duree_ms"}));
  EXPECT_EQ(j["texte_original"], texte);
  const std::string protege = j["texte_protege"];
  EXPECT_EQ(protege.find("06 12 34 56 78"), std::string::npos) << protege;
  EXPECT_FALSE(j["segments"].empty());
  // The compact form: no indentation anywhere.
  EXPECT_EQ(e.sortie.find("\n "), std::string::npos);
}

TEST(VantrelProtect, ShippedSampleIsProtected) {
  const Execution e = executer({"protect", VANTREL_EXEMPLE});
  ASSERT_EQ(e.statut, 0) << e.erreurs;
  for (const char* clair :
       {"Claire Fontaine", "Julien Marchand", "06 12 34 56 78", "julien.marchand@example.org"}) {
    EXPECT_EQ(e.sortie.find(clair), std::string::npos) << clair << "\n" << e.sortie;
  }
}

TEST(VantrelProtect, FailuresGoToStandardErrorWithANonZeroStatus) {
  ScratchDir dossier;
  const auto absent = (dossier.path() / "absent.txt").string();
  const auto absent_docx = (dossier.path() / "absent.docx").string();
  // The next inputs each fail for a different reason: a refused extension, no extension, a Word
  // name on content that is no archive, and a folder whose .txt name gets it past the extension
  // check.
  const auto lettre = dossier.write("lettre.odt", "Jean Dupont");
  const auto notes = dossier.write("notes", "Jean Dupont");
  const auto abime = dossier.write("abime.docx", "PK pas vraiment une archive");
  const auto dossier_txt = dossier.path() / "dossier.txt";
  std::filesystem::create_directory(dossier_txt);
  // A FIFO nobody writes to: opening it for reading must not wait.
  const auto tube = dossier.path() / "tube.txt";
  // Opening a FIFO for reading normally blocks until a writer appears. Since executer waits
  // without a time limit, a program that simply opened this path would hang the test instead of
  // failing it.
  ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);
  struct Cas {
    std::vector<std::string> arguments;
    std::string entree;
    int statut;
    bool moteur_charge;  // the refusal comes after the engine's ready line
    std::string erreur;
  };
  // Status 1 means the input was refused, and 2 means the command line was wrong, with the usage
  // line added. The long text is one byte over the limit, the smallest size that must fail. A lone
  // E9 byte is not UTF-8 and is refused on standard input, while the Windows-1252 test below shows
  // such bytes accepted from a .txt file.
  const std::vector<Cas> cas = {
      {{"protect", abime.string()}, "", 1, true, "lecture du document : docx invalide : "},
      // Refused before the engine is loaded: the message is the only line.
      {{"protect", absent}, "", 1, false, "lecture du document : " + absent + " : fichier introuvable\n"},
      {{"protect", absent_docx},
       "",
       1,
       false,
       "lecture du document : " + absent_docx + " : fichier introuvable\n"},
      {{"protect", dossier_txt.string()},
       "",
       1,
       false,
       "lecture du document : " + dossier_txt.string() + " : c'est un dossier\n"},
      {{"protect", tube.string()},
       "",
       1,
       false,
       "lecture du document : " + tube.string() + " : ce n'est pas un fichier ordinaire\n"},
      {{"protect"},
       std::string(ostrevia_local::documents::kTexteMax + 1, 'a'),
       1,
       false,
       "lecture du document : entrée standard : texte trop long (plus de 1 Mo)\n"},
      {{"protect", lettre.string()},
       "",
       1,
       false,
       "format non pris en charge : .odt (formats acceptés : .txt, .docx, .pdf)\n"},
      {{"protect", notes.string()},
       "",
       1,
       false,
       "format non pris en charge : sans extension (formats acceptés : .txt, .docx, .pdf)\n"},
      {{"protect"},
       "caf\xE9",
       1,
       false,
       "lecture du document : entrée standard : le texte n'est pas en UTF-8\n"},
      {{"protect", "--texte"},
       "",
       2,
       false,
       "option inconnue : --texte\nusage : vantrel protect [FICHIER] [--json]\n"},
  };
  for (const Cas& c : cas) {
    const Execution e = executer(c.arguments, c.entree);
    EXPECT_EQ(e.statut, c.statut) << c.arguments.back();
    EXPECT_EQ(e.sortie, "");
    // When the engine must not have been loaded, the whole of standard error is compared, so a
    // ready line before the message would fail the case.
    if (!c.moteur_charge) {
      EXPECT_EQ(e.erreurs, c.erreur) << c.arguments.back();
      continue;
    }
    // The ready line holds a duration that varies from run to run, so it is matched by its start
    // and cut off at the first newline. The message after it is also matched by its start, leaving
    // the details open.
    const auto ligne = e.erreurs.find('\n');
    ASSERT_NE(ligne, std::string::npos) << e.erreurs;
    EXPECT_TRUE(e.erreurs.starts_with("moteur prêt en ")) << e.erreurs;
    EXPECT_TRUE(e.erreurs.substr(ligne + 1).starts_with(c.erreur)) << e.erreurs;
  }
}

// The JSON printed for a file: its description beside its result. Every clear value of the
// correspondence is gone from the protected text.
struct FichierJson {
  nlohmann::ordered_json document;
  nlohmann::ordered_json resultat;
};

// Runs the command on a file and makes the checks common to all formats. On a non-zero status it
// returns two null values, which is why callers test that resultat is an object before reading its
// texts.
FichierJson proteger_en_json(const std::filesystem::path& chemin) {
  const Execution e = executer({"protect", chemin.string(), "--json"});
  EXPECT_EQ(e.statut, 0) << e.erreurs;
  if (e.statut != 0) return {};
  const auto j = nlohmann::ordered_json::parse(e.sortie);
  std::vector<std::string> cles;
  for (const auto& [cle, valeur] : j.items()) cles.push_back(cle);
  EXPECT_EQ(cles, (std::vector<std::string>{"document", "resultat"}));
  const std::string protege = j["resultat"]["texte_protege"];
  // An empty list would make the loop below pass without checking anything. In each pair, the
  // first element is the clear value.
  EXPECT_FALSE(j["resultat"]["correspondances"].empty()) << protege;
  for (const auto& paire : j["resultat"]["correspondances"]) {
    const std::string clair = paire[0];
    EXPECT_EQ(protege.find(clair), std::string::npos) << clair << "\n" << protege;
  }
  return {j["document"], j["resultat"]};
}

const char* const kCompteRendu =
    "Compte rendu d'entretien\n"
    "Mme Claire Fontaine, née le 14/03/1985, est joignable au 06 12 34 56 78 "
    "ou à claire.fontaine@exemple.fr.\n"
    "Elle est suivie par M. Julien Marchand.";

TEST(VantrelProtect, ProtectsAWordFile) {
  ScratchDir dossier;
  // The Word file is produced by the project's own exporter, so the text read back can be checked
  // against a known source.
  auto octets = merovan_docx::export_to_word(kCompteRendu, "", {});
  ASSERT_TRUE(octets.has_value());
  const auto chemin = dossier.write("Entretien.DOCX", std::string(octets->begin(), octets->end()));
  const FichierJson f = proteger_en_json(chemin);
  // The name keeps its capitals while the format is reported in lower case, so the extension is
  // matched whatever its case. The size is that of the file in bytes, and a Word file has null for
  // its page count.
  EXPECT_EQ(f.document, nlohmann::ordered_json::parse(R"({"nom":"Entretien.DOCX","format":"docx","taille":)" +
                                                      std::to_string(octets->size()) + R"(,"pages":null})"));
  ASSERT_TRUE(f.resultat.is_object());
  const std::string original = f.resultat["texte_original"];
  // Finding the address in the original text proves the document was really read; without it, the
  // absence checks below would also pass on empty text.
  EXPECT_NE(original.find("claire.fontaine@exemple.fr"), std::string::npos) << original;
  for (const char* clair : {"Claire Fontaine", "Julien Marchand", "06 12 34 56 78", "14/03/1985"}) {
    EXPECT_EQ(std::string(f.resultat["texte_protege"]).find(clair), std::string::npos) << clair;
  }
}

TEST(VantrelProtect, ProtectsAPdfFile) {
  ScratchDir dossier;
  using merovan_pdf::testing::text_at;
  // Each inner list is one page, hence the 2 expected for "pages". Clear values are spread over
  // both pages, so a reader that stopped after the first would miss the address.
  const std::string pdf = merovan_pdf::testing::simple_pdf(
      {{text_at(72, 700, "Mme Claire Fontaine est joignable au 06 12 34 56 78.")},
       {text_at(72, 700, "Courriel : claire.fontaine@exemple.fr")}});
  const auto chemin = dossier.write("bilan.pdf", pdf);
  const FichierJson f = proteger_en_json(chemin);
  EXPECT_EQ(f.document["format"], "pdf");
  EXPECT_EQ(f.document["pages"], 2);
  EXPECT_EQ(f.document["taille"], pdf.size());
  ASSERT_TRUE(f.resultat.is_object());
  const std::string protege = f.resultat["texte_protege"];
  for (const char* clair : {"Claire Fontaine", "06 12 34 56 78", "claire.fontaine@exemple.fr"}) {
    EXPECT_EQ(protege.find(clair), std::string::npos) << clair << "\n" << protege;
  }

  // Without --json, the protected text alone.
  const Execution e = executer({"protect", chemin.string()});
  ASSERT_EQ(e.statut, 0) << e.erreurs;
  // The text output gains a newline only when the protected text lacks one. Comparing it with the
  // JSON run also requires two separate runs to assign the same tokens.
  EXPECT_EQ(e.sortie, protege.ends_with('\n') ? protege : protege + "\n");
}

TEST(VantrelProtect, PlainTextFilesInWindows1252AreRead) {
  ScratchDir dossier;
  // Windows-1252 bytes, CRLF line ends, and one UTF-8 "ç": every accent and sign survives, lines end
  // in LF, and the name is protected whole.
  const auto note = dossier.write(
      "note.TXT", "Jean Dupont a t\xE9l\xE9phon\xE9 \x93vite\x94 : 20 \x80.\r\nIl habite \xE0 Ni\xC3\xA7oise.\r\n");
  const Execution e = executer({"protect", note.string(), "--json"});
  ASSERT_EQ(e.statut, 0) << e.erreurs;
  const auto j = nlohmann::ordered_json::parse(e.sortie);
  // Bytes are decoded one by one where they are not UTF-8: E9 becomes é, 93 and 94 the curly
  // quotes, 80 the euro sign. The valid pair C3 A7 is kept as ç instead of turning into two
  // characters.
  EXPECT_EQ(j["resultat"]["texte_original"], "Jean Dupont a téléphoné “vite” : 20 €.\nIl habite à Niçoise.\n");
  EXPECT_EQ(j["document"]["format"], "txt");
  const std::string protege = j["resultat"]["texte_protege"];
  EXPECT_EQ(protege.find("Jean Dupont"), std::string::npos) << protege;
}

// Small files that ask for far more than they hold, each made here: every one ends with exit code 1
// and a French error, well within a minute and 2 GB, and no error quotes the file.
TEST(VantrelProtect, HostileFilesEndWithAFrenchError) {
  ScratchDir dossier;
  namespace fx = merovan_docx::fixtures;
  // Wraps a fragment of document body in a minimal package, so each case below writes only the XML
  // that matters to it.
  auto docx = [&](std::string_view nom, std::string corps) {
    const auto octets = fx::zip_parts(fx::minimal_package(corps));
    return dossier.write(nom, std::string(octets.begin(), octets.end()));
  };
  std::string cellules;
  // Twenty cells that each claim 4096 columns ask for 81920 in one row, against a limit of 4096.
  // One such cell alone would just reach the limit without passing it.
  for (int i = 0; i < 20; ++i)
    cellules += "<w:tc><w:tcPr><w:gridSpan w:val=\"4096\"/></w:tcPr><w:p><w:r><w:t>Jean Dupont</w:t></w:r></w:p></w:tc>";
  std::string vides;
  // 1,100,000 empty paragraphs pass the limit of 1,000,000 elements. At 6 bytes each they make 6.6
  // MB of XML, which repeats so much that the compressed file stays small.
  for (int i = 0; i < 1'100'000; ++i) vides += "<w:p/>";
  // In the third case this text stands between a bare ampersand and a semicolon, where an XML
  // parser could take it for an entity name and repeat it in its error. The loop looks for parts
  // of it in standard error.
  const std::string clair = "Jean Dupont, n\xC3\xA9 le 12/03/1985, 1 85 03 75 123 456 78";
  struct Cas {
    std::filesystem::path fichier;
    std::string erreur;  // the start of the line after the engine's
  };
  const std::vector<Cas> cas = {
      {docx("cellules.docx", "<w:tbl><w:tr>" + cellules + "</w:tr></w:tbl>"),
       "lecture du document : docx invalide : ligne de tableau démesurée (plus de 4096 cellules)"},
      {docx("vides.docx", vides), "lecture du document : docx invalide : XML : plus de 1000000 éléments"},
      {docx("esperluette.docx", "<w:p><w:r><w:t>& " + clair + " ;</w:t></w:r></w:p>"),
       "lecture du document : docx invalide : XML : "},
      {dossier.write("formes.pdf", merovan_pdf::testing::form_fan_pdf(8, 8, "Jean Dupont")), "lecture du document : document trop complexe pour être lu : "},
  };
  for (const Cas& c : cas) {
    // Guards the fixtures themselves: the cases only make sense while the file on disk is small
    // compared with what it unfolds to.
    EXPECT_LT(std::filesystem::file_size(c.fichier), 64u * 1024) << c.fichier;
    const Execution e = executer({"protect", c.fichier.string()});
    EXPECT_EQ(e.statut, 1) << c.fichier << "\n" << e.erreurs;
    EXPECT_EQ(e.sortie, "");
    const auto ligne = e.erreurs.find('\n');
    ASSERT_NE(ligne, std::string::npos) << e.erreurs;
    EXPECT_TRUE(e.erreurs.substr(ligne + 1).starts_with(c.erreur)) << e.erreurs;
    for (const char* valeur : {"Dupont", "1985", "123 456"}) EXPECT_EQ(e.erreurs.find(valeur), std::string::npos) << e.erreurs;
    // The bound is 2147483648 bytes. The engine's ready line comes before the error, so this peak
    // includes the loaded engine as well as the reading of the file.
    EXPECT_LT(e.pic_memoire, std::uint64_t{2} << 30) << c.fichier;
  }
}

TEST(VantrelProtect, PdfWithoutTextIsTheEmptyTextError) {
  ScratchDir dossier;
  // The page content is a single PDF comment, which draws nothing. The file is valid and opens, so
  // the failure comes from the empty text and not from the reading.
  const auto scan = dossier.write("scan.pdf", merovan_pdf::testing::simple_pdf({{"% rien\n"}}));
  const Execution e = executer({"protect", scan.string()});
  EXPECT_EQ(e.statut, 1);
  EXPECT_TRUE(e.erreurs.ends_with("texte vide : rien à pseudonymiser\n")) << e.erreurs;
  EXPECT_EQ(e.sortie, "");
}

// Spaces, tabs and newlines alone count as no text. Only the end of standard error is checked,
// which leaves room for other lines before the message.
TEST(VantrelProtect, BlankInputIsTheEmptyTextError) {
  const Execution e = executer({"protect"}, " \t\n\n");
  EXPECT_EQ(e.statut, 1);
  EXPECT_TRUE(e.erreurs.ends_with("texte vide : rien à pseudonymiser\n")) << e.erreurs;
  EXPECT_EQ(e.sortie, "");
}

}  // namespace
}  // namespace vantrel_lib
