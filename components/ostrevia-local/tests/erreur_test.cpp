/*
 * Compares the text that message() gives for each error value in a table with the exact French
 * string expected, prefixes and payloads included.
 */
#include "ostrevia_local/erreur.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrevia_local {
namespace {

TEST(Erreur, DisplayTextsCarryTheirPayloadUnchanged) {
  struct Cas {
    Erreur erreur;
    std::string texte;
  };
  // Payloads go in without trimming and without a test for emptiness: an empty detection text
  // leaves the prefix with its trailing space, and a payload that begins with a space gives two
  // spaces after the colon. Lists are joined by a comma and a space, so two values give "Dupont,
  // Lyon", one value gives no separator, and an empty list leaves the bare prefix.
  const std::vector<Cas> cas = {
      {Erreur::Chargement{"pack invalide : x"}, "chargement du moteur : pack invalide : x"},
      {Erreur::Detection{""}, "détection incomplète : "},
      {Erreur::Pseudonymisation{" deux espaces "}, "pseudonymisation :  deux espaces "},
      {Erreur::LectureDocument{"/tmp/a.txt : No such file or directory"},
       "lecture du document : /tmp/a.txt : No such file or directory"},
      {Erreur::FormatNonPrisEnCharge{".odt"},
       "format non pris en charge : .odt (formats acceptés : .txt, .docx, .pdf)"},
      {Erreur::FormatNonPrisEnCharge{"sans extension"},
       "format non pris en charge : sans extension (formats acceptés : .txt, .docx, .pdf)"},
      {Erreur::TexteVide{}, "texte vide : rien à pseudonymiser"},
      {Erreur::Prechauffage{}, "préchauffage : le moteur n'a pas masqué le texte de contrôle"},
      {Erreur::ValeursEnClair{{"Dupont", "Lyon"}}, "valeurs restées en clair : Dupont, Lyon"},
      {Erreur::ValeursEnClair{{"Dupont"}}, "valeurs restées en clair : Dupont"},
      {Erreur::ValeursEnClair{{}}, "valeurs restées en clair : "},
  };
  for (const Cas& c : cas) EXPECT_EQ(c.erreur.message(), c.texte);
}

}  // namespace
}  // namespace ostrevia_local
