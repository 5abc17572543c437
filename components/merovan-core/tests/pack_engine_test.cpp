// The shipped French pack through the whole engine without a model: the sentences where the pack's
// own patterns and priorities decide what a reader sees — a given name standing alone, a named
// centre, an organisation whose name reads like a person's — and the ones that must stay as written.
#include <gtest/gtest.h>

#include <string>

#include "merovan_core/pipeline.hpp"
#include "pipeline_harness.hpp"

namespace merovan_core::pipeline {
namespace {

using testing::contains_word;
using testing::expect_sound_run;
using testing::french_pipeline;
using testing::ScriptedNer;

struct Case {
  const char* text;
  const char* hidden;           // a value that must no longer be readable; "" for none
  const char* placeholder;      // what must appear in the protected text; "" when nothing is replaced
  const char* exact = nullptr;  // the whole protected text, when the words around must stay as written
};

// The protected text of `text` through the shipped pack without a model, after the checks that
// every run must pass. With `clean`, the run must also leave nothing readable behind a finding; a
// text whose sector words are found and kept (stop words) rightly asks for review, so those cases
// check only that nothing was rejected.
std::string protect(const char* text, bool clean = true) {
  ScriptedNer no_model;
  auto out = french_pipeline().run_with_mapping(text, no_model);
  EXPECT_TRUE(out) << out.error().message();
  if (!out) return {};
  expect_sound_run(text, *out, clean);
  if (!clean) EXPECT_EQ(out->counts.rejected, 0u) << out->pseudonymized_text;
  return out->pseudonymized_text;
}

TEST(PackThroughTheEngine, WhatThePackReplacesAndWhatItLeaves) {
  const Case cases[] = {
      {"Kélian a quitté le groupe avant la fin de l'activité.", "Kélian", "<PER_1>"},
      {"Le 17 octobre vers 10h45, Bérence est arrivé à l'école avec des marques.", "Bérence", "<PER_1>"},
      {"Orienté par : Démas Talebrun (Mission locale).", "Démas", "<PER_1>"},
      {"Représentants légaux : Jorien Morueil (tél. 05 21 91 56 25) et Anne Morueil.", "Jorien", "<PER_"},
      {"Échange avec l'éducatrice Garic De Verelier ce matin.", "Verelier", "<PER_1>"},
      {"Il est accueilli au CMPP Les Glycines depuis mars.", "Glycines", "<ETAB_CMPP_1>"},
      {"Suivi France Travail en cours.", "France Travail", "<ORG_POLE_EMPLOI_1>"},
      {"Dossier ASE n° 62-2024-1187 ouvert en mars.", "1187", "<ID_DOSSIER_1>"},
      // An organisation's acronym may stand between the word and the number.
      {"Référence MDPH : 59-2023-004512.", "004512", "<ID_DOSSIER_1>"},
      {"Réf. SIAO 2024-00123 transmise.", "00123", "<ID_DOSSIER_1>"},
      {"Identifiant France Travail : 1234567A.", "1234567A", "<ID_DOSSIER_1>"},
      {"Elle est arrivée à l'école en retard.", "", ""},
      {"La Cour a rejeté la demande.", "", ""},
      // A street name stops at the end of its sentence; a dot inside a name or after an initial or a
      // short abbreviation stays in it.
      {"Elle habite au 8 avenue Jean Jaurès à Tourcoing. En mars, elle a déménagé.", "Jaurès", "",
       "Elle habite au <ADDR_STREET_1>. En mars, elle a déménagé."},
      {"Il vit 2 rue du Bac. Ensuite il partira.", "Bac", "", "Il vit <ADDR_STREET_1>. Ensuite il partira."},
      // The last digits of a date or a time are no house number.
      {"Visite le 12/03/2024 rue Saint Exupéry à Lyon.", "2024", "", "Visite le <DATE_1> <ADDR_FULL_1>."},
      {"RDV à 14:00 rue Saint Exupéry.", "14", "", "RDV à <TIME_1> <ADDR_STREET_1>."},
      {"Il vit 7 rue J. Jaurès depuis mars.", "Jaurès", "", "Il vit <ADDR_STREET_1> depuis mars."},
      {"Elle vit 3 rue St. Jean depuis mars.", "Jean", "", "Elle vit <ADDR_STREET_1> depuis mars."},
      {"Elle vit 5 bd Gal. Leclerc depuis mars.", "Leclerc", "", "Elle vit <ADDR_STREET_1> depuis mars."},
      {"Elle vit 4 allée St.Exupéry depuis mars.", "Exupéry", "", "Elle vit <ADDR_STREET_1> depuis mars."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = protect(c.text);
    if (c.exact != nullptr) {
      EXPECT_EQ(text, c.exact);
      continue;
    }
    if (std::string(c.placeholder).empty()) {
      EXPECT_EQ(text, c.text);
      continue;
    }
    EXPECT_FALSE(contains_word(text, c.hidden)) << text;
    EXPECT_NE(text.find(c.placeholder), std::string::npos) << text;
  }
}


// The sector's identifiers, each with the words that usually announce it, and the shapes that are no
// such identifier. A bank account number is taken on its check alone; one announced as such is taken
// even when mistyped.
TEST(PackThroughTheEngine, TheSectorsIdentifiersAreHidden) {
  const Case cases[] = {
      // Bank accounts: valid, spaced or not, with or without the word.
      {"Virement sur le compte FR76 3000 6000 0112 3456 7890 189 chaque mois.", "0112", "<IBAN_1>"},
      {"Virement sur FR7630006000011234567890189 chaque mois.", "FR7630006000011234567890189", "<IBAN_1>"},
      {"Compte FR1420041010050500013M02606 au nom de la famille.", "FR1420041010050500013M02606", "<IBAN_1>"},
      // Mistyped but announced: still hidden; the same shape, unannounced, fails its check and stays.
      {"IBAN : FR77 3000 6000 0112 3456 7890 189.", "0112", "<ID_DOSSIER_1>"},
      {"Référence client FR77 3000 6000 0112 3456 7890 189 au 3 rue du Port.", "", ""},
      // Health professionals, hospitals, associations.
      {"Dr Martin, RPPS 10003456782, 12 rue des Lilas.", "10003456782", "<ID_DOSSIER_1>"},
      {"N° ADELI : 349876543.", "349876543", "<ID_DOSSIER_1>"},
      {"IPP : 00458193 – NDA : 724008815.", "00458193", "<ID_DOSSIER_"},
      {"IPP : 00458193 – NDA : 724008815.", "724008815", "<ID_DOSSIER_"},
      {"N° de séjour : 2024118833.", "2024118833", "<ID_DOSSIER_1>"},
      {"N° de patient : P00734512.", "P00734512", "<ID_DOSSIER_1>"},
      {"N° d'admission : AD24-558190.", "558190", "<ID_DOSSIER_1>"},
      {"Association déclarée, RNA W113004512, place de la Mairie.", "W113004512", "<ID_DOSSIER_1>"},
      // Department case numbers: digits, dashes and a final letter, a qualifier before them, an
      // organisation's letters in front.
      {"N° de dossier départemental : 11-2024-004417-B.", "004417", "<ID_DOSSIER_1>"},
      {"Dossier départemental : 34-2023-01562.", "01562", "<ID_DOSSIER_1>"},
      {"Réf. départementale IP-2025-0412.", "0412", "<ID_DOSSIER_1>"},
      {"Objet : placement – dossier ASE-34-19-08871.", "08871", "<ID_DOSSIER_1>"},
      // Social-security numbers: a right key, or a wrong one announced as such; a wrong key alone is
      // some other number.
      {"Né en 1985, n° 1 85 05 78 006 084 91.", "084", "<NIR_1>"},
      {"N° de sécurité sociale : 2 79 07 99 352 041 18.", "041", "<NIR_1>"},
      {"Corse : 2 69 05 2A 004 012 28.", "012", "<NIR_1>"},
      {"Commande 1 85 05 78 006 084 36 livrée.", "", ""},
      // A telephone number announced as a number stays a telephone number.
      {"Numéro : 0612345678.", "0612345678", "<PHONE_1>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = protect(c.text);
    if (std::string(c.placeholder).empty()) {
      EXPECT_EQ(text.find("<NIR_"), std::string::npos) << text;
      EXPECT_EQ(text.find("<IBAN_"), std::string::npos) << text;
      continue;
    }
    EXPECT_FALSE(contains_word(text, c.hidden)) << text;
    EXPECT_NE(text.find(c.placeholder), std::string::npos) << text;
  }
}

// Form labels, headings, the sector's words, drugs and professions stay as written around the values
// they introduce; names and towns of notes typed in lower case are hidden.
TEST(PackThroughTheEngine, LabelsAndTheSectorsWordsStayAndLowerCaseNotesAreHidden) {
  const Case cases[] = {
      {"Nom de jeune fille : KERVRAN", "KERVRAN", "", "Nom de jeune fille : <PER_1>"},
      // The protected text is the normalised one: runs of spaces become one.
      {"Nom : BENALI   Prénom : Karima", "BENALI", "", "Nom : <PER_2> Prénom : <PER_1>"},
      {"Code postal : 34500   Ville : Béziers", "34500", "", "Code postal : <ADDR_FULL_1> Ville : <LOC_CITY_1>"},
      {"12 rue des Tanneurs\n11100 Narbonne\n", "11100", "", "<ADDR_STREET_1>\n<ADDR_FULL_1>\n"},
      {"ANTÉCÉDENTS\nMalheureusement, la famille est éloignée.", "", ""},
      {"CONCLUSION\nEn revanche, pas de nuit blanche cette semaine.", "", ""},
      {"Traitement : Lévothyrox, Kardégic, Seresta et Tahor.", "", ""},
      {"Orientation SAMSAH, PCH et AEEH accordées ; mesure MJPM en cours.", "", ""},
      {"Le service AEMO poursuit la mesure.", "", ""},
      {"ÉVALUATION À DOMICILE", "", ""},
      {"Passage d'une auxiliaire de vie et d'une éducatrice spécialisée.", "", ""},
      {"Famille ROQUES, Cité Les Genêts.", "ROQUES", "", "Famille <PER_1>, <ADDR_BATIMENT_RESIDENCE_1>."},
      {"vu mme gaillard a narbonne avec son fils thierry", "gaillard", "",
       "vu mme <PER_2> a <LOC_CITY_1> avec son fils <PER_1>"},
      {"passage de mr lopez (dit Tonio) ce matin", "Tonio", "", "passage de mr <PER_2> (dit <PER_1>) ce matin"},
      {"M. Fabre, dit Jojo dans le quartier, vit au lieu-dit La Croix Verte.", "Jojo", "",
       "M. <PER_2>, dit <PER_1> dans le quartier, vit au lieu-dit <ADDR_STREET_1>."},
      {"rdv a castelnaudary puis a beziers", "beziers", "", "rdv a <LOC_CITY_2> puis a <LOC_CITY_1>"},
      {"qu'il vienne a tours", "", ""},
      // Lower-case words after a title are no names, nor are the words after a known given name.
      {"mme est venue seule, madame dit que tout va bien", "", ""},
      {"rdv avec sylvie demain pour le dossier", "sylvie", "", "rdv avec <PER_1> demain pour le dossier"},
      {"Lundi : Fatou arrivée en retard.", "Fatou", "", "Lundi : <PER_1> arrivée en retard."},
      {"vu avec sa fille linh et l'educatrice amandine", "linh", "", "vu avec sa fille <PER_2> et l'educatrice <PER_1>"},
      {"sa fille aînée et l'infirmière libérale passent le soir", "", ""},
      {"Professionnelle présente : Marie Koenig", "Koenig", "", "Professionnelle présente : <PER_1>"},
      {"Déambulation à 3h, recouchée.", "3h", "", "Déambulation à <TIME_1>, recouchée."},
  };
  for (const auto& c : cases) EXPECT_EQ(protect(c.text, false), c.exact != nullptr ? c.exact : c.text) << c.text;
}

}  // namespace
}  // namespace merovan_core::pipeline
