/*
 * Checks how a tokenizer is loaded from JSON and how it encodes text into ids, byte offsets and a
 * special-token mask. Load tests edit a small in-memory WordPiece document, serialise it again and
 * compare the error's kind and French message, or the ids it gives. Encoding tests use that
 * document, hand-written BPE models or the files under the test data directory, and some run over
 * the texts of goldens.json without reading the expected values there. Results come back as
 * std::expected, so a test asserts that a value or an error is present before it looks inside.
 */
#include "merovan_ner/tokenizer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "merovan_ner/error.hpp"

namespace {

using merovan_ner::Encoding;
using merovan_ner::NerError;
using merovan_ner::Tokenizer;
using merovan_ner::TokenizerError;
using nlohmann::json;

const std::string kDir = std::string(VANTREL_TEST_DATA) + "/tokenizers/";

// Returns a fresh document at each call, so a test may edit its copy without touching another
// test's.
json read_json(const std::string& file) {
  std::ifstream in(kDir + file);
  std::stringstream s;
  s << in.rdbuf();
  return json::parse(s.str());
}

// A small WordPiece document the cases below modify.
json wordpiece() {
  // With no post-processor, no special token is added unless a test sets one, although [CLS] and
  // [SEP] have ids in the vocabulary. "Mme Dupont" gives 3, 4, 5: "Mme", then "Du" and its
  // continuation "##pont". Several tests rely on these three tokens.
  return json::parse(R"({
    "version": "1.0", "truncation": null, "padding": null,
    "added_tokens": [{"id": 0, "content": "[UNK]", "single_word": false, "lstrip": false, "rstrip": false,
                      "normalized": false, "special": true}],
    "normalizer": {"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true,
                   "strip_accents": false, "lowercase": false},
    "pre_tokenizer": {"type": "BertPreTokenizer"},
    "post_processor": null, "decoder": null,
    "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
              "max_input_chars_per_word": 100,
              "vocab": {"[UNK]": 0, "[CLS]": 1, "[SEP]": 2, "Mme": 3, "Du": 4, "##pont": 5, ".": 6}}
  })");
}

// Goes through text rather than handing over the json object, so the edited document passes
// through the same parsing as a file's content.
std::expected<Tokenizer, TokenizerError> load(const json& doc) { return Tokenizer::from_json(doc.dump()); }

// One refused document: the edit is applied to a fresh wordpiece() document, and message_part need
// only appear somewhere in the error message.
struct LoadFailure {
  std::string name;
  std::function<void(json&)> edit;
  TokenizerError::Kind kind;
  std::string message_part;
};

