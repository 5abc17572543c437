/*
 * Turns a NerError into a message chosen by its kind, filled from text, from count and limit, or
 * from io.
 */
#include "merovan_ner/error.hpp"

#include <fmt/format.h>

namespace merovan_ner {

std::string NerError::message() const {
  switch (kind) {
    case Kind::Tokenizer:
      return fmt::format("tokenizer : {}", text);
    case Kind::Runtime:
      return fmt::format("onnx runtime : {}", text);
    case Kind::WindowTooLong:
      return fmt::format("fenêtre de {} tokens au-delà de la limite {}", count, limit);
    case Kind::Model:
      return fmt::format("modèle : {}", text);
    case Kind::Io:
      return fmt::format("entrée/sortie : {}", io.message());
  }
  // Reached only when kind holds none of the values above.
  return text;
}

}  // namespace merovan_ner
