// Helpers of the assistant-turn tests: the loopback gateway in the gateway slot, the account and
// engine states registered, the shipped engine loaded once per process, hand-made preparations,
// and readers of what the fake received (Base64 attachments, the Word files' parts).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assistant/commandes.hpp"
#include "assistant/etats.hpp"
#include "fausse_passerelle.hpp"
#include "lib/etat_moteur.hpp"
#include "merovan_docx/zip_reader.hpp"
#include "ostrevia_local/artefacts.hpp"
#include "ostrevia_local/moteur.hpp"
#include "support.hpp"
#include "vantrel_passerelle/oidc.hpp"

namespace vantrel_assistant::test {

using vantrel_passerelle::essai::Entetes;
using vantrel_passerelle::essai::FaussePasserelle;
using vantrel_passerelle::essai::Script;

// The engine of the shipped pack and model, loaded once for the whole test program.
inline std::shared_ptr<ostrevia_local::Moteur> moteur_livre() {
  static const std::shared_ptr<ostrevia_local::Moteur> moteur = [] {
    auto m = ostrevia_local::Moteur::charger(ostrevia_local::Artefacts::depuis_racine(VANTREL_ARTEFACTS), 0);
    if (!m) {
      ADD_FAILURE() << m.error().message();
      std::abort();
    }
    return *m;
  }();
  return moteur;
}

// A result as the engine would give it for a protected text and its table.
inline ostrevia_local::resultat::Resultat resultat(std::string original, std::string protege,
                                                   std::vector<std::pair<std::string, std::string>> table) {
  ostrevia_local::resultat::Resultat r;
  r.texte_original = std::move(original);
  r.texte_protege = std::move(protege);
  r.correspondances = std::move(table);
  r.compteurs = {{"PER", static_cast<uint32_t>(r.correspondances.size())}};
  return r;
}

// A preparation of "Que faire pour <PER_1> ?" (clear "Jean Martin"), with or without a conversation.
inline Preparation preparation_simple(std::optional<std::string> conversation = std::nullopt,
                                      std::string protege = "Que faire pour <PER_1> ?") {
  auto q = resultat("Que faire pour Jean Martin ?", std::move(protege), {{"Jean Martin", "<PER_1>"}});
  Preparation p;
  p.conversation = std::move(conversation);
  p.correspondance = q.correspondance();
  p.question = std::move(q);
  return p;
}

// Standard Base64, as the request carries attachments, read with the URL-safe decoder of the
// sign-in code (an implementation apart from the one that wrote it).
inline std::vector<std::uint8_t> depuis_base64(std::string texte) {
  std::erase(texte, '=');
  std::ranges::replace(texte, '+', '-');
  std::ranges::replace(texte, '/', '_');
  auto octets = vantrel_passerelle::oidc::decoder_base64url(texte);
  EXPECT_TRUE(octets.has_value()) << texte.substr(0, 64);
  return octets ? std::vector<std::uint8_t>(octets->begin(), octets->end()) : std::vector<std::uint8_t>{};
}

// Every part of a Word file, inflated; a test failure when it is no readable archive.
inline std::vector<std::string> parties_word(const std::vector<std::uint8_t>& octets) {
  std::vector<std::string> parties;
  auto archive = merovan_docx::zip::Archive::open(octets);
  if (!archive) {
    ADD_FAILURE() << archive.error().message();
    return parties;
  }
  merovan_docx::zip::InflateBudget budget;
  for (const auto& entree : archive->entries()) {
    auto donnees = archive->open_entry(entree);
    if (!donnees) {
      ADD_FAILURE() << donnees.error().message();
      continue;
    }
    auto contenu = merovan_docx::zip::read_entry(*donnees, budget);
    if (!contenu) {
      ADD_FAILURE() << contenu.error().message();
      continue;
    }
    parties.push_back(std::move(*contenu));
  }
  return parties;
}

// A stream of events written as the gateway writes them.
inline std::string evenement(std::string_view nom, std::string_view donnees) {
  return std::string("event: ") + std::string(nom) + "\ndata: " + std::string(donnees) + "\n\n";
}

class AvecPasserelle : public AvecTrousseau {
 protected:
  void SetUp() override {
    AvecTrousseau::SetUp();
    application_.etats().enregistrer(compte_);
    application_.etats().enregistrer(moteur_);
    etat_->passerelle_ =
        std::make_shared<vantrel_passerelle::Passerelle>(vantrel_passerelle::essai::passerelle_essai(g_.adresse()));
  }

  void charger_moteur() { ASSERT_TRUE(moteur_->publier(moteur_livre())); }

  vantrel_shell::Issue tache(vantrel_shell::Tache<void> (*corps)(vantrel_shell::Appel&), const std::string& nom,
                             json arguments) {
    return appeler_tache(application_, corps, nom, std::move(arguments));
  }

  // The journal rows, newest first.
  std::vector<ostrevia_local::stockage::Envoi> journal() {
    auto b = base();
    auto lignes = b->journal(100);
    EXPECT_TRUE(lignes.has_value());
    return lignes.value_or(std::vector<ostrevia_local::stockage::Envoi>{});
  }

  FaussePasserelle g_;
  std::shared_ptr<EtatCompte> compte_ = std::make_shared<EtatCompte>();
  std::shared_ptr<vantrel_lib::EtatMoteur> moteur_ = std::make_shared<vantrel_lib::EtatMoteur>();
};

}  // namespace vantrel_assistant::test