TEST(TokenizerLoad, RefusesWhatItCannotReadExactly) {
  using K = TokenizerError::Kind;
  // Unsupported is for a kind, option or member the tokenizer does not handle; Invalid is for
  // missing, mistyped or inconsistent content, and also for another format version. The id
  // 5000000000 is refused because ids are 32-bit unsigned and stop at 4294967295.
  const std::vector<LoadFailure> cases = {
      {"model kind", [](json& d) { d["model"]["type"] = "WordLevel"; }, K::Unsupported,
       "le modèle « WordLevel » n'est pas pris en charge"},
      {"normalizer kind",
       [](json& d) {
         // nlohmann::json turns a braced list of pairs that start with a string into an object, so
         // this replaces the whole normalizer and leaves none of the Bert options behind.
         d["normalizer"] = {{"type", "Precompiled"}, {"precompiled_charsmap", ""}};
       },
       K::Unsupported, "le normaliseur « Precompiled »"},
      {"pre-tokenizer kind",
       [](json& d) {
         d["pre_tokenizer"] = {{"type", "UnicodeScripts"}};
       },
       K::Unsupported, "le pré-découpage « UnicodeScripts »"},
      {"post-processor kind",
       [](json& d) {
         d["post_processor"] = {{"type", "Other"}};
       },
       K::Unsupported, "le post-traitement « Other »"},
      {"unknown option", [](json& d) { d["normalizer"]["handle_emoji"] = true; }, K::Unsupported,
       "le membre « normalizer.handle_emoji » n'est pas pris en charge"},
      {"unknown top-level member", [](json& d) { d["extra"] = 1; }, K::Unsupported, "le membre « extra »"},
      {"nested unknown option",
       [](json& d) {
         // The unknown member sits inside an array element, which checks that the message gives
         // the full path with its index and not just "x".
         d["pre_tokenizer"] =
             json::parse(R"({"type": "Sequence", "pretokenizers": [{"type": "Digits", "x": 1}]})");
       },
       K::Unsupported, "« pre_tokenizer.pretokenizers[0].x »"},
      {"BPE dropout",
       [](json& d) {
         // Dropout skips merges at random, so one text could encode differently from one call to
         // the next. A null dropout is accepted, as the byte-fallback test below shows.
         d["model"] = json::parse(R"({"type": "BPE", "dropout": 0.1, "vocab": {"a": 0}, "merges": []})");
       },
       K::Unsupported, "le dropout 0.1 du modèle BPE"},
      {"format version", [](json& d) { d["version"] = "2.0"; }, K::Invalid, "version du format « 2.0 »"},
      {"missing model", [](json& d) { d.erase("model"); }, K::Invalid, "« model » manque"},
      {"wrong option type", [](json& d) { d["normalizer"]["lowercase"] = "non"; }, K::Invalid,
       "« normalizer.lowercase » doit être un booléen (trouvé : un texte)"},
      {"id out of range", [](json& d) { d["model"]["vocab"]["x"] = 5000000000; }, K::Invalid,
       "« model.vocab.x »"},
      {"merge outside vocabulary",
       [](json& d) {
         // Both halves of the merge have ids but their join "ab" has none, so the merge would
         // produce a token without an id.
         d["model"] = json::parse(R"({"type": "BPE", "vocab": {"a": 0, "b": 1}, "merges": ["a b"]})");
       },
       K::Invalid, "« ab » n'est pas dans le vocabulaire"},
      {"merge with three parts",
       [](json& d) {
         // "ab" is in the vocabulary this time, which leaves the third part as the only reason to
         // refuse the merge.
         d["model"] =
             json::parse(R"({"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b c"]})");
       },
       K::Invalid, "n'est pas une fusion « a b »"},
      {"undefined template token",
       [](json& d) {
         // The template uses [CLS] while special_tokens is empty. The model's vocabulary does hold
         // [CLS] with id 1, but that does not stand in for the missing definition.
         d["post_processor"] = json::parse(R"({"type": "TemplateProcessing",
           "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
           "pair": null, "special_tokens": {}})");
       },
       K::Invalid, "le jeton spécial « [CLS] »"},
      {"bad regex",
       [](json& d) {
         // The group is never closed, so the pattern cannot compile. The refusal has to come at
         // load time, not at the first text encoded.
         d["pre_tokenizer"] =
             json::parse(R"({"type": "Split", "pattern": {"Regex": "("}, "behavior": "Isolated",
                                             "invert": false})");
       },
       K::Invalid, "expression « ( » refusée"},
      {"unigram unknown id",
       [](json& d) {
         // A Unigram id is a position in the vocabulary list. With one entry only 0 exists, so 3
         // points past the end.
         d["model"] = json::parse(R"({"type": "Unigram", "unk_id": 3, "vocab": [["a", -1.0]]})");
       },
       K::Invalid, "« model.unk_id » (3)"},
      {"truncation of the wrong kind", [](json& d) { d["truncation"] = 512; }, K::Invalid,
       "« truncation » doit être null ou un objet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document for each case keeps the edits from adding up, so the error can only come from
    // this case's edit.
    json doc = wordpiece();
    c.edit(doc);
    auto t = load(doc);
    // Must be an ASSERT: reading error() from a result that holds a value is undefined. It also
    // means that the first document wrongly accepted ends the loop.
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().kind, c.kind);
    EXPECT_NE(t.error().message().find(c.message_part), std::string::npos) << t.error().message();
  }
}

