/*
 * Checks what surrounds a protected text on its way out and back. `valeurs_en_clair` looks for
 * clear values still standing in a text, and `piece_envoyable` refuses to build its Word file when
 * such values remain or when the text cannot be written as Word. `reconstituer` goes the other way
 * and puts the clear values back in place of the placeholders. They work from an ordered table of
 * (clear value, placeholder) pairs; its order decides how found values are listed and how chained
 * replacements turn out.
 */
#include "ostrevia_local/envoi.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merovan_docx/reader.hpp"
#include "merovan_docx/zip_reader.hpp"
#include "ostrevia_local/documents.hpp"
#include "ostrevia_local/resultat.hpp"

namespace ostrevia_local::envoi {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Numbers the values by position, so {"Lyon", "Dupont"} gives <PER_1> and <PER_2>. Repeated values
// each get a pair of their own, which the rows on duplicates rely on. The counters stay empty.
Mapping table_de(const std::vector<std::string>& clairs) {
  Mapping t;
  for (size_t i = 0; i < clairs.size(); ++i) t.forward.emplace_back(clairs[i], "<PER_" + std::to_string(i + 1) + ">");
  return t;
}

// `nom` is shown when a row fails. It cannot serve as the test's name, because gtest allows only
// letters, digits and underscores there; the suite uses the row's index instead. `attendu` lists
// the values as written in the table, whatever their case in the text.
struct CasClair {
  const char* nom;
  std::vector<std::string> clairs;
  std::string texte;
  std::vector<std::string> attendu;
};

// The rows also fix how the scan moves on. In "xa-a-a" the first "a-a" is rejected because of the
// x before it, and the scan resumes after it, so the overlapping one that follows is not examined.
// Equal values next to each other in the table are reported once; equal values separated by
// another one are reported each time.
class ValeursEnClair : public ::testing::TestWithParam<CasClair> {};

// A value counts only as a whole word: a letter or digit touching either side rejects that
// occurrence, and the search goes on to the next. In "Dupontel puis Dupont." the second one is
// found. Apostrophes, hyphens, no-break spaces and invalid bytes all count as boundaries.
TEST_P(ValeursEnClair, TrouveLesValeursEntieres) {
  const CasClair& c = GetParam();
  EXPECT_EQ(valeurs_en_clair(c.texte, table_de(c.clairs)), c.attendu) << c.nom;
}

const std::vector<std::string> kDupont = {"Dupont"};
const std::vector<std::string> kRien = {};

// Case is ignored through full folding, where ß becomes "ss", so "Strauß" is found in "STRAUSS".
// Spaces inside a value are significant: "Dupont " is found only if a space follows the name and
// no letter comes right after that space. A match lying wholly inside a placeholder is ignored, as
// with CCAS in <ORG_CCAS_CIAS_1>, but one that runs past its end counts. A form without a number,
// or whose number starts with zero, is not a placeholder and hides nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ValeursEnClair,
    ::testing::Values(
        CasClair{"suivi d'une virgule", kDupont, "M. Dupont, éducateur", kDupont},
        CasClair{"suivi d'une lettre", kDupont, "Dupontel", kRien},
        CasClair{"suivi d'un chiffre", kDupont, "Dupont2", kRien},
        CasClair{"apostrophe et trait d'union", kDupont, "l'Dupont, Jean-Dupont", kDupont},
        CasClair{"seconde occurrence", kDupont, "Dupontel puis Dupont.", kDupont},
        CasClair{"autre casse", kDupont, "DUPONT", kDupont},
        CasClair{"autre casse dans un mot", kDupont, "DUPONTEL", kRien},
        CasClair{"précédé d'une lettre accentuée", kDupont, "éDupont", kRien},
        CasClair{"pliage complet", {"Strauß"}, "chez M. STRAUSS hier", {"Strauß"}},
        CasClair{"valeur d'espaces", {"   "}, "a   b", kRien},
        CasClair{"valeur vide", {""}, "Dupont", kRien},
        CasClair{"espace final cherché, absent", {"Dupont "}, "Dupont.", kRien},
        CasClair{"espace final cherché, lettre ensuite", {"Dupont "}, "Dupont et", kRien},
        CasClair{"espace final cherché, présent", {"Dupont "}, "Dupont  et", {"Dupont "}},
        CasClair{"doublons consécutifs", {"Dupont", "Dupont"}, "Dupont", kDupont},
        CasClair{"doublons séparés", {"Dupont", "Lyon", "Dupont"}, "Dupont à Lyon", {"Dupont", "Lyon", "Dupont"}},
        CasClair{"ordre de la table", {"Lyon", "Dupont"}, "Dupont à Lyon", {"Lyon", "Dupont"}},
        CasClair{"suivi de U+0345 (Other_Alphabetic)", kDupont, "Dupont\u0345 x", kRien},
        CasClair{"suivi de U+2160 (Nl)", kDupont, "Dupont\u2160", kRien},
        CasClair{"précédé de U+00B2 (No)", kDupont, "\u00b2Dupont", kRien},
        CasClair{"suivi de U+00A0", kDupont, "Dupont\u00a0x", kDupont},
        CasClair{"suivi de U+001F", kDupont, "Dupont\x1f", kDupont},
        CasClair{"valeur U+001C, non blanche ici", {"\x1c"}, "a \x1c b", {"\x1c"}},
        CasClair{"occurrences chevauchantes jamais examinées", {"a-a"}, "xa-a-a", kRien},
        CasClair{"octets invalides autour", kDupont, "\xff" "Dupont\xfe", kDupont},
        CasClair{"valeur aux octets invalides", {"\xff" "A"}, "x \xff" "a y", {"\xff" "A"}},
        CasClair{"séquence tronquée en fin de texte", kDupont, "Dupont\xc3", kDupont},
        CasClair{"texte vide", kDupont, "", kRien},
        CasClair{"dans le libellé d'un placeholder", {"CCAS"}, "suivi au <ORG_CCAS_CIAS_1> ?", kRien},
        CasClair{"libellé entier d'un placeholder", {"per"}, "<PER_12>", kRien},
        CasClair{"dans un placeholder puis en clair", {"CCAS"}, "<ORG_CCAS_CIAS_1> et le CCAS", {"CCAS"}},
        CasClair{"forme sans numéro : pas un placeholder", {"CCAS"}, "<ORG_CCAS>", {"CCAS"}},
        CasClair{"numéro à zéro initial : pas un placeholder", {"CCAS"}, "<ORG_CCAS_01>", {"CCAS"}},
        CasClair{"débordant du placeholder", {"CCAS_1> et"}, "<ORG_CCAS_1> et", {"CCAS_1> et"}}),
    [](const ::testing::TestParamInfo<CasClair>& i) { return "cas" + std::to_string(i.index); });

