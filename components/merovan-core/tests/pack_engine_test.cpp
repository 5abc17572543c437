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
    ScriptedNer no_model;
    auto out = french_pipeline().run_with_mapping(c.text, no_model);
    ASSERT_TRUE(out) << out.error().message();
    expect_sound_run(c.text, *out);
    const std::string& text = out->pseudonymized_text;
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

}  // namespace
}  // namespace merovan_core::pipeline