TEST(TokenizerLoad, RefusesDocumentsThatAreNotOneObject) {
  // Covers no text, an unfinished object, two valid values that are not objects, and a valid
  // object followed by a second one. They share the Json kind, which keeps them apart from an
  // object with bad content.
  for (const char* text : {"", "{", "[]", "{} {}", "\"tokenizer\""}) {
    auto t = Tokenizer::from_json(text);
    ASSERT_FALSE(t.has_value()) << text;
    EXPECT_EQ(t.error().kind, TokenizerError::Kind::Json) << text;
    EXPECT_TRUE(t.error().message().starts_with("JSON invalide : ")) << t.error().message();
  }
}

TEST(TokenizerLoad, ModelWithoutTypeIsRecognisedByItsMembers) {
  json doc = wordpiece();
  doc["model"].erase("type");
  auto t = load(doc);
  ASSERT_TRUE(t.has_value()) << t.error().message();
  // The ids show that the WordPiece rules were chosen: "Dupont" splits into "Du" and "##pont"
  // through the continuation prefix.
  EXPECT_EQ(t->encode("Mme Dupont", false)->ids, (std::vector<uint32_t>{3, 4, 5}));
}

TEST(LoadTokenizer, MissingFileIsATokenizerError) {
  // The caller passes a directory and load_tokenizer looks for tokenizer.json inside it, which is
  // why that name must appear in the message. The tokenizer's own error comes back as a NerError
  // with the "tokenizer : " prefix.
  auto t = merovan_ner::load_tokenizer(std::filesystem::path(kDir) / "no-such-model");
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().kind, NerError::Kind::Tokenizer);
  EXPECT_TRUE(t.error().message().starts_with("tokenizer : lecture impossible : ")) << t.error().message();
  EXPECT_NE(t.error().message().find("tokenizer.json"), std::string::npos);
}

TEST(LoadTokenizer, ReadsTheModelDirectory) {
  // The directory name is the same on every run, so the copy below overwrites a file left by an
  // interrupted one.
  auto dir = std::filesystem::temp_directory_path() / "merovan-tokenizer-test";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(kDir + "wordpiece-cased.json", dir / "tokenizer.json",
                             std::filesystem::copy_options::overwrite_existing);
  auto t = merovan_ner::load_tokenizer(dir);
  // Removed before the assertions so that a failure leaves nothing behind. The count read
  // afterwards must therefore come from what was loaded, not from the file.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(t->special_token_count(), 2u);
}

TEST(NerErrorText, DisplayTexts) {
  EXPECT_EQ(NerError::tokenizer("x").message(), "tokenizer : x");
  EXPECT_EQ(NerError::runtime("y").message(), "onnx runtime : y");
  EXPECT_EQ(NerError::window_too_long(530, 512).message(), "fenêtre de 530 tokens au-delà de la limite 512");
  EXPECT_EQ(NerError::model("id2label non contigu").message(), "modèle : id2label non contigu");
  // Only the prefix is the project's own text; the rest is the standard library's message for the
  // error code, hence the English.
  EXPECT_EQ(NerError::io_error(std::make_error_code(std::errc::no_such_file_or_directory)).message(),
            "entrée/sortie : No such file or directory");
}

