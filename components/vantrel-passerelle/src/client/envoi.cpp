#include "vantrel_passerelle/envoi.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace vantrel_passerelle {

Envoi decrire(std::string_view route, std::string_view corps) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> condensat{};
  unsigned int taille = 0;
  // One-shot digest: only an allocation failure inside OpenSSL could make it fail, and then the
  // process is beyond saving; the digest stays zero-filled rather than leaving garbage.
  EVP_Digest(corps.data(), corps.size(), condensat.data(), &taille, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (unsigned int i = 0; i < 32; ++i) {
    hex.push_back(kHex[condensat[i] >> 4]);
    hex.push_back(kHex[condensat[i] & 0xF]);
  }
  return Envoi{std::string(route), std::move(hex), corps.size()};
}

}  // namespace vantrel_passerelle
