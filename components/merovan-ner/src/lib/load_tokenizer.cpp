/*
 * Loads "tokenizer.json" from the model directory, and on failure keeps only the tokenizer error's
 * message, inside a NerError.
 */
#include "merovan_ner/tokenizer.hpp"

namespace merovan_ner {

std::expected<Tokenizer, NerError> load_tokenizer(const std::filesystem::path& model_dir) {
  auto tokenizer = Tokenizer::from_file(model_dir / "tokenizer.json");
  if (!tokenizer) return std::unexpected(NerError::tokenizer(tokenizer.error().message()));
  return std::move(*tokenizer);
}

}  // namespace merovan_ner
