// Build-time tool: compresses one file into one Brotli stream (best quality), for the files the
// executable carries inside itself.
// Usage: compresser_brotli ENTRÉE SORTIE
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Returns 2 for a wrong number of arguments, 1 when reading, compressing or writing fails, and 0
// on success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage : compresser_brotli ENTRÉE SORTIE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "lecture impossible : %s\n", argv[1]);
    return 1;
  }
  // The whole file is held in memory because the one-shot encoder below takes its input as a
  // single block.
  const std::string donnees((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t taille = BrotliEncoderMaxCompressedSize(donnees.size());
  if (taille == 0) taille = 16;
  std::vector<uint8_t> sortie(taille);
  // `taille` goes in as the capacity of the buffer and comes out as the length of the stream. Only
  // that many bytes are written afterwards, since the buffer was sized for the worst case.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, donnees.size(),
                             reinterpret_cast<const uint8_t*>(donnees.data()), &taille, sortie.data())) {
    std::fprintf(stderr, "compression impossible : %s\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(sortie.data()), static_cast<std::streamsize>(taille));
  if (!out) {
    std::fprintf(stderr, "écriture impossible : %s\n", argv[2]);
    return 1;
  }
  return 0;
}
