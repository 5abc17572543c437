// The tokenizer of the shipped named-entity model against the encodings recorded with it
// (tools/ner-model/goldens.json): the configuration the engine runs must come out exactly.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "merovan_ner/tokenizer.hpp"
#include "merovan_unicode/unicode.hpp"

namespace {

using nlohmann::json;

json shipped_document() {
  std::ifstream in(std::string(VANTREL_RESOURCES_DIR) + "/artefacts/ner7l_fp32/tokenizer.json");
  std::stringstream s;
  s << in.rdbuf();
  return json::parse(s.str());
}

// The shipped tokenizer, which takes the word shortcut, and the same one with its pre-tokenizer
// wrapped in a sequence, which goes through the general components.
std::pair<std::expected<merovan_ner::Tokenizer, merovan_ner::TokenizerError>,
          std::expected<merovan_ner::Tokenizer, merovan_ner::TokenizerError>>
shortcut_and_general() {
  json doc = shipped_document();
  auto shortcut = merovan_ner::Tokenizer::from_json(doc.dump());
  doc["pre_tokenizer"] = {{"type", "Sequence"}, {"pretokenizers", json::array({doc["pre_tokenizer"]})}};
  return {std::move(shortcut), merovan_ner::Tokenizer::from_json(doc.dump())};
}

std::vector<std::pair<size_t, size_t>> pairs(const json& list) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& o : list) out.emplace_back(o[0].get<size_t>(), o[1].get<size_t>());
  return out;
}

void expect_same_encoding(const merovan_ner::Encoding& a, const merovan_ner::Encoding& b) {
  EXPECT_EQ(a.ids, b.ids);
  EXPECT_EQ(a.tokens, b.tokens);
  EXPECT_EQ(a.offsets, b.offsets);
  EXPECT_EQ(a.special_tokens_mask, b.special_tokens_mask);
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
  json doc = shipped_document();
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
  expect_same_encoding(*obtenu, *attendu);
}

// The shipped tokenizer reads its words by a shortcut; the same components given as a one-member
// sequence go through the general normaliser and pre-tokeniser. Both must encode every text alike:
// characters the cleaning removes inside and around words, every kind of white space, punctuation
// and ideographs against letters, words too long for WordPiece, added tokens in the text, and a
// long run of characters drawn from every class the two readings tell apart.
TEST(ShippedTokenizer, WordShortcutEncodesAsTheGeneralComponents) {
  auto [shortcut, general] = shortcut_and_general();
  ASSERT_TRUE(shortcut && general);

  std::vector<std::string> texts = {
      "",
      "   \n\t ",
      "Mme Éloïse N'Diaye-Lefèvre, née le 12/03/1987 à Saint-Étienne.",
      "exem\u00ADple, par\u200Btage \x01"
      "début\xC2\x85"
      "fin\x0B"
      "ici\x0C"
      " là\u2028ligne\u3000mot",
      std::string("\u00ADaprès \u200B\u200B \0nul\uFFFDremplacé\x1F"
                  "fin\x7F",
                  37),
      "a\u00A0b\u202Fc\u2009d\u1680e ... «guillemets» —tiret– l’apostrophe",
      "漢字かな混じり文、東京都。ＡＢＣ１２３",
      "👩‍👧 ☃ ﬁn x\u0301 e\u0308 ",
      "[CLS] au milieu [SEP] d'un [MASK]texte [PAD][UNK]",
      std::string(150, 'x') + " " + std::string(99, 'y') + " " + std::string(100, 'z') + " " +
          std::string(101, 'w'),
      "\U0010FFFD privé \uE000 non attribué \U000E0001 balise",
  };
  // Characters from the classes above, and spaces, in a fixed pseudo-random order.
  const std::vector<std::pair<char32_t, char32_t>> ranges = {
      {0x20, 0x7E},     {0x00, 0x1F},     {0x7F, 0x9F},     {0xA0, 0xFF},      {0x2000, 0x206F},
      {0x3000, 0x303F}, {0x4E00, 0x4E40}, {0x0300, 0x036F}, {0xE000, 0xE010},  {0x1F600, 0x1F64F},
      {0xFFF0, 0xFFFD}, {0x0590, 0x05FF}, {0xF900, 0xF910}, {0x20000, 0x20010}};
  std::mt19937 random(20261217);
  std::string mixed;
  while (mixed.size() < 200'000) {
    const auto& [low, high] = ranges[random() % ranges.size()];
    const size_t run = 1 + random() % 8;
    for (size_t i = 0; i < run; ++i) merovan_unicode::append_utf8(low + random() % (high - low + 1), mixed);
    if (random() % 3 == 0) mixed += ' ';
  }
  texts.push_back(mixed);

  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    for (bool special : {false, true}) {
      auto a = shortcut->encode(text, special);
      auto b = general->encode(text, special);
      ASSERT_TRUE(a && b);
      expect_same_encoding(*a, *b);
    }
    EXPECT_EQ(shortcut->encode_offsets(text).value(), general->encode_offsets(text).value());
  }
}

}  // namespace

namespace {

// A long text's offsets alone are encoded piece by piece over the cores: they must be those of its
// whole encoding, made in one pass, for the shortcut and for the general components alike.
TEST(ShippedTokenizer, LongTextOffsetsOverTheCoresAreTheWholeEncodings) {
  auto [shortcut, general] = shortcut_and_general();
  ASSERT_TRUE(shortcut && general);

  // About ten pieces: sentences of every length, runs of spaces and line feeds, words longer than
  // WordPiece takes, accents, so that pieces end on every kind of white space.
  const std::vector<std::string> sentences = {
      "Mme Éloïse N'Diaye-Lefèvre, née le 12/03/1987 à Saint-Étienne. ",
      "Le CCAS de Lens a reçu M. Dupont.\n",
      "\n\n   ",
      std::string(130, 'x') + " ",
      "« Suivi » — l’assistante sociale, 06 12 34 56 78 ; ",
      "漢字かな ",
      "fin\t",
  };
  std::mt19937 random(1217);
  std::string text;
  while (text.size() < 700'000) text += sentences[random() % sentences.size()];

  for (const auto* tokenizer : {&*shortcut, &*general}) {
    const auto whole = tokenizer->encode(text, false);
    const auto offsets = tokenizer->encode_offsets(text);
    ASSERT_TRUE(whole && offsets);
    ASSERT_GT(offsets->size(), 100'000U);
    EXPECT_EQ(*offsets, whole->offsets);
  }
}

}  // namespace
