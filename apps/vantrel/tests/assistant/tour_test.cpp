// The pieces of a turn that need no exchange: the title, the history, what the events leave in the
// accumulator, the complements, and the order of the preview's clear values.
#include <gtest/gtest.h>

#include "assistant/preparation.hpp"
#include "assistant/tour.hpp"
#include "tour_support.hpp"

namespace vantrel_assistant::test {
namespace {

using vantrel_passerelle::Evenement;
using vantrel_passerelle::Tour;

std::string fois(std::string_view motif, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += motif;
  return s;
}

TEST(TourTitre, Cas) {
  struct Cas {
    std::string texte;
    std::string attendu;
  };
  const std::string a90 = fois("a", 90);
  const std::string e91 = fois("é", 91);  // two bytes each: the count is in characters
  const Cas cas[] = {
      {"  Bonjour\t\n<PER_1>\u00A0et\u2003<PER_2>  ", "Bonjour <PER_1> et <PER_2>"},
      {a90, a90},
      {"\n" + a90 + "\u3000", a90},
      {fois("a", 91), fois("a", 88) + "…"},
      {e91, fois("é", 88) + "…"},
      // The 88th character is a space: it goes before "…".
      {fois("a", 87) + " " + fois("b", 10), fois("a", 87) + "…"},
      // Runs of white space count once even where the cut falls.
      {fois("a", 87) + " \t \n " + fois("b", 10), fois("a", 87) + "…"},
      // U+001C is no White_Space here: it stays, as a character of its own.
      {"a\x1C" "b", "a\x1C" "b"},
      {"   \t\n", ""},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(titre(c.texte), c.attendu) << c.texte;
  EXPECT_EQ(titre(fois("a", 91)).size(), 88u + std::string_view("…").size());
}

TEST(TourHistorique, LesVingtQuatreDerniersEtLesRoles) {
  std::vector<ostrevia_local::stockage::MessageStocke> messages;
  for (int i = 0; i < 30; ++i) {
    messages.push_back({.id = i + 1, .role = i % 2 == 0 ? "user" : "assistant", .texte = std::to_string(i)});
  }
  messages[29].role = "systeme";  // any role but "user" goes as assistant
  messages[28].role = "User";
  const auto tours = historique(messages);
  ASSERT_EQ(tours.size(), 24u);
  EXPECT_EQ(tours.front().contenu, "6");
  EXPECT_EQ(tours.back().contenu, "29");
  EXPECT_EQ(tours[0].role, Tour::Role::Utilisateur);
  EXPECT_EQ(tours[1].role, Tour::Role::Assistant);
  EXPECT_EQ(tours[22].role, Tour::Role::Assistant);
  EXPECT_EQ(tours[23].role, Tour::Role::Assistant);

  messages.resize(3);
  EXPECT_EQ(historique(messages).size(), 3u);
  EXPECT_TRUE(historique({}).empty());
}

TEST(TourAccumulateur, ChaqueEvenementParSonNomExact) {
  Accumulateur a;
  const auto ev = [&](std::string nom, std::string donnees) {
    return a.recevoir(Evenement{std::move(nom), json::parse(donnees)});
  };
  EXPECT_TRUE(ev("token", R"({"content":"Bon"})"));
  ev("token", R"({"content":42})");  // not text: nothing appended
  ev("token", R"("jour")");
  ev("Token", R"({"content":"X"})");  // names are case-sensitive
  ev("token", R"({"content":"jour"})");
  EXPECT_EQ(a.reponse, "Bonjour");

  ev("sources", R"({"items":[1]})");
  ev("sources", R"({"items":[2,3]})");  // the second replaces the first
  ev("qualified", R"({"themes":["droit"]})");
  ev("stats", R"({"view":null,"autre":1})");
  EXPECT_EQ(a.complement_reponse().dump(), R"({"sources":[2,3],"themes":["droit"],"stats":null})");
  ev("stats", R"({"kind":"stats.view.v1"})");  // no "view": the whole data
  EXPECT_EQ(a.stats.dump(), R"({"kind":"stats.view.v1"})");
  ev("sources", R"([1])");  // not an object: null
  EXPECT_TRUE(a.sources.is_null());

  EXPECT_FALSE(a.final_recu);
  ev("final", R"({"state":{"faits":["a"]}})");
  EXPECT_TRUE(a.final_recu);
  ASSERT_TRUE(a.etat_final.has_value());
  EXPECT_EQ(a.etat_final->dump(), R"({"faits":["a"]})");
  ev("final", R"({"state":"texte"})");  // a later final replaces the state, here with none
  EXPECT_FALSE(a.etat_final.has_value());
  EXPECT_FALSE(a.erreur_recue);
  ev("error", R"({"message":"x"})");
  EXPECT_TRUE(a.erreur_recue);
}

TEST(TourAccumulateur, LeTexteDeLaReponseEstBorne) {
  Accumulateur a;
  const std::string morceau(std::size_t{1} << 20, 'x');
  json donnees{{"content", morceau}};
  for (std::size_t i = 0; i < kReponseMax >> 20; ++i) ASSERT_TRUE(a.recevoir(Evenement{"token", donnees}));
  EXPECT_EQ(a.reponse.size(), kReponseMax);
  EXPECT_FALSE(a.recevoir(Evenement{"token", json{{"content", "y"}}}));
  EXPECT_TRUE(a.trop_longue);
  EXPECT_EQ(a.reponse.size(), kReponseMax);
}

TEST(TourComplements, PiecesNommeesParLeurRang) {
  Preparation p = preparation_simple();
  EXPECT_EQ(complement_question(p).dump(), R"({"pieces":[]})");
  p.pieces.emplace_back("rapport.docx", resultat("x", "texte <PER_1>", {}));
  p.pieces.emplace_back("b.pdf", resultat("y", "autre", {}));
  EXPECT_EQ(complement_question(p).dump(),
            R"({"pieces":[{"nom":"rapport.docx","envoye":"document-1.docx","texte":"texte <PER_1>"},)"
            R"({"nom":"b.pdf","envoye":"document-2.docx","texte":"autre"}]})");
  EXPECT_EQ(json(IssueTour{"c1", false, std::nullopt}).dump(), R"({"conversation":"c1","enregistre":false,"etat":null})");
}

TEST(TourEnClair, OrdreDesOctetsChaqueValeurUneFois) {
  merovan_core::store::Mapping table;
  for (std::string v : {"Élise", "zoé", "Zoé", "anne", "Anne", "Bruno"})
    table.forward.emplace_back(v, "<PER_" + std::to_string(table.forward.size() + 1) + ">");
  const auto valeurs = valeurs_restees({"Élise et zoé avec Anne", "anne, Zoé et Bruno", "Élise encore"}, table);
  EXPECT_EQ(valeurs, (std::vector<std::string>{"Anne", "Bruno", "Zoé", "anne", "zoé", "Élise"}));
  EXPECT_TRUE(valeurs_restees({"<PER_1> et <PER_2>"}, table).empty());
}

TEST(TourIdentifiant, TrenteDeuxChiffresHexadecimauxChaqueFoisNouveaux) {
  const auto a = identifiant_operation();
  const auto b = identifiant_operation();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace vantrel_assistant::test