// A text cut short would leave the names after the cut undetected: the file's truncation and
// padding never apply.
TEST(TokenizerEncode, IgnoresTruncationAndPadding) {
  json doc = read_json("wordpiece-cased.json");
  auto plain = load(doc);
  ASSERT_TRUE(plain.has_value());
  // Truncation and padding pull in opposite directions: if applied, the first would cut the text
  // to 4 tokens and the second would fill it up to 64.
  doc["truncation"] =
      json::parse(R"({"direction": "Right", "max_length": 4, "strategy": "LongestFirst", "stride": 0})");
  doc["padding"] =
      json::parse(R"({"strategy": {"Fixed": 64}, "direction": "Right", "pad_to_multiple_of": null,
                                   "pad_id": 0, "pad_type_id": 0, "pad_token": "[PAD]"})");
  auto configured = load(doc);
  ASSERT_TRUE(configured.has_value()) << configured.error().message();
  const std::string text = "Madame Élodie Lefèvre a reçu M. Jean-Baptiste Nguyen le 12 mars 2024.";
  for (bool special : {false, true}) {
    auto a = plain->encode(text, special);
    auto b = configured->encode(text, special);
    ASSERT_TRUE(a && b);
    // Makes the comparison meaningful: with more than 8 tokens, a limit of 4 would have changed
    // the result.
    EXPECT_GT(a->size(), 8u);
    EXPECT_EQ(a->ids, b->ids);
    EXPECT_EQ(a->offsets, b->offsets);
  }
}

TEST(TokenizerEncode, RefusesTextThatIsNotUtf8) {
  auto t = load(wordpiece());
  ASSERT_TRUE(t.has_value());
  // Three ways to break UTF-8: a two-byte lead with nothing after it, a byte that never occurs in
  // UTF-8, and a surrogate (U+D800) written as three bytes.
  for (std::string bad : {std::string("Mme \xC3"), std::string("\xFF"), std::string("a\xED\xA0\x80")}) {
    auto e = t->encode(bad, true);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().kind, TokenizerError::Kind::Encode);
    EXPECT_TRUE(e.error().message().starts_with("encodage impossible : le texte n'est pas de l'UTF-8"))
        << e.error().message();
  }
}

// Each piece is the longest token the rest of the word begins with, the continuation prefix before
// every piece but the first; a word with a rest that no token begins is one unknown token, even when
// a longer token shares the start of that rest.
TEST(TokenizerEncode, WordPiecesAreTheLongestTokensFromTheLeft) {
  json doc = wordpiece();
  // Replaces the vocabulary but keeps [UNK] at 0, the id that added_tokens gives it.
  doc["model"]["vocab"] = json::parse(R"({"[UNK]": 0, "[CLS]": 1, "[SEP]": 2, "ét": 3, "éta": 4, "##b": 5,
                                          "##bli": 6, "##blir": 7, "##r": 8, "##l": 9, "é": 10, "##i": 11})");
  auto t = load(doc);
  ASSERT_TRUE(t.has_value()) << t.error().message();
  // "établir" takes "éta" (4) rather than "ét", then "##blir" (7) rather than "##bli" or "##b".
  // "étalir" has no long continuation and falls to "##l", "##i", "##r" (9, 11, 8). "étbliz"
  // matches "ét" and "##bli", but nothing begins the remaining "z", so the pieces already found
  // are dropped and the word becomes the single id 0.
  const std::vector<std::pair<std::string, std::vector<int64_t>>> cases = {
      {"établir", {4, 7}}, {"étbli", {3, 6}},   {"établi", {4, 6}}, {"étalir", {4, 9, 11, 8}},
      {"étx", {0}},        {"étbliz", {0}},     {"é", {10}},        {"établir étbli", {4, 7, 3, 6}},
      {"étab", {4, 5}},    {"étabr", {4, 5, 8}}};
  for (const auto& [text, ids] : cases) {
    auto e = t->encode(text, false);
    ASSERT_TRUE(e.has_value()) << text;
    // The ids are widened to the table's signed type so that the two vectors compare directly.
    EXPECT_EQ(std::vector<int64_t>(e->ids.begin(), e->ids.end()), ids) << text;
  }
}

