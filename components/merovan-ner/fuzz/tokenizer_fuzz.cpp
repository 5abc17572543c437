// Fuzzes both entry points of the tokenizer: a first byte 0xFF reads the rest as a tokenizer.json
// document (one that loads then encodes a fixed sentence); any other first byte picks one of the test
// tokenizers (or the shipped model's, when present) to encode the rest, its top bit asking for the
// special tokens. Nothing may crash, and every encoding must keep its offsets inside the text, on
// character boundaries. The shipped tokenizer's encoding must also be the one its components give
// through the general normaliser and pre-tokeniser (the same file with its pre-tokeniser as a
// one-member sequence). Seeds: tests/data/tokenizer_seeds.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_ner/tokenizer.hpp"

namespace {

constexpr std::string_view kSentence =
    "Mme Dupont, née à Saint-Étienne, l’a vu le 3 mai : « Œuvre » 👩‍👧 [CLS] ＡＢ 東京.";

// Every list has one entry per token; offsets lie inside the text, on character boundaries.
void check(const merovan_ner::Encoding& e, std::string_view text) {
  auto boundary = [&](size_t pos) {
    return pos == text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
  };
  if (e.tokens.size() != e.size() || e.offsets.size() != e.size() || e.special_tokens_mask.size() != e.size())
    std::abort();
  for (const auto& [start, end] : e.offsets) {
    if (start > end || end > text.size() || !boundary(start) || !boundary(end)) std::abort();
  }
}

const std::vector<merovan_ner::Tokenizer>& tokenizers() {
  static const std::vector<merovan_ner::Tokenizer> all = [] {
    std::vector<merovan_ner::Tokenizer> out;
    for (const char* name : {"wordpiece-cased.json", "bpe-bytelevel.json", "unigram-metaspace.json",
                             "added-tokens.json", "bpe-handmade.json", "wordpiece-split.json"}) {
      auto t = merovan_ner::Tokenizer::from_file(std::string(VANTREL_TEST_DATA) + "/tokenizers/" + name);
      if (!t) std::abort();
      out.push_back(std::move(*t));
    }
    const std::filesystem::path shipped = VANTREL_RESOURCES_DIR "/artefacts/ner7l_fp32";
    if (std::filesystem::exists(shipped / "tokenizer.json")) {
      auto t = merovan_ner::load_tokenizer(shipped);
      if (!t) std::abort();
      out.push_back(std::move(*t));
    }
    return out;
  }();
  return all;
}

// The shipped tokenizer read without its word shortcut, when the shipped model is present.
const std::optional<merovan_ner::Tokenizer>& shipped_general() {
  static const std::optional<merovan_ner::Tokenizer> general = []() -> std::optional<merovan_ner::Tokenizer> {
    std::ifstream in(VANTREL_RESOURCES_DIR "/artefacts/ner7l_fp32/tokenizer.json");
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    auto doc = nlohmann::json::parse(s.str());
    doc["pre_tokenizer"] = {{"type", "Sequence"},
                            {"pretokenizers", nlohmann::json::array({doc["pre_tokenizer"]})}};
    auto t = merovan_ner::Tokenizer::from_json(doc.dump());
    if (!t) std::abort();
    return std::move(*t);
  }();
  return general;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] == 0xFF) {
    // A document that loads must also encode (or refuse) a text soundly.
    if (auto t = merovan_ner::Tokenizer::from_json(rest)) {
      for (bool special : {false, true}) {
        if (auto e = t->encode(kSentence, special)) check(*e, kSentence);
      }
    }
    return 0;
  }
  const size_t index = data[0] % tokenizers().size();
  const bool special = (data[0] & 0x80) != 0;
  auto e = tokenizers()[index].encode(rest, special);
  if (e) check(*e, rest);
  if (index + 1 == tokenizers().size() && shipped_general()) {
    auto g = shipped_general()->encode(rest, special);
    if (e.has_value() != g.has_value()) std::abort();
    if (e && (e->ids != g->ids || e->tokens != g->tokens || e->offsets != g->offsets ||
              e->special_tokens_mask != g->special_tokens_mask)) {
      std::abort();
    }
  }
  return 0;
}
