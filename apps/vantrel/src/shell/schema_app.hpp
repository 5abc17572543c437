// What the `app` scheme answers for one request path: a look-up in the embedded table, nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/fichiers.hpp"

namespace vantrel_shell {

struct ReponseApp {
  int statut = 404;
  std::string type_contenu;
  std::string corps;  // decompressed
};

// The entry whose path is exactly `chemin` (the URI's path, query and fragment already left out),
// decompressed from its Brotli stream; 404 for any other path, and 500 when the stream is damaged.
// Never reads the disk.
ReponseApp reponse_app(const vantrel_config::TableFichiers& table, std::string_view chemin);

// The Brotli stream decompressed, or none when it is not one whole valid stream.
std::optional<std::string> decompresser_brotli(std::span<const uint8_t> flux);

}  // namespace vantrel_shell
