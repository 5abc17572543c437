// The named-entity model's one error enumeration. Its display texts reach the user inside the
// engine's loading and detection errors, so they are French and built as "context : detail".
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace merovan_ner {

struct NerError {
  enum class Kind : uint8_t {
    Tokenizer,      // text: the tokenizer's own message
    Runtime,        // text: the inference library's message
    WindowTooLong,  // count, limit
    Model,          // text
    Io,             // io: the operating system's file error
  };

  Kind kind = Kind::Tokenizer;
  std::string text;
  uint64_t count = 0;
  uint64_t limit = 0;
  std::error_code io;

  static NerError tokenizer(std::string text) { return {Kind::Tokenizer, std::move(text), 0, 0, {}}; }
  static NerError runtime(std::string text) { return {Kind::Runtime, std::move(text), 0, 0, {}}; }
  static NerError window_too_long(uint64_t count, uint64_t limit) {
    return {Kind::WindowTooLong, {}, count, limit, {}};
  }
  static NerError model(std::string text) { return {Kind::Model, std::move(text), 0, 0, {}}; }
  static NerError io_error(std::error_code ec) { return {Kind::Io, {}, 0, 0, ec}; }

  // "tokenizer : {}", "onnx runtime : {}", "fenêtre de {} tokens au-delà de la limite {}",
  // "modèle : {}", "entrée/sortie : {}".
  std::string message() const;
};

}  // namespace merovan_ner
