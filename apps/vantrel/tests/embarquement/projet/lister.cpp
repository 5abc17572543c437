// Prints each embedded file as "path|type|content" (the content decompressed), one a line.
#include <brotli/decode.h>

#include <cstdio>
#include <string>

#include "config/fichiers.hpp"

// Defined by the table linked into this program.
extern const vantrel_config::TableFichiers essai_table;

int main() {
  for (const auto& f : essai_table.entrees()) {
    // On entry taille is the buffer's capacity and on success the decompressed length, so a file
    // above 65536 bytes fails and ends the program with status 1.
    std::string corps(1 << 16, '\0');
    size_t taille = corps.size();
    if (BrotliDecoderDecompress(f.brotli.size(), f.brotli.data(), &taille, reinterpret_cast<uint8_t*>(corps.data())) !=
        BROTLI_DECODER_RESULT_SUCCESS)
      return 1;
    corps.resize(taille);
    while (!corps.empty() && corps.back() == '\n') corps.pop_back();
    // The precisions bound the reads, so path and type need no terminating null.
    std::printf("%.*s|%.*s|%s\n", static_cast<int>(f.chemin.size()), f.chemin.data(),
                static_cast<int>(f.type_contenu.size()), f.type_contenu.data(), corps.c_str());
  }
  return 0;
}
