/*
 * Looks a request path up in the embedded table and decompresses the entry's Brotli stream in
 * memory. reponse_app picks the status, and decompresser_brotli gives either the bytes of a whole
 * stream or none, so a damaged entry never goes out as a partial body with status 200.
 */
#include "shell/schema_app.hpp"

#include <brotli/decode.h>

#include <memory>
#include <optional>

namespace vantrel_shell {

std::optional<std::string> decompresser_brotli(std::span<const uint8_t> flux) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> etat(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!etat) return std::nullopt;
  std::string sortie;
  size_t entree_restante = flux.size();
  const uint8_t* entree = flux.data();
  uint8_t tampon[65536];
  for (;;) {
    // The buffer is reused on each pass, so a pass yields 65536 minus what the decoder left free.
    size_t sortie_restante = sizeof tampon;
    uint8_t* suivant = tampon;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(etat.get(), &entree_restante, &entree,
                                                                &sortie_restante, &suivant, nullptr);
    sortie.append(reinterpret_cast<const char*>(tampon), sizeof tampon - sortie_restante);
    // Bytes left after the end mean that the input is more than one stream, and it is refused.
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return entree_restante == 0 ? std::optional(std::move(sortie)) : std::nullopt;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or the stream ends early
  }
}

ReponseApp reponse_app(const vantrel_config::TableFichiers& table, std::string_view chemin) {
  const vantrel_config::FichierEmbarque* f = table.trouver(chemin);
  if (f == nullptr) return {404, "text/plain; charset=utf-8", "introuvable"};
  auto corps = decompresser_brotli(f->brotli);
  if (!corps) return {500, "text/plain; charset=utf-8", "fichier embarqué illisible"};
  return {200, std::string(f->type_contenu), std::move(*corps)};
}

}  // namespace vantrel_shell