TEST(ValeursEnClairTable, TableVideNeTrouveRien) {
  EXPECT_THAT(valeurs_en_clair("Dupont", Mapping{}), IsEmpty());
}

// Unlike the search for clear values, the replacement takes no account of neighbours: a
// placeholder stuck to a letter or to another placeholder is still replaced.
TEST(Reconstituer, RemplaceChaqueOccurrenceQuelQueSoitLeVoisinage) {
  Mapping t;
  t.forward = {{"Jean", "<PER_1>"}};
  EXPECT_EQ(reconstituer("<PER_1>x<PER_1><PER_1>é<PER_1>", t), "JeanxJeanJeanéJean");
}

// Pairs are applied one after another in table order, each to the result of the one before.
// <PER_1> first becomes "<LOC_1> centre", then the second pair turns <LOC_1> into Lyon. With the
// pairs reversed, <LOC_1> would remain in the text.
TEST(Reconstituer, RemplacementSuccessif) {
  Mapping t;
  t.forward = {{"<LOC_1> centre", "<PER_1>"}, {"Lyon", "<LOC_1>"}};
  EXPECT_EQ(reconstituer("vu <PER_1>", t), "vu Lyon centre");
}

// <PER_10> is left alone because the closing bracket is part of the searched text, so <PER_1> does
// not match its beginning.
TEST(Reconstituer, PlaceholderAbsentDeLaTableReste) {
  Mapping t;
  t.forward = {{"Jean", "<PER_1>"}};
  EXPECT_EQ(reconstituer("<PER_2> et <PER_1> et <PER_10>", t), "<PER_2> et Jean et <PER_10>");
}

// A pair with an empty placeholder changes nothing, although an empty string could match at each
// position. Bytes that are not valid UTF-8 pass through unchanged, both in the text and in the
// value put back.
TEST(Reconstituer, CasLimites) {
  Mapping t;
  t.forward = {{"X", ""}, {"\xff", "<A_1>"}};
  EXPECT_EQ(reconstituer("", t), "");
  EXPECT_EQ(reconstituer("a<A_1>\xfe", t), "a\xff\xfe");
  EXPECT_EQ(reconstituer("sans rien", Mapping{}), "sans rien");
}

