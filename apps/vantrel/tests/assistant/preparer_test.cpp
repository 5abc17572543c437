// Preparing a turn with the shipped engine: the preview, the order of the checks, the files the user
// chose, the conversation's table continued, and what is kept in memory.
#include <gtest/gtest.h>

#include <fstream>

#include "assistant/preparation.hpp"
#include "tour_support.hpp"

namespace vantrel_assistant::test {
namespace {

constexpr std::string_view kQuestion = "M. Jean Dupont habite à Lyon. Que lui proposer ?";

class Preparer : public AvecPasserelle {
 protected:
  vantrel_shell::Issue preparer(json arguments) {
    return tache(assistant_preparer, "assistant_preparer", std::move(arguments));
  }
  fs::path fichier(const std::string& nom, std::string_view contenu, bool accorder = true) {
    const fs::path chemin = bus_.racine() / nom;
    std::ofstream(chemin, std::ios::binary) << contenu;
    if (accorder) application_.autorisations().accorder_lecture(chemin);
    return chemin;
  }
  std::size_t en_attente() {
    std::lock_guard verrou(etat_->preparations_mutex);
    return etat_->preparations.size();
  }
  // The placeholder of the one clear value containing `nom`.
  static std::string pseudo_de(const json& apercu, std::string_view nom) {
    std::vector<std::string> trouves;
    for (const auto& paire : apercu["correspondance"])
      if (paire[0].get<std::string>().find(nom) != std::string::npos) trouves.push_back(paire[1]);
    EXPECT_EQ(trouves.size(), 1u) << apercu["correspondance"].dump();
    return trouves.empty() ? std::string() : trouves[0];
  }
};

TEST_F(Preparer, LeMoteurPasseAvantToutLeReste) {
  // Loading, with a conversation that does not exist: the engine's text comes first.
  auto r = preparer({{"conversation", "inconnue"}, {"question", kQuestion}, {"pieces", json::array()}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Le moteur se prépare, encore quelques secondes.");
  EXPECT_FALSE(fs::exists(fichier_base()));

  ASSERT_TRUE(moteur_->publier(std::string("chargement du moteur : pack absent")));
  r = preparer({{"conversation", "inconnue"}, {"question", kQuestion}, {"pieces", json::array()}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "chargement du moteur : pack absent");
  EXPECT_EQ(en_attente(), 0u);
}

TEST_F(Preparer, SansPieceNiConversationLaBaseNEstPasOuverte) {
  charger_moteur();
  bus_.verrouiller_collection();  // opening the store would now fail
  auto r = preparer({{"conversation", nullptr}, {"question", kQuestion}, {"pieces", json::array()}});
  ASSERT_TRUE(r.has_value()) << r.error();
  const json& a = *r;
  std::vector<std::string> cles;
  for (const auto& [cle, _] : a.items()) cles.push_back(cle);
  EXPECT_EQ(cles, (std::vector<std::string>{"operation", "question", "pieces", "en_clair", "correspondance"}));
  EXPECT_EQ(a["pieces"], json::array());
  EXPECT_EQ(a["en_clair"], json::array());
  EXPECT_EQ(pseudo_de(a, "Jean Dupont"), "<PER_1>");
  EXPECT_EQ(a["question"]["texte_original"], kQuestion);
  EXPECT_EQ(a["question"]["texte_protege"].get<std::string>().find("Dupont"), std::string::npos);
  // The preview's table is the question's own when nothing is attached.
  EXPECT_EQ(a["correspondance"], a["question"]["correspondances"]);
  EXPECT_FALSE(fs::exists(fichier_base()));

  const std::string operation = a["operation"];
  {
    std::lock_guard verrou(etat_->preparations_mutex);
    ASSERT_EQ(etat_->preparations.count(operation), 1u);
    const Preparation& p = etat_->preparations.at(operation);
    EXPECT_FALSE(p.conversation.has_value());
    EXPECT_EQ(json(p.question), a["question"]);
    EXPECT_EQ(p.correspondance.forward, p.question.correspondance().forward);
  }
  // Abandoned once, then again, then never issued: null each time.
  for (const std::string id : {operation, operation, std::string(32, '0')}) {
    auto abandon = appeler(assistant_abandonner, "assistant_abandonner", {{"operation", id}});
    ASSERT_TRUE(abandon.has_value()) << abandon.error();
    EXPECT_TRUE(abandon->is_null());
  }
  EXPECT_EQ(en_attente(), 0u);
}

TEST_F(Preparer, LesPiecesContinuentLaTableEtLePremierEchecArreteTout) {
  charger_moteur();
  const fs::path a = fichier("a.txt", "Rendez-vous avec M. Jean Dupont et Mme Claire Martin à Lyon.");
  const fs::path b = fichier("b.odt", "illisible");
  const fs::path c = fichier("c.txt", "Mme Claire Martin.");
  const fs::path hors = fichier("hors.txt", "M. Jean Dupont", false);

  auto r = preparer({{"question", kQuestion}, {"pieces", {a.string(), b.string(), c.string()}}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "format non pris en charge : .odt (formats acceptés : .txt, .docx, .pdf)");
  EXPECT_EQ(en_attente(), 0u);

  // A path the user never chose is refused before anything is read.
  r = preparer({{"question", kQuestion}, {"pieces", {a.string(), hors.string()}}});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find(hors.string()), std::string::npos) << r.error();
  EXPECT_EQ(en_attente(), 0u);

  r = preparer({{"question", kQuestion}, {"pieces", {a.string(), c.string()}}});
  ASSERT_TRUE(r.has_value()) << r.error();
  const json& apercu = *r;
  ASSERT_EQ(apercu["pieces"].size(), 2u);
  EXPECT_EQ(apercu["pieces"][0]["nom"], "a.txt");
  EXPECT_EQ(apercu["pieces"][0]["document"]["nom"], "a.txt");
  EXPECT_EQ(apercu["pieces"][0]["document"]["format"], "txt");
  // One placeholder for one person across the question and both files.
  const std::string dupont = pseudo_de(apercu, "Jean Dupont");
  const std::string martin = pseudo_de(apercu, "Claire Martin");
  EXPECT_EQ(dupont, "<PER_1>");
  EXPECT_EQ(martin, "<PER_2>");
  EXPECT_NE(apercu["pieces"][0]["resultat"]["texte_protege"].get<std::string>().find(dupont), std::string::npos);
  EXPECT_NE(apercu["pieces"][1]["resultat"]["texte_protege"].get<std::string>().find(martin), std::string::npos);
  EXPECT_EQ(apercu["correspondance"], apercu["pieces"][1]["resultat"]["correspondances"]);
  EXPECT_EQ(apercu["en_clair"], json::array());
  std::lock_guard verrou(etat_->preparations_mutex);
  const Preparation& p = etat_->preparations.at(apercu["operation"]);
  ASSERT_EQ(p.pieces.size(), 2u);
  EXPECT_EQ(p.pieces[1].first, "c.txt");
}

TEST_F(Preparer, LaConversationDonneSaTableEtSesToursRestesEnClairSontSignales) {
  charger_moteur();
  std::string id;
  {
    auto b = base();
    id = b->creer_conversation("<PER_1>").value();
    merovan_core::store::Mapping table{{{"Claire Martin", "<PER_1>"}}, {{"PER", 1}}};
    // An earlier turn in which "Jean Dupont" went undetected.
    ASSERT_TRUE(b->enregistrer_tour(id, {"Jean Dupont et <PER_1> ?", "Réponse.", std::nullopt, std::nullopt},
                                    std::nullopt, table)
                    .has_value());
  }
  auto r = preparer({{"conversation", id}, {"question", kQuestion}, {"pieces", json::array()}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["correspondance"][0], json::array({"Claire Martin", "<PER_1>"}));
  EXPECT_EQ(pseudo_de(*r, "Jean Dupont"), "<PER_2>");
  // The question itself is clean, but the stored turn would go out again with the name in clear.
  EXPECT_EQ((*r)["en_clair"], json::array({"Jean Dupont"}));

  r = preparer({{"conversation", "absente"}, {"question", kQuestion}, {"pieces", json::array()}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "conversation introuvable");

  r = preparer({{"question", " \t\n"}, {"pieces", json::array()}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "texte vide : rien à pseudonymiser");
  EXPECT_EQ(en_attente(), 1u);
}

TEST(PreparerEnMemoire, LaPlusAncienneDesPreparationsEnTropEstOubliee) {
  EtatAssistant etat;
  for (std::size_t i = 0; i <= kPreparationsMax; ++i) etat.deposer_preparation("op" + std::to_string(i), preparation_simple());
  EXPECT_EQ(etat.preparations.size(), kPreparationsMax);
  EXPECT_FALSE(etat.prendre_preparation("op0").has_value());
  EXPECT_TRUE(etat.prendre_preparation("op1").has_value());
  EXPECT_FALSE(etat.prendre_preparation("op1").has_value());  // an identifier serves once
  // Taking one out frees its place: nothing more is dropped on the next insertion.
  etat.deposer_preparation("nouvelle", preparation_simple());
  EXPECT_TRUE(etat.prendre_preparation("op2").has_value());
  EXPECT_TRUE(etat.prendre_preparation("nouvelle").has_value());
}

}  // namespace
}  // namespace vantrel_assistant::test