TEST(TokenizerEncode, UnknownWordWithoutUnknownTokenFails) {
  json doc = wordpiece();
  // The unknown token is taken out of both the vocabulary and the added tokens, so no entry can
  // supply its id. Loading still succeeds; the lack only matters once a word needs it.
  doc["model"]["vocab"].erase("[UNK]");
  doc["added_tokens"] = json::array();
  auto t = load(doc);
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_TRUE(t->encode("Mme Dupont", false).has_value());  // every word is in the vocabulary
  // No vocabulary entry begins "Martin", so the unknown token is needed here and encoding returns
  // an error instead of dropping the word.
  auto e = t->encode("Mme Martin", false);
  ASSERT_FALSE(e.has_value());
  EXPECT_NE(e.error().message().find("le jeton inconnu « [UNK] » manque au vocabulaire"), std::string::npos);
}

TEST(TokenizerEncode, SpecialTokensOfTheModelConfiguration) {
  auto t = Tokenizer::from_file(kDir + "wordpiece-cased.json");
  ASSERT_TRUE(t.has_value());
  auto with = t->encode("Mme Garçon", true);
  auto without = t->encode("Mme Garçon", false);
  ASSERT_TRUE(with && without);
  ASSERT_EQ(with->size(), without->size() + 2);
  EXPECT_EQ(with->ids.front(), *t->token_to_id("[CLS]"));
  EXPECT_EQ(with->ids.back(), *t->token_to_id("[SEP]"));
  // A token added by the post-processor covers no text and has an empty span. Code that maps
  // tokens back to the text must skip it.
  EXPECT_EQ(with->offsets.front(), (std::pair<size_t, size_t>{0, 0}));
  EXPECT_EQ(with->special_tokens_mask.front(), 1u);
  EXPECT_EQ(with->special_tokens_mask.back(), 1u);
  // [CLS] shifts the text's tokens by one position; their ids and offsets must otherwise be the
  // same with and without special tokens.
  for (size_t i = 0; i < without->size(); ++i) {
    EXPECT_EQ(with->ids[i + 1], without->ids[i]);
    EXPECT_EQ(with->offsets[i + 1], without->offsets[i]);
    EXPECT_EQ(with->special_tokens_mask[i + 1], 0u);
  }
  // An empty text still gets its special tokens, and only them.
  auto empty = t->encode("", true);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->special_tokens_mask, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(t->encode("", false)->size(), 0u);
}

TEST(TokenizerCount, SpecialTokensOfEachPostProcessor) {
  // count is the number of tokens the post-processor adds to a single text, in total and not per
  // kind.
  struct Case {
    std::string name;
    const char* post_processor;
    size_t count;
  };
  // The count follows the ids added, not the entries written. The template with three counts [SEP]
  // twice, and "<debut>" is one entry but two ids, so 2. A sequence sums its steps: 0 for
  // ByteLevel, which adds no token, then 2 and 2 for the Bert steps, so 4.
  const std::vector<Case> cases = {
      {"none", "null", 0},
      {"BERT", R"({"type": "BertProcessing", "sep": ["[SEP]", 2], "cls": ["[CLS]", 1]})", 2},
      {"RoBERTa",
       R"({"type": "RobertaProcessing", "sep": ["[SEP]", 2], "cls": ["[CLS]", 1], "trim_offsets": true,
                     "add_prefix_space": false})",
       2},
      {"byte level",
       R"({"type": "ByteLevel", "add_prefix_space": true, "trim_offsets": true, "use_regex": true})", 0},
      {"template with three", R"({"type": "TemplateProcessing",
        "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                   {"SpecialToken": {"id": "[SEP]", "type_id": 0}}, {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
        "pair": null,
        "special_tokens": {"[CLS]": {"id": "[CLS]", "ids": [1], "tokens": ["[CLS]"]},
                           "[SEP]": {"id": "[SEP]", "ids": [2], "tokens": ["[SEP]"]}}})",
       3},
      {"template token of two ids", R"({"type": "TemplateProcessing",
        "single": [{"SpecialToken": {"id": "<debut>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
        "pair": null, "special_tokens": {"<debut>": {"id": "<debut>", "ids": [1, 2], "tokens": ["[CLS]", "[SEP]"]}}})",
       2},
      {"sequence", R"({"type": "Sequence", "processors": [
        {"type": "ByteLevel", "add_prefix_space": false, "trim_offsets": true, "use_regex": true},
        {"type": "BertProcessing", "sep": ["[SEP]", 2], "cls": ["[CLS]", 1]},
        {"type": "BertProcessing", "sep": ["[SEP]", 2], "cls": ["[CLS]", 1]}]})",
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json doc = wordpiece();
    doc["post_processor"] = json::parse(c.post_processor);
    auto t = load(doc);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(t->special_token_count(), c.count);
    auto e = t->encode("Mme Dupont", true);
    ASSERT_TRUE(e.has_value());
    // The text itself gives three tokens ("Mme", "Du", "##pont"), so anything beyond them comes
    // from the post-processor.
    EXPECT_EQ(e->size(), 3 + c.count);
    // The mask must mark exactly the added tokens, so the count announced by the tokenizer, the
    // growth of the encoding and the mask all have to agree.
    size_t marked = 0;
    for (auto m : e->special_tokens_mask) marked += m != 0;
    EXPECT_EQ(marked, c.count);
  }
}

