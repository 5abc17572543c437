// The tokenizer of the shipped named-entity model against the encodings recorded with it
// (tools/ner-model/goldens.json): the configuration the engine runs must come out exactly.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "merovan_ner/tokenizer.hpp"

namespace {

using nlohmann::json;

std::vector<std::pair<size_t, size_t>> pairs(const json& list) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& o : list) out.emplace_back(o[0].get<size_t>(), o[1].get<size_t>());
  return out;
}

TEST(ShippedTokenizer, MatchesTheModelsRecordedEncodings) {
  std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/tools/ner-model/goldens.json");
  ASSERT_TRUE(in.good());
  std::stringstream s;
  s << in.rdbuf();
  const json goldens = json::parse(s.str());

  auto tokenizer = merovan_ner::load_tokenizer(std::string(VANTREL_RESOURCES_DIR) + "/artefacts/ner7l_fp32");
  ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error().message();
  EXPECT_EQ(tokenizer->special_token_count(), goldens["num_special_tokens_to_add"].get<size_t>());

  for (const auto& c : goldens["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const auto text = c["text"].get<std::string>();
    auto with = tokenizer->encode(text, true);
    auto without = tokenizer->encode(text, false);
    ASSERT_TRUE(with.has_value() && without.has_value());
    EXPECT_EQ(with->tokens, c["tokens"].get<std::vector<std::string>>());
    EXPECT_EQ(with->ids, c["ids"].get<std::vector<uint32_t>>());
    EXPECT_EQ(with->offsets, pairs(c["offsets"]));
    EXPECT_EQ(with->special_tokens_mask, c["special_tokens_mask"].get<std::vector<uint32_t>>());
    EXPECT_EQ(without->ids, c["ids_without_special_tokens"].get<std::vector<uint32_t>>());
    EXPECT_EQ(without->offsets, pairs(c["offsets_without_special_tokens"]));
  }
}

// A text long enough to be encoded piece by piece gives the encoding of the whole text at once.
// The reference is the same tokenizer with one more added token that strips the white space on its
// left (absent from the text): a token that could take in a space keeps the text whole.
TEST(ShippedTokenizer, LongTextEncodedByPiecesGivesTheWholeTextsEncoding) {
  std::ifstream in(std::string(VANTREL_RESOURCES_DIR) + "/artefacts/ner7l_fp32/tokenizer.json");
  std::stringstream s;
  s << in.rdbuf();
  json doc = json::parse(s.str());
  auto par_morceaux = merovan_ner::Tokenizer::from_json(doc.dump());
  doc["added_tokens"].push_back({{"id", 16000},
                                 {"content", "[ABSENT]"},
                                 {"single_word", false},
                                 {"lstrip", true},
                                 {"rstrip", false},
                                 {"normalized", false},
                                 {"special", true}});
  auto entier = merovan_ner::Tokenizer::from_json(doc.dump());
  ASSERT_TRUE(par_morceaux && entier);

  // Accents, punctuation against words, runs of spaces and line feeds, tabs, special tokens in the
  // text, words longer than WordPiece takes and characters it does not know, over 400 KB.
  const std::string paragraphe =
      "Mme Éloïse N'Diaye-Lefèvre, née le 12/03/1987 à Saint-Étienne,\n\n  a rencontré [CLS] l'équipe du "
      "C.C.A.S. (tél. 06 12 34 56 78 ; courriel : eloise.ndiaye@example.org).\tAnticonstitutionnellement"
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
      " ☃ 漢字 ﬁn [SEP]   \n";
  std::string texte;
  for (size_t i = 0; texte.size() < 400 * 1024; ++i) texte += std::to_string(i) + paragraphe;
  auto obtenu = par_morceaux->encode(texte, false);
  auto attendu = entier->encode(texte, false);
  ASSERT_TRUE(obtenu && attendu);
  EXPECT_EQ(obtenu->ids, attendu->ids);
  EXPECT_EQ(obtenu->tokens, attendu->tokens);
  EXPECT_EQ(obtenu->offsets, attendu->offsets);
  EXPECT_EQ(obtenu->special_tokens_mask, attendu->special_tokens_mask);
}

}  // namespace
