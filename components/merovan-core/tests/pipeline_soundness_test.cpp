// The whole engine over the shipped French pack on texts where a finding is refused, displaced,
// overlapped or runs on past a name, or where the input already holds placeholders. Whatever the
// findings, a run must leave no listed value in clear, lose no word that was not replaced, give
// every placeholder one value, and raise the review flag whenever a finding stays in clear.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "merovan_core/pipeline.hpp"
#include "merovan_core/store.hpp"
#include "merovan_unicode/unicode.hpp"
#include "pipeline_harness.hpp"

namespace merovan_core::pipeline {
namespace {

using testing::contains_word;
using testing::french_pipeline;

namespace u = merovan_unicode;

// A model that answers exactly the spans it is given: each (text, label) is looked for from the
// start of the previous one (past it when the text repeats), so that a span can run past a name or
// overlap its neighbour the way a real model's spans sometimes do. Fragments get the spans found in
// them the same way.
class SpanNer final : public NerDetector {
 public:
  explicit SpanNer(std::vector<std::pair<std::string, std::string>> spans) : spans_(std::move(spans)) {}

  std::expected<std::vector<Entity>, std::string> detect_entities(std::string_view text) override {
    std::vector<Entity> out;
    size_t from = 0;
    std::string_view previous;
    for (const auto& [value, label] : spans_) {
      const size_t at = text.find(value, value == previous && !out.empty() ? from + 1 : from);
      if (at == std::string_view::npos) continue;
      previous = value;
      out.push_back(testing::ner_entity(value, label, at));
      from = at;
    }
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::string>> spans_;
};

// Punctuation the protected text may rewrite around a placeholder (quotes dropped, spaces added).
bool is_punctuation(char32_t c) {
  return (c < 0x80 && !(u::is_alnum(c) || c == U'_')) || c == U'\u00AB' || c == U'\u00BB' || c == U'\u201C' ||
         c == U'\u201D' || c == U'\u2013' || c == U'\u2014';
}

// Runs of characters that are neither whitespace nor punctuation (letters, digits, symbols such as
// an emoji) of `text` outside the character ranges `taken`, in order.
std::vector<std::string> words_outside(std::string_view text,
                                       const std::vector<std::pair<size_t, size_t>>& taken) {
  std::vector<std::string> words;
  std::string word;
  size_t index = 0;
  for (size_t pos = 0; pos < text.size(); ++index) {
    const size_t at = pos;
    const char32_t c = u::decode_at(text, pos);
    bool in_value = false;
    for (const auto& [a, b] : taken) in_value = in_value || (a <= index && index < b);
    if (!in_value && !u::is_space(c) && !is_punctuation(c)) {
      word.append(text.substr(at, pos - at));
      continue;
    }
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Every placeholder written in `text`.
std::vector<std::string> placeholders_in(std::string_view text) {
  std::vector<std::string> out;
  for (size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
    const size_t close = text.find('>', open);
    if (close == std::string_view::npos) break;
    const std::string_view candidate = text.substr(open, close - open + 1);
    if (store::parse_placeholder(candidate)) out.emplace_back(candidate);
  }
  return out;
}

struct Case {
  std::string name;
  std::string text;
  std::vector<std::pair<std::string, std::string>> model;
  std::vector<std::string> values;  // personal values that must not stay readable
};

std::vector<Case> cases() {
  std::vector<Case> all = {
      {"nom répété entre guillemets",
       "M. Jean Dupont — « Jean Dupont » — habite à Lyon.",
       {{"Jean Dupont", "PER"}, {"Jean Dupont", "PER"}, {"Lyon", "LOC"}},
       {"Jean Dupont", "Jean", "Dupont", "Lyon"}},
      // The model's span runs over the dash and the quotes (the model reads them normalised).
      {"span du modèle sur deux noms",
       "M. Jean Dupont — « Jean Dupont » — habite à Lyon.",
       {{"Jean Dupont — \" Jean Dupont", "PER"}, {"Lyon", "LOC"}},
       {"Jean Dupont", "Jean", "Dupont", "Lyon"}},
      {"organisation trop longue autour d'une ville et d'une personne",
       "Le Centre communal d'action sociale de la ville de Roubaix dirigé par M. Paul Lefort a fermé.",
       {{"Centre communal d'action sociale de la ville de Roubaix", "ORG"}, {"Paul Lefort", "PER"}},
       {"Roubaix", "Paul Lefort", "Lefort"}},
      {"organisation trop longue qui avale le verbe",
       "Le Centre communal d'action sociale de la ville de Roubaix dirigé par M. Paul Lefort a fermé.",
       {{"Centre communal d'action sociale de la ville de Roubaix dirigé", "ORG"}, {"Paul Lefort", "PER"}},
       {"Roubaix", "Paul Lefort", "Lefort"}},
      {"nom de trois mots",
       "Rencontre avec Madame Fatima Ben Ahmed ce jour.",
       {{"Madame Fatima Ben Ahmed", "PER"}},
       {"Fatima", "Ben Ahmed"}},
      {"nom de six mots",
       "Rencontre avec Madame Fatima Ben Ahmed El Idrissi Alaoui ce jour.",
       {{"Madame Fatima Ben Ahmed El Idrissi Alaoui", "PER"}},
       {"Fatima", "Ben Ahmed", "El Idrissi", "Alaoui"}},
      {"nom de sept mots",
       "Rencontre avec Madame Fatima Zahra Ben Ahmed El Idrissi Alaoui ce jour.",
       {{"Fatima Zahra Ben Ahmed El Idrissi Alaoui", "PER"}},
       {"Fatima", "Zahra", "Ben Ahmed", "El Idrissi", "Alaoui"}},
      {"nom de dix mots",
       "Rencontre avec Maria da Conceição dos Santos de Oliveira Ferreira da Silva ce jour.",
       {{"Maria da Conceição dos Santos de Oliveira Ferreira da Silva", "PER"}},
       {"Maria", "Conceição", "Santos", "Oliveira", "Ferreira", "Silva"}},
      {"long faux nom qui court dans la phrase",
       "Nous avons vu Paul Martin qui est venu avec sa mère hier.",
       {{"Paul Martin qui est venu avec sa mère", "PER"}, {"Paul Martin", "PER"}},
       {"Paul Martin"}},
      {"initiale chevauchée", "Pour le requérant : MM. R. Reed, conseils.", {{"R. Reed", "PER"}}, {"Reed"}},
      {"chevauchement d'un caractère",
       "Reçu ce jour : Anne Marlon Berthe, mère de l'enfant.",
       {{"Anne Marlon", "PER"}, {"n Berthe", "PER"}},
       {"Anne", "Marlon", "Berthe"}},
      {"chevauchement de deux caractères",
       "Reçu ce jour : Anne Marlon Berthe, mère de l'enfant.",
       {{"Anne Marlon", "PER"}, {"on Berthe", "PER"}},
       {"Anne", "Marlon", "Berthe"}},
      {"chevauchement de cinq caractères",
       "Reçu ce jour : Anne Marlon Berthe, mère de l'enfant.",
       {{"Anne Marlon", "PER"}, {"arlon Berthe", "PER"}},
       {"Anne", "Marlon", "Berthe"}},
      {"span du modèle qui déborde",
       "Le jeune Thomas Valence est suivi. Thomas Valence va mieux.",
       {{"Thomas Valence", "PER"}, {"Thomas Valence va mieux", "PER"}},
       {"Thomas Valence", "Valence"}},
      {"symbole devant le nom dans le span du modèle",
       "\U0001F600 Jean Dupont habite à Lyon.",
       {{"\U0001F600 Jean Dupont", "PER"}},
       {"Jean Dupont"}},
      {"mot commun devant le nom dans le span du modèle",
       "Nous avons vu Jean Dupont hier.",
       {{"vu Jean Dupont", "PER"}},
       {"Jean Dupont"}},
      // A first name the model finds inside an identifier the rules find whole.
      {"prénom du modèle dans une adresse électronique",
       "Écrire à farien.malouet@exemple.fr avant lundi.",
       {{"farien", "LOC"}},
       {"farien.malouet@exemple.fr", "farien", "malouet"}},
      {"nom du modèle dans une adresse électronique",
       "Copie à melisse.rocignol@asso-exemple.org et au service.",
       {{"melisse", "PER"}, {"rocignol", "PER"}},
       {"melisse.rocignol@asso-exemple.org", "melisse", "rocignol"}},
      // The model reads the place ending an address line and the heading of the next one as one
      // place: the address must still be composed from the rule findings.
      {"lieu du modèle qui court sur la ligne suivante",
       "Bénéficiaire : Mme Simone Bousquet, 91 ans\nDomicile : lieu-dit Les Agrunelles, 11250 Saint-Hilaire\nGIR : 3\n",
       {{"Mme Simone Bousquet", "PER"}, {"Saint-Hilaire\nGIR", "LOC"}},
       {"Les Agrunelles", "Agrunelles", "11250", "Saint-Hilaire"}},
      {"lieu du modèle dans la rue et sur la ligne suivante",
       "Bénéficiaire : Mme Simone Bousquet, 91 ans\nDomicile : lieu-dit Les Agrunelles, 11250 Saint-Hilaire\nGIR : 3\n",
       {{"Mme Simone Bousquet", "PER"}, {"Agrunelles", "LOC"}, {"Saint-Hilaire\nGIR", "LOC"}},
       {"Les Agrunelles", "Agrunelles", "11250", "Saint-Hilaire"}},
      {"placeholder déjà dans le texte",
       "Le courrier contenait <PER_1> à la place du nom. Jean Dupont est venu.",
       {{"Jean Dupont", "PER"}},
       {"Jean Dupont"}},
  };
  // A placeholder of each label already in the input, next to values of those labels.
  std::string text = "Repris d'un envoi :";
  for (const auto label : {"PER", "ORG", "LOC", "LOC_CITY", "ETAB", "DATE", "TIME", "AGE", "PHONE", "EMAIL",
                           "NIR", "CAF_NUM", "ID_DOSSIER", "ADDR_STREET", "ADDR_FULL", "PATHOLOGY"}) {
    text += fmt::format(" <{}_1>, <{}_2>", label, label);
  }
  text +=
      ".\nMme Odile Ferrand, 45 ans, vue le 12/03/2024 à 14h30 à Roubaix, 12 rue des Lilas, "
      "tél. 06 12 34 56 78, odile.ferrand@example.fr.\n";
  all.push_back({"un placeholder de chaque libellé dans le texte",
                 text,
                 {{"Odile Ferrand", "PER"}, {"Roubaix", "LOC"}},
                 {"Odile Ferrand", "06 12 34 56 78", "odile.ferrand@example.fr", "12/03/2024"}});
  return all;
}

TEST(PipelineSoundness, NoValueStaysInClearNoWordIsLostEveryPlaceholderHasOneValue) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    SpanNer ner(c.model);
    auto out = french_pipeline().run_with_mapping(c.text, ner);
    ASSERT_TRUE(out) << out.error().message();
    const std::string& protected_text = out->pseudonymized_text;
    SCOPED_TRACE(protected_text);

    for (const auto& value : c.values) {
      EXPECT_FALSE(contains_word(protected_text, value)) << "« " << value << " » reste en clair";
    }

    // Words outside the replaced values (and the findings they cover) are all still there, in order.
    std::vector<std::pair<size_t, size_t>> replaced;
    for (const auto& e : out->entities) {
      const std::string_view status = e.attr_str(entity::key::kPseudoStatus);
      if (status == "replaced" || status == "covered") replaced.emplace_back(e.start, e.end);
    }
    size_t from = 0;
    for (const auto& word : words_outside(out->normalized_text, replaced)) {
      const size_t at = protected_text.find(word, from);
      EXPECT_NE(at, std::string::npos) << "mot perdu : « " << word << " »";
      if (at != std::string::npos) from = at + word.size();
    }

    // No placeholder issued by the run was already written in the input, and no two values share
    // one (the store's pairs are unique both ways).
    const std::vector<std::string> before = placeholders_in(c.text);
    std::set<std::string> issued;
    for (const auto& [clear, placeholder] : out->forward) {
      EXPECT_EQ(std::find(before.begin(), before.end(), placeholder), before.end())
          << placeholder << " (« " << clear << " ») figurait déjà dans le texte";
      EXPECT_TRUE(issued.insert(placeholder).second) << placeholder;
    }

    // A finding left in clear is always reported.
    const bool review = out->counts.rejected != 0 || out->counts.residual != 0;
    for (const auto& e : out->entities) {
      const std::string_view status = e.attr_str(entity::key::kPseudoStatus);
      if ((status == "preserved" || status == "rejected") && contains_word(protected_text, e.text)) {
        EXPECT_TRUE(review) << e.label << " « " << e.text << " » reste en clair sans alerte";
      }
    }
  }
}

// A value the store refuses (here a stop word) that no other finding covers stays in clear and is
// counted among the residual values, so that the user is asked to review the text.
TEST(PipelineSoundness, AFindingRefusedAndLeftInClearIsCountedAsResidual) {
  SpanNer ner(std::vector<std::pair<std::string, std::string>>{{"toi", "LOC"}});
  auto out = french_pipeline().run_with_mapping("Je le dis à toi aussi.", ner);
  ASSERT_TRUE(out) << out.error().message();
  bool preserved = false;
  for (const auto& e : out->entities)
    preserved = preserved || e.attr_str(entity::key::kPseudoStatus) == "preserved";
  ASSERT_TRUE(preserved) << out->pseudonymized_text;
  EXPECT_TRUE(contains_word(out->pseudonymized_text, "toi"));
  EXPECT_GE(out->counts.residual, 1u);
}

// A model span that runs into, over or out of an identifier the rules find (an e-mail address, a
// telephone number, a case number) never cuts it: the identifier is replaced whole under its own
// label, and the name the model saw beside it is replaced too, on its own.
TEST(PipelineSoundness, AModelSpanNeverCutsAnIdentifierTheRulesFind) {
  struct IdCase {
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> model;
    std::string identifier;
    std::string label;
    std::string name_beside;  // "" when the model saw no name beside the identifier
  };
  const std::vector<IdCase> all = {
      {"nom qui court dans l'adresse électronique",
       "De : Farien Malouet <farien.malouet@gmail.com>\nÀ : l'équipe",
       {{"Farien Malouet <farien", "PER"}},
       "farien.malouet@gmail.com",
       "EMAIL",
       "Farien Malouet"},
      {"lieu qui court dans l'adresse électronique",
       "De : Farien Malouet <farien.malouet@gmail.com>\nÀ : l'équipe",
       {{"Farien Malouet", "PER"}, {"<farien", "LOC"}},
       "farien.malouet@gmail.com",
       "EMAIL",
       "Farien Malouet"},
      {"nom qui couvre toute l'adresse électronique",
       "De : Mélisse Rocignol <melisse.rocignol@orange.fr>\nObjet : visite",
       {{"Mélisse Rocignol <melisse.rocignol@orange.fr>", "PER"}},
       "melisse.rocignol@orange.fr",
       "EMAIL",
       "Mélisse Rocignol"},
      {"prénom à l'intérieur de l'adresse électronique",
       "Écrire à melisse.rocignol@orange.fr avant lundi.",
       {{"melisse", "PER"}},
       "melisse.rocignol@orange.fr",
       "EMAIL",
       ""},
      {"organisation qui court dans le numéro de téléphone",
       "Appeler la Mission locale de Roubaix 03 20 45 67 89 demain.",
       {{"Mission locale de Roubaix 03 20", "ORG"}},
       "03 20 45 67 89",
       "PHONE",
       "Roubaix"},
  };
  for (const IdCase& c : all) {
    SCOPED_TRACE(c.name);
    SpanNer ner(c.model);
    auto out = french_pipeline().run_with_mapping(c.text, ner);
    ASSERT_TRUE(out) << out.error().message();
    SCOPED_TRACE(out->pseudonymized_text);
    const auto whole = std::find_if(out->entities.begin(), out->entities.end(), [&](const Entity& e) {
      return e.label == c.label && e.text == c.identifier;
    });
    ASSERT_NE(whole, out->entities.end()) << c.label << " « " << c.identifier << " » n'est plus entier";
    EXPECT_EQ(whole->attr_str(entity::key::kPseudoStatus), "replaced");
    EXPECT_EQ(out->pseudonymized_text.find(c.identifier), std::string::npos);
    for (const auto& [clear, placeholder] : out->forward) {
      EXPECT_FALSE(clear != c.identifier && clear.find('@') != std::string::npos)
          << "morceau d'adresse « " << clear << " » remplacé à part";
    }
    if (!c.name_beside.empty()) {
      EXPECT_FALSE(contains_word(out->pseudonymized_text, c.name_beside)) << "« " << c.name_beside << " » reste en clair";
    }
  }
}

// A model that splits a commune the rules put into a postal address ("Rochemaure-sur-" as a place,
// "Lèze" as an organisation) leaves no piece of it in clear: the address is replaced whole.
TEST(PipelineSoundness, AModelSplitOfAnAddressCommuneLeavesNoPieceInClear) {
  struct SplitCase {
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> model;
    std::vector<std::string> pieces;  // none of them may stay readable
  };
  const std::vector<SplitCase> all = {
      {"commune coupée en lieu et organisation",
       "Bénéficiaire : M. Anthelme Crozatier\nAdresse : 12 bis quai de la Gare, appartement 4, Rochemaure-sur-Lèze\n"
       "Référent : Baptistin Lorrain-Mézy\n",
       {{"Anthelme Crozatier", "PER"}, {"Rochemaure-sur-", "LOC"}, {"Lèze", "ORG"}, {"Baptistin Lorrain-Mézy", "PER"}},
       {"Rochemaure", "sur", "Lèze"}},
      {"commune coupée en deux lieux",
       "Adresse : 3 rue des Lilas, 07400 Rochemaure-sur-Lèze. Suivi à domicile.",
       {{"Rochemaure", "LOC"}, {"sur-Lèze", "LOC"}},
       {"Rochemaure", "sur", "Lèze"}},
      {"commune coupée en lieu et personne",
       "Il habite 8 place du Marché, 31190 Saint-Julien-les-Bains depuis mars.",
       {{"Saint-Julien-", "LOC"}, {"les-Bains", "PER"}},
       {"Saint", "Julien", "les", "Bains"}},
  };
  for (const SplitCase& c : all) {
    SCOPED_TRACE(c.name);
    SpanNer ner(c.model);
    auto out = french_pipeline().run_with_mapping(c.text, ner);
    ASSERT_TRUE(out) << out.error().message();
    SCOPED_TRACE(out->pseudonymized_text);
    for (const std::string& piece : c.pieces) {
      EXPECT_FALSE(contains_word(out->pseudonymized_text, piece)) << "« " << piece << " » reste en clair";
    }
  }
}

}  // namespace
}  // namespace merovan_core::pipeline
