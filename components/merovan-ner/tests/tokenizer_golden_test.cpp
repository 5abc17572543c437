// Every tokenizer file under tests/data/tokenizers against what the format's reference
// implementation gives for the same sentences (goldens.json, made by tools/tokenizer-goldens).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "merovan_ner/tokenizer.hpp"

namespace {

using merovan_ner::Tokenizer;
using nlohmann::json;

// The trailing slash lets file names be appended directly.
const std::string kDir = std::string(VANTREL_TEST_DATA) + "/tokenizers/";

// Parsed on the first call and kept until the program ends, so references and pointers into it
// stay valid. A file that cannot be opened leaves the text empty, and json::parse then throws.
const json& goldens() {
  static const json doc = [] {
    std::ifstream in(kDir + "goldens.json");
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str());
  }();
  return doc;
}

std::vector<std::string> tokenizer_names() {
  std::vector<std::string> out;
  for (const auto& g : goldens()["goldens"]) out.push_back(g["tokenizer"].get<std::string>());
  return out;
}

std::string printable(const std::string& s) { return json(s).dump(); }

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, MatchesReference) {
  const json* golden = nullptr;
  for (const auto& g : goldens()["goldens"]) {
    // Points into the static document, which outlives the test. The null check below guards the
    // dereferences after it.
    if (g["tokenizer"] == GetParam()) golden = &g;
  }
  ASSERT_NE(golden, nullptr);
  auto tokenizer = Tokenizer::from_file(kDir + GetParam());
  ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error().message();
  EXPECT_EQ(tokenizer->special_token_count(), (*golden)["special_token_count"].get<size_t>());

  for (const auto& c : (*golden)["cases"]) {
    const auto text = c["text"].get<std::string>();
    const bool special = c["add_special_tokens"].get<bool>();
    SCOPED_TRACE("text " + printable(text) + (special ? " with" : " without") + " special tokens");
    auto e = tokenizer->encode(text, special);
    ASSERT_TRUE(e.has_value()) << e.error().message();
    // The goldens store an offset as a two-element array, turned into a pair here so that it
    // compares with the encoding's own type.
    std::vector<std::pair<size_t, size_t>> offsets;
    for (const auto& o : c["offsets"]) offsets.emplace_back(o[0].get<size_t>(), o[1].get<size_t>());
    EXPECT_EQ(e->tokens, c["tokens"].get<std::vector<std::string>>());
    EXPECT_EQ(e->ids, c["ids"].get<std::vector<uint32_t>>());
    EXPECT_EQ(e->offsets, offsets);
    EXPECT_EQ(e->special_tokens_mask, c["special_tokens_mask"].get<std::vector<uint32_t>>());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Golden, ::testing::ValuesIn(tokenizer_names()), [](const auto& info) {
  // Drops the five characters of ".json", then swaps hyphens for underscores because gtest allows
  // only letters, digits and underscores in a test name: "wordpiece-cased.json" becomes
  // "wordpiece_cased".
  std::string n = info.param.substr(0, info.param.size() - 5);
  for (auto& ch : n)
    if (ch == '-') ch = '_';
  return n;
});

}  // namespace
