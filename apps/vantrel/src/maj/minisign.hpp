// Minisign signatures over libsodium: the signature file's two lines, the key identifier, the
// "Ed" (Ed25519 over the bytes) and "ED" (Ed25519 over their BLAKE2b-512) algorithms, and the
// global signature that binds the trusted comment to the signature.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel_maj {

struct CleMinisign {
  std::array<uint8_t, 32> cle{};  // Ed25519 public key
  uint64_t id = 0;                // the 8 key-id bytes read little-endian
};

// Standard Base64 (with padding) decoded strictly; none when it is not Base64.
std::expected<std::vector<uint8_t>, std::string> base64_decoder(std::string_view texte);

// Checks the signature file `fichier` (its text: "untrusted comment: …", the Base64 signature line,
// "trusted comment: …", the Base64 global signature) over `donnees` with `cle`. Success gives the
// trusted comment's text; every failure is a French sentence.
std::expected<std::string, std::string> verifier_minisign(std::span<const uint8_t> donnees, std::string_view fichier,
                                                          const CleMinisign& cle);

// The trusted comment must carry the tokens "version:<version>" and "file:<fichier>" (separated by
// blanks from the rest), so a signed package cannot be replayed under another version or name.
std::expected<void, std::string> verifier_commentaire(std::string_view commentaire, std::string_view version,
                                                      std::string_view fichier);

}  // namespace vantrel_maj
