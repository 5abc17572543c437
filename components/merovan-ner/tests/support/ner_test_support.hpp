// Helpers for tests that run the named-entity model pieces: a scripted backend, one-hot logits, a
// small whole-word tokenizer and small ONNX models generated at test time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_ner/backend.hpp"
#include "merovan_ner/error.hpp"

namespace merovan_ner::testing {

// A Backend whose answers come from a function of (call index, ids, label count); it records every
// call it receives.
class ScriptedBackend final : public backend::Backend {
 public:
  using Answer = std::expected<std::vector<float>, NerError>;
  using Script = std::function<Answer(size_t call, std::span<const int64_t> ids, size_t label_count)>;

  explicit ScriptedBackend(Script script) : script_(std::move(script)) {}

  Answer logits(std::span<const int64_t> ids, size_t label_count) override;

  struct Call {
    std::vector<int64_t> ids;
    size_t label_count = 0;
  };
  const std::vector<Call>& calls() const { return calls_; }

 private:
  Script script_;
  std::vector<Call> calls_;
};

// Logits of one row per entry of `classes`: `on` for that class, 0 for the others.
std::vector<float> one_hot_logits(std::span<const size_t> classes, size_t label_count, float on = 10.0f);

// The seven labels of the engine's model, in class order: O, B-PER, I-PER, B-ORG, I-ORG, B-LOC, I-LOC.
const std::vector<std::string>& seven_labels();

// A tokenizer.json document: no normalizer, the "Whitespace" pre-tokenizer (runs of word characters,
// runs of punctuation), a WordPiece model where every word outside `vocab` is one "[UNK]" token (id
// 0), and BertProcessing with "[CLS]" (id 7) and "[SEP]" (id 14). `vocab` maps whole words to ids
// (ids 0, 7 and 14 are taken). With the generated "tagger" model, a token of id i gets class i mod 7.
std::string word_tokenizer_json(std::span<const std::pair<std::string, uint32_t>> vocab = {});

// A fresh temporary directory, removed with its content when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` byte for byte to `name` inside the directory; returns the file's path.
  std::filesystem::path write(std::string_view name, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// Path of "<name>.onnx" among the models written by tests/data/make_models.py (see its header for the
// list) with Debian's /usr/bin/python3 and python3-onnx. The models are generated once per process,
// into a temporary directory removed at exit; a failure to generate them is a test failure.
std::filesystem::path generated_model(std::string_view name);

}  // namespace merovan_ner::testing