// Only the protected text is filled in; the table to check it against is given separately to
// `piece_envoyable`.
resultat::Resultat resultat_protege(std::string texte) {
  resultat::Resultat r;
  r.texte_protege = std::move(texte);
  return r;
}

// Returns the content of one entry of the Word package. A failure comes back as a short text in
// place of the content, so that the caller's comparison fails and shows what went wrong.
std::string entree(const std::vector<std::uint8_t>& octets, const std::string& nom) {
  auto archive = merovan_docx::zip::Archive::open(octets);
  if (!archive) return "archive illisible";
  for (const auto& e : archive->entries()) {
    if (e.name != nom) continue;
    auto donnees = archive->open_entry(e);
    merovan_docx::zip::InflateBudget budget;
    auto texte = merovan_docx::zip::read_entry(*donnees, budget);
    return texte ? *texte : "entrée illisible";
  }
  return "entrée absente";
}

// The number passed in goes into the file name, and a fixed heading comes before the text. The
// placeholder is kept as it stands. The document properties are read from the raw package: their
// title is empty even though the page shows a heading.
TEST(PieceEnvoyable, DocumentWordTitreEtProprietes) {
  Mapping t;
  t.forward = {{"Dupont", "<PER_1>"}};
  auto piece = resultat_protege("## Suivi\n<PER_1> est venu.").piece_envoyable(3, t);
  ASSERT_TRUE(piece.has_value()) << piece.error().message();
  EXPECT_EQ(piece->nom, "document-3.docx");
  auto texte = merovan_docx::extract_text(piece->octets);
  ASSERT_TRUE(texte.has_value()) << texte.error().message();
  EXPECT_THAT(*texte, StartsWith("Document pseudonymisé — Ostrevia\n"));
  EXPECT_THAT(*texte, HasSubstr("<PER_1> est venu."));
  const std::string core = entree(piece->octets, "docProps/core.xml");
  EXPECT_THAT(core, HasSubstr("<dc:title/><dc:subject>Pseudonymisation locale (Merovan)</dc:subject>"
                              "<dc:creator>Ostrevia</dc:creator>"));
}

TEST(PieceEnvoyable, CaractereDeControleRefuseParLeWord) {
  // The literal is split because "\x01b" would be read as the single character 1B. U+0001 is not
  // allowed in XML 1.0, so the Word writer refuses the text, and the failure is reported as an
  // invalid Word file.
  auto piece = resultat_protege("a\x01" "b").piece_envoyable(1, Mapping{});
  ASSERT_FALSE(piece.has_value());
  EXPECT_TRUE(piece.error().est<Erreur::LectureDocument>());
  EXPECT_EQ(piece.error().message(),
            "lecture du document : docx invalide : All strings must be XML compatible (U+0001)");
}

// "Dupont" comes first in the text but "Lyon" first in the table, and the table's order wins.
// "Jean" is in the table but not in the text, so it is not listed.
TEST(PieceEnvoyable, ValeursResteesEnClairDansLOrdreDeLaTable) {
  Mapping t;
  t.forward = {{"Lyon", "<LOC_1>"}, {"Jean", "<PER_1>"}, {"Dupont", "<PER_2>"}};
  auto piece = resultat_protege("Dupont, de Lyon").piece_envoyable(1, t);
  ASSERT_FALSE(piece.has_value());
  // A fatal check, since the `std::get` below throws on any other kind of error.
  ASSERT_TRUE(piece.error().est<Erreur::ValeursEnClair>());
  EXPECT_THAT(std::get<Erreur::ValeursEnClair>(piece.error().variante()).valeurs, ElementsAre("Lyon", "Dupont"));
  EXPECT_EQ(piece.error().message(), "valeurs restées en clair : Lyon, Dupont");
}

// An empty result gives an empty table and empty counters. The filled one is deliberately out of
// alphabetical order, "Zoé" before "Albi" and PER before LOC, so a copy that sorted its entries
// would fail.
TEST(Correspondance, CopieLaTableEtLesCompteursDansLOrdre) {
  resultat::Resultat r;
  EXPECT_TRUE(r.correspondance().forward.empty());
  EXPECT_TRUE(r.correspondance().counters.empty());
  r.correspondances = {{"Zoé", "<PER_1>"}, {"Albi", "<LOC_1>"}};
  r.compteurs = {{"PER", 1}, {"LOC", 1}};
  const Mapping m = r.correspondance();
  EXPECT_EQ(m.forward, r.correspondances);
  EXPECT_EQ(m.counters, r.compteurs);
}

}  // namespace
}  // namespace ostrevia_local::envoi
