// Model runs: the `Backend` interface and its ONNX Runtime implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "merovan_ner/error.hpp"

namespace merovan_ner::backend {

// One operation: run the model on one window's token ids. Whether several calls may run at once on
// one object is each implementation's to say; the engine's adapter only makes concurrent calls when
// it is told the backend allows them.
class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the model on `ids` (the window encoding's ids, special tokens included, widened from
  // uint32) with an attention mask of ones, and returns the n x `label_count` class scores in
  // row-major order: the score of token t for class c is at t * label_count + c.
  //
  // Errors: NerError::Runtime for a tensor, run or output-extraction failure (the output "logits"
  // must be a float32 tensor in processor memory: "Cannot extract Tensor<f32> from Tensor<i32>",
  // "Cannot extract a Tensor<f32> from {type}", "Cannot extract from value on device `{}`, which is
  // not CPU accessible"); NerError::Model "forme des logits [1, n', c'], attendu [1, n, C]" when the
  // output's shape is not exactly [1, ids.size(), label_count].
  virtual std::expected<std::vector<float>, NerError> logits(std::span<const int64_t> ids,
                                                             std::size_t label_count) = 0;
};

// Options of `OrtBackend::open`.
struct OrtBackendOptions {
  // Intra-op thread count of the session; 0 leaves ONNX Runtime's default.
  uint64_t intra_threads = 0;
  // Graph optimisation level index: 0 disabled, 1 basic, 2 layout (runtime value 3). The engine
  // passes 0.
  uint8_t level = 0;
};

// One ONNX Runtime inference session on the processor (no execution provider registered), with the
// model's inputs "input_ids" and "attention_mask" (int64, [1, n]) and its output "logits".
// Movable, not copyable. `logits` may be called from several threads at once on one object: the
// session's run is thread-safe and nothing else is written. The session's intra-op threads serve
// every concurrent run, so `intra_threads` times the runs at once should not exceed the cores.
class OrtBackend final : public Backend {
 public:
  // Opens the model file at `model_file`. Errors, all NerError::Runtime carrying the runtime's
  // message alone: "File at `{path}` does not exist" when the file's metadata cannot be read, the
  // runtime's text for a builder, option or session-creation failure (an unreadable or invalid
  // model file), and a French text for a `level` other than 0, 1 or 2.
  static std::expected<OrtBackend, NerError> open(const std::filesystem::path& model_file,
                                                  const OrtBackendOptions& options);

  OrtBackend(OrtBackend&&) noexcept;
  OrtBackend& operator=(OrtBackend&&) noexcept;
  ~OrtBackend() override;

  // See Backend::logits. A model without an output named "logits" fails with NerError::Model; a
  // model whose output has zero classes (and an empty label list, else the shape check fails first)
  // fails with NerError::Model too, since nothing could ever be found.
  std::expected<std::vector<float>, NerError> logits(std::span<const int64_t> ids,
                                                     std::size_t label_count) override;

  struct Impl;

 private:
  explicit OrtBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace merovan_ner::backend
