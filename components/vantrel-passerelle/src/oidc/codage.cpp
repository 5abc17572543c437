/*
 * Turns bytes and text into the forms that an OpenID Connect request carries: percent-encoded
 * values, unpadded URL-safe Base64 in both directions, random strings and the PKCE S256 challenge.
 * Random bytes and SHA-256 digests both leave through base64url, so those results hold only
 * letters, digits, '-' and '_'. The functions keep no state between calls and need no order.
 * Refused Base64 gives an empty optional, and a failing random source gives ErreurAlea.
 */
#include <openssl/sha.h>
#include <sys/random.h>

#include <array>
#include <cerrno>

#include "vantrel_passerelle/oidc.hpp"

namespace vantrel_passerelle::oidc {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int valeur_base64url(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string encoder(std::string_view valeur) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string sortie;
  sortie.reserve(valeur.size());
  for (const char c : valeur) {
    // Without the unsigned cast a byte from 0x80 up could be negative and index kHex out of range;
    // é (C3 A9) gives "%C3%A9".
    const auto u = static_cast<unsigned char>(c);
    const bool garde = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                       u == '.' || u == '_' || u == '~';
    if (garde) {
      sortie += c;
    } else {
      sortie += '%';
      sortie += kHex[u >> 4];
      sortie += kHex[u & 0x0F];
    }
  }
  return sortie;
}

std::string base64url(std::span<const std::uint8_t> octets) {
  std::string sortie;
  sortie.reserve((octets.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= octets.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{octets[i]} << 16) | (std::uint32_t{octets[i + 1]} << 8) | octets[i + 2];
    sortie += kAlphabet[(v >> 18) & 63];
    sortie += kAlphabet[(v >> 12) & 63];
    sortie += kAlphabet[(v >> 6) & 63];
    sortie += kAlphabet[v & 63];
  }
  const std::size_t reste = octets.size() - i;
  if (reste == 1) {
    const std::uint32_t v = std::uint32_t{octets[i]} << 16;
    sortie += kAlphabet[(v >> 18) & 63];
    sortie += kAlphabet[(v >> 12) & 63];
  } else if (reste == 2) {
    const std::uint32_t v = (std::uint32_t{octets[i]} << 16) | (std::uint32_t{octets[i + 1]} << 8);
    sortie += kAlphabet[(v >> 18) & 63];
    sortie += kAlphabet[(v >> 12) & 63];
    sortie += kAlphabet[(v >> 6) & 63];
  }
  return sortie;
}

std::optional<std::string> decoder_base64url(std::string_view texte) {
  // One leftover character holds 6 bits, less than a byte, so no encoding has this length.
  if (texte.size() % 4 == 1) return std::nullopt;
  std::string sortie;
  sortie.reserve(texte.size() * 3 / 4);
  std::uint32_t tampon = 0;
  int bits = 0;
  for (const char c : texte) {
    const int v = valeur_base64url(c);
    if (v < 0) return std::nullopt;
    // Bits already written may fall off the top: at most 12 are still needed. "YQ" is 24 then 16,
    // so tampon is 1552; 1552 >> 4 is 97, 'a', and the 4 bits left are zero.
    tampon = (tampon << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      sortie += static_cast<char>((tampon >> bits) & 0xFF);
    }
  }
  // The bits left over by the last character must be zero, so that each byte string has one form.
  if ((tampon & ((1U << bits) - 1)) != 0) return std::nullopt;
  return sortie;
}

std::expected<std::string, ErreurAlea> aleatoire(std::size_t n) {
  std::vector<std::uint8_t> octets(n);
  std::size_t rempli = 0;
  while (rempli < n) {
    // A call may return fewer bytes than asked, hence the loop; 300 bytes take at least two calls,
    // for 256 and 44.
    const std::size_t demande = std::min<std::size_t>(n - rempli, 256);
    const ssize_t lu = getrandom(octets.data() + rempli, demande, 0);
    if (lu < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErreurAlea{});
    }
    if (lu == 0) return std::unexpected(ErreurAlea{});
    rempli += static_cast<std::size_t>(lu);
  }
  // `n` counts bytes, not characters: 48 bytes become 64 characters.
  return base64url(octets);
}

std::string defi_pkce(std::string_view verificateur) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> empreinte{};
  SHA256(reinterpret_cast<const unsigned char*>(verificateur.data()), verificateur.size(), empreinte.data());
  // The raw digest is encoded, not its hexadecimal text: 32 bytes give 43 characters.
  return base64url(empreinte);
}

}  // namespace vantrel_passerelle::oidc
