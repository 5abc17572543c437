/*
 * Checks a detached signature in two stages that share one refusal wording. verifier_minisign cuts
 * the signature text into four lines, decodes the two Base64 ones, matches the key identifier,
 * then verifies the data's signature and the one covering the trusted comment, and hands that
 * comment back. verifier_commentaire then compares the comment's tokens with the expected version
 * and file name; it does no cryptography, so it must be given text that verifier_minisign
 * returned.
 */
#include "maj/minisign.hpp"

#include <fmt/core.h>
#include <sodium.h>

namespace vantrel_maj {

namespace {

constexpr std::string_view kNonFiable = "untrusted comment:";
// The final space is part of the prefix: what follows it must be exactly the bytes the global
// signature covers.
constexpr std::string_view kFiable = "trusted comment: ";

std::string refus(std::string_view pourquoi) { return fmt::format("signature de la mise à jour refusée : {}", pourquoi); }

// The next line of `texte` from `pos` (without its "\n" or "\r\n"); none at the end of the text.
bool ligne(std::string_view texte, size_t& pos, std::string_view& sortie) {
  // After a last line without "\n", `pos` is one past the size, hence >= and not ==. "a\n" gives
  // one line, not a second empty one.
  if (pos >= texte.size()) return false;
  size_t fin = texte.find('\n', pos);
  if (fin == std::string_view::npos) fin = texte.size();
  sortie = texte.substr(pos, fin - pos);
  if (sortie.ends_with('\r')) sortie.remove_suffix(1);
  pos = fin + 1;
  return true;
}

}  // namespace

std::expected<std::vector<uint8_t>, std::string> base64_decoder(std::string_view texte) {
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium ne s'initialise pas"));
  // Four characters carry three bytes, and the extra 3 cover a partial group: a 100-character
  // signature line gets room for 78 bytes and fills 74.
  std::vector<uint8_t> octets(texte.size() / 4 * 3 + 3);
  size_t taille = 0;
  const char* fin = nullptr;
  // No characters are ignored, so a blank stops the decoding. Since an end pointer is passed,
  // libsodium reports success even when text remains; comparing `fin` with the end refuses such
  // leftovers.
  if (sodium_base642bin(octets.data(), octets.size(), texte.data(), texte.size(), nullptr, &taille, &fin,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fin != texte.data() + texte.size())
    return std::unexpected(std::string("Base64 invalide"));
  octets.resize(taille);
  return octets;
}

std::expected<std::string, std::string> verifier_minisign(std::span<const uint8_t> donnees, std::string_view fichier,
                                                          const CleMinisign& cle) {
  if (sodium_init() < 0) return std::unexpected(refus("libsodium ne s'initialise pas"));
  size_t pos = 0;
  std::string_view l1, l2, l3, l4;
  if (!ligne(fichier, pos, l1) || !ligne(fichier, pos, l2) || !ligne(fichier, pos, l3) || !ligne(fichier, pos, l4) ||
      !l1.starts_with(kNonFiable) || !l3.starts_with(kFiable))
    return std::unexpected(refus("fichier de signature mal formé"));
  auto signature = base64_decoder(l2);
  // 2 bytes of algorithm, 8 of key identifier and 64 of Ed25519 signature make 74.
  if (!signature || signature->size() != 74) return std::unexpected(refus("ligne de signature mal formée"));
  auto globale = base64_decoder(l4);
  if (!globale || globale->size() != 64) return std::unexpected(refus("signature globale mal formée"));
  const std::string_view algorithme(reinterpret_cast<const char*>(signature->data()), 2);
  if (algorithme != "Ed" && algorithme != "ED") return std::unexpected(refus("algorithme inconnu"));
  uint64_t id = 0;
  // Byte 2 is the lowest: bytes 01 02 then zeros give 0x0201. The cast comes before the shift
  // because a promoted int could not be shifted by 32 or more.
  for (size_t i = 0; i < 8; ++i) id |= static_cast<uint64_t>((*signature)[2 + i]) << (8 * i);
  if (id != cle.id)
    return std::unexpected(refus(fmt::format("clé {:016X} inconnue (attendue : {:016X})", id, cle.id)));
  const uint8_t* sig = signature->data() + 10;

  int r = 0;
  // The prehashed form signs the 64-byte digest, so the digest size must stay at the maximum or
  // valid signatures would fail.
  if (algorithme == "ED") {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> empreinte{};
    crypto_generichash_state etat;
    crypto_generichash_init(&etat, nullptr, 0, empreinte.size());
    crypto_generichash_update(&etat, donnees.data(), donnees.size());
    crypto_generichash_final(&etat, empreinte.data(), empreinte.size());
    r = crypto_sign_verify_detached(sig, empreinte.data(), empreinte.size(), cle.cle.data());
  } else {
    r = crypto_sign_verify_detached(sig, donnees.data(), donnees.size(), cle.cle.data());
  }
  if (r != 0) return std::unexpected(refus("le paquet ne correspond pas à sa signature"));

  const std::string_view commentaire = l3.substr(kFiable.size());
  // The global signature covers the 64 raw signature bytes followed by the comment, without its
  // prefix or line ending. A comment moved over from another signature therefore fails here.
  std::vector<uint8_t> lie(sig, sig + 64);
  lie.insert(lie.end(), commentaire.begin(), commentaire.end());
  if (crypto_sign_verify_detached(globale->data(), lie.data(), lie.size(), cle.cle.data()) != 0)
    return std::unexpected(refus("le commentaire de confiance n'est pas signé"));
  return std::string(commentaire);
}

std::expected<void, std::string> verifier_commentaire(std::string_view commentaire, std::string_view version,
                                                      std::string_view fichier) {
  bool version_vue = false, fichier_vu = false;
  size_t pos = 0;
  while (pos < commentaire.size()) {
    const size_t debut = commentaire.find_first_not_of(" \t", pos);
    if (debut == std::string_view::npos) break;
    size_t fin = commentaire.find_first_of(" \t", debut);
    if (fin == std::string_view::npos) fin = commentaire.size();
    const std::string_view jeton = commentaire.substr(debut, fin - debut);
    if (jeton.starts_with("version:")) {
      // 8 is the length of "version:". Every such token must match, so a repeated one with another
      // value refuses the comment even after a good one. Tokens with other prefixes are skipped.
      if (jeton.substr(8) != version)
        return std::unexpected(refus(fmt::format("le paquet signé est celui de la version {}, pas {}", jeton.substr(8),
                                                 version)));
      version_vue = true;
    } else if (jeton.starts_with("file:")) {
      if (jeton.substr(5) != fichier)
        return std::unexpected(refus(fmt::format("le paquet signé est « {} », pas « {} »", jeton.substr(5), fichier)));
      fichier_vu = true;
    }
    pos = fin;
  }
  if (!version_vue || !fichier_vu)
    return std::unexpected(refus("le commentaire de confiance ne nomme pas la version et le fichier"));
  return {};
}

}  // namespace vantrel_maj
