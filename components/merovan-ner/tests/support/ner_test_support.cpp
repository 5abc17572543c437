/*
 * Implements the shared test helpers. Some feed the pipeline known values: scripted or one-hot
 * logits, the label list and a tokenizer document. The others deal with files: TempDir owns a
 * directory for its lifetime, and generated_model keeps one in a function-local static, filled by
 * a Python script on first use.
 */
#include "ner_test_support.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace merovan_ner::testing {

// The call is recorded before the script runs, so the first call has index 0 and calls that answer
// with an error are counted too. The ids are copied because the span belongs to the caller.
ScriptedBackend::Answer ScriptedBackend::logits(std::span<const int64_t> ids, size_t label_count) {
  calls_.push_back({{ids.begin(), ids.end()}, label_count});
  return script_(calls_.size() - 1, ids, label_count);
}

// Rows follow one another: classes {1, 5} with 7 labels give 14 values, with `on` at 1 and at 7 +
// 5 = 12. Each class must be below label_count.
std::vector<float> one_hot_logits(std::span<const size_t> classes, size_t label_count, float on) {
  std::vector<float> out(classes.size() * label_count, 0.0f);
  for (size_t t = 0; t < classes.size(); ++t) out[t * label_count + classes[t]] = on;
  return out;
}

const std::vector<std::string>& seven_labels() {
  static const std::vector<std::string> labels = {"O", "B-PER", "I-PER", "B-ORG", "I-ORG", "B-LOC", "I-LOC"};
  return labels;
}

std::string word_tokenizer_json(std::span<const std::pair<std::string, uint32_t>> vocab) {
  auto special = [](std::string_view content, uint32_t id) {
    return nlohmann::ordered_json{{"id", id},        {"content", content}, {"single_word", false},
                                  {"lstrip", false}, {"rstrip", false},    {"normalized", false},
                                  {"special", true}};
  };
  // The special ids are multiples of 7, so the tagger model gives these tokens class 0, "O". They
  // stand both here and in `added_tokens`, and the ids must agree.
  nlohmann::ordered_json words = {{"[UNK]", 0}, {"[CLS]", 7}, {"[SEP]", 14}};
  for (const auto& [word, id] : vocab) words[word] = id;
  // A braced list becomes an object when each element is a pair that begins with a string, and an
  // array otherwise; "sep" is thus the array of a token and its id.
  const nlohmann::ordered_json doc = {
      {"version", "1.0"},
      {"truncation", nullptr},
      {"padding", nullptr},
      {"added_tokens", {special("[UNK]", 0), special("[CLS]", 7), special("[SEP]", 14)}},
      {"normalizer", nullptr},
      {"pre_tokenizer", {{"type", "Whitespace"}}},
      {"post_processor", {{"type", "BertProcessing"}, {"sep", {"[SEP]", 14}}, {"cls", {"[CLS]", 7}}}},
      {"decoder", nullptr},
      {"model",
       {{"type", "WordPiece"},
        {"unk_token", "[UNK]"},
        {"continuing_subword_prefix", "##"},
        {"max_input_chars_per_word", 100},
        {"vocab", words}}},
  };
  return doc.dump();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "merovan-ner-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer. On failure path_ stays
  // empty, which the destructor tests.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::error_code(errno, std::system_category()).message();
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code does not throw for a failed removal, which matters in a
  // destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view content) const {
  // `name` must be relative: joining an absolute path would drop path_.
  const auto file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) ADD_FAILURE() << "cannot write " << file;
  return file;
}

namespace {

struct GeneratedModels {
  TempDir dir;
  std::string error;

  GeneratedModels() {
    // Paths of the build tree and of mkdtemp hold no single quote.
    const std::string command =
        "/usr/bin/python3 '" MEROVAN_NER_MAKE_MODELS "' '" + dir.path().string() + "'";
    // The error is stored rather than reported, so that generated_model can fail each test that
    // asks for a model and not just the first.
    if (std::system(command.c_str()) != 0) error = "the model generator failed: " + command;
  }
};

}  // namespace

std::filesystem::path generated_model(std::string_view name) {
  static GeneratedModels models;
  if (!models.error.empty()) ADD_FAILURE() << models.error;
  return models.dir.path() / (std::string(name) + ".onnx");
}

}  // namespace merovan_ner::testing
