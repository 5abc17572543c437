// Feeds one input to every reader of the OpenID client: the strict Base64url decoder must accept
// only the one canonical text of each byte string, a profile read from an ID token must survive its
// own JSON, and the discovery, token and profile readers must never fail other than by their value.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vantrel_passerelle/oidc.hpp"

namespace oidc = vantrel_passerelle::oidc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  if (const auto octets = oidc::decoder_base64url(texte)) {
    const std::string recode =
        oidc::base64url({reinterpret_cast<const std::uint8_t*>(octets->data()), octets->size()});
    if (recode != texte) std::abort();
  }
  const oidc::Config config{"https://id.example", "abcdefghij0123456789k", "https://compte.example"};
  if (const auto profil = oidc::profil_depuis_jeton(texte, config)) {
    if (oidc::lire_profil(oidc::ecrire_profil(*profil)) != profil) std::abort();
  }
  (void)oidc::lire_profil(texte);
  (void)oidc::lire_decouverte(texte, config);
  (void)oidc::lire_jetons(200, texte, std::chrono::steady_clock::now());
  (void)oidc::adresse_acceptable(texte, true);
  return 0;
}