// The format's reference implementation gives each byte of a byte-fallback token a one-byte
// length even for the bytes of the continuing-subword prefix, which pushes the offsets of the
// rest of the word past the word. Here the ids are the same and every offset stays on the
// character it comes from.
TEST(TokenizerEncode, ByteFallbackOffsetsStayOnTheirCharacter) {
  // The vocabulary has no entry for "’", with or without the prefix, so that character has to fall
  // back to its bytes. The entry <0x23> is the byte of "#", needed because the prefix "##" is
  // spelled out in bytes too.
  json doc = json::parse(R"({
    "version": "1.0", "added_tokens": [], "normalizer": null, "post_processor": null,
    "pre_tokenizer": {"type": "WhitespaceSplit"},
    "model": {"type": "BPE", "dropout": null, "unk_token": null, "continuing_subword_prefix": "##",
              "end_of_word_suffix": null, "fuse_unk": false, "byte_fallback": true, "ignore_merges": false,
              "vocab": {"a": 0, "##b": 1, "<0x23>": 2, "<0xE2>": 3, "<0x80>": 4, "<0x99>": 5}, "merges": []}
  })");
  auto t = load(doc);
  ASSERT_TRUE(t.has_value()) << t.error().message();
  auto e = t->encode("a’b", false);  // ’ is three bytes
  ASSERT_TRUE(e.has_value());
  // "a" is 0. "’" continues the word, so it is encoded as "##’": two "#" bytes (2, 2), then E2, 80
  // and 99 (3, 4, 5). "b" is found whole as "##b" (1).
  EXPECT_EQ(e->ids, (std::vector<uint32_t>{0, 2, 2, 3, 4, 5, 1}));
  using O = std::vector<std::pair<size_t, size_t>>;
  // The five byte tokens share the span 1 to 4 of the one character they come from, and "b"
  // follows at 4. The two "#" bytes are not in the text, so they must not move the position
  // forward.
  EXPECT_EQ(e->offsets, (O{{0, 1}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {4, 5}}));
}

// Offsets of every golden case land inside the text, on character boundaries, in order of start
// for the tokens that carry text.
TEST(TokenizerEncode, OffsetsAreCharacterSpansOfTheText) {
  json goldens = read_json("goldens.json");
  // A position is a boundary at the end of the text or on any byte that is not a UTF-8
  // continuation byte (10xxxxxx). In "é", bytes C3 A9, position 1 is refused because A9 & C0 gives
  // 80. The end is tested first because there is no byte to read there.
  auto boundary = [](const std::string& s, size_t pos) {
    return pos == s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80;
  };
  for (const auto& g : goldens["goldens"]) {
    auto t = Tokenizer::from_file(kDir + g["tokenizer"].get<std::string>());
    ASSERT_TRUE(t.has_value());
    for (const auto& c : g["cases"]) {
      const auto text = c["text"].get<std::string>();
      auto e = t->encode(text, true);
      ASSERT_TRUE(e.has_value());
      size_t last_start = 0;
      for (size_t i = 0; i < e->size(); ++i) {
        auto [s, f] = e->offsets[i];
        // The order of these checks matters: start at most end, and end at most the size, keep
        // both positions in range before boundary() reads the text at them.
        ASSERT_LE(s, f) << g["tokenizer"] << " " << text;
        ASSERT_LE(f, text.size()) << g["tokenizer"] << " " << text;
        ASSERT_TRUE(boundary(text, s) && boundary(text, f)) << g["tokenizer"] << " " << text;
        // Special tokens and empty spans are left out, since a closing [SEP] with span 0 to 0
        // would seem to go backwards. Equal starts are allowed because several tokens can come
        // from the same character, as with byte fallback.
        if (e->special_tokens_mask[i] == 0 && s < f) {
          EXPECT_GE(s, last_start) << g["tokenizer"] << " " << text;
          last_start = s;
        }
      }
    }
  }
}

// The offsets alone are those of the whole encoding without special tokens, whatever the
// tokenizer, including those whose post-processor trims offsets by the tokens' text.
TEST(TokenizerEncode, OffsetsAloneAreTheEncodingsOffsets) {
  json goldens = read_json("goldens.json");
  for (const auto& g : goldens["goldens"]) {
    auto t = Tokenizer::from_file(kDir + g["tokenizer"].get<std::string>());
    ASSERT_TRUE(t.has_value());
    for (const auto& c : g["cases"]) {
      const auto text = c["text"].get<std::string>();
      auto e = t->encode(text, false);
      // encode_offsets takes no flag for special tokens, so it is compared with the encoding made
      // without them.
      auto offsets = t->encode_offsets(text);
      ASSERT_TRUE(e.has_value() && offsets.has_value()) << g["tokenizer"] << " " << text;
      EXPECT_EQ(*offsets, e->offsets) << g["tokenizer"] << " " << text;
    }
  }
  auto t = load(wordpiece());
  ASSERT_TRUE(t.has_value());
  auto refused = t->encode_offsets("Mme \xff");
  ASSERT_FALSE(refused.has_value());
  // Both entry points must refuse the same text with the same message, so a caller can use either
  // one without handling errors differently.
  EXPECT_EQ(refused.error().message(), t->encode("Mme \xff", false).error().message());
}

TEST(TokenizerEncode, SameResultFromSeveralThreads) {
  auto t = Tokenizer::from_file(kDir + "bpe-bytelevel.json");
  ASSERT_TRUE(t.has_value());
  const std::string text = "L’équipe pluridisciplinaire s’est réunie jeudi à Roubaix avec Mme Haddad.";
  // Computed on one thread before the others start, as the value they must all reproduce.
  auto expected = t->encode(text, true);
  ASSERT_TRUE(expected.has_value());
  // One slot per thread, allocated up front. The vector is not resized while the threads run, so
  // each writes to its own element and no lock is needed.
  std::vector<std::vector<uint32_t>> results(4);
  {
    // std::jthread joins when destroyed, so the end of this inner block waits for all four
    // threads. Without the block, the comparison below could read slots still being written.
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
      // The index is captured by value because the loop changes it while earlier threads are
      // running; the tokenizer, the text and the results are shared by reference.
      threads.emplace_back([&, i] {
        // Repeating the call makes the threads overlap on the one shared tokenizer. Each round
        // overwrites the slot, so the comparison sees the last of the 50 results.
        for (int k = 0; k < 50; ++k) results[i] = t->encode(text, true)->ids;
      });
    }
  }
  for (const auto& r : results) EXPECT_EQ(r, expected->ids);
}

}  // namespace
