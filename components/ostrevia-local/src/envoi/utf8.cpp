/*
 * Both directions share one definition of a well-formed character: the backward read only finds a
 * candidate first byte and hands it to the forward read. Any refusal returns the default
 * `Caractere`, so a caller can always advance by `longueur`.
 */
#include "envoi/utf8.hpp"

namespace ostrevia_local::envoi::utf8 {

Caractere lire(std::string_view texte, size_t pos) {
  const auto octet = [&](size_t i) { return static_cast<unsigned char>(texte[i]); };
  const unsigned char b0 = octet(pos);
  if (b0 < 0x80) return {b0, 1, true};
  size_t n = 0;
  char32_t point = 0;
  char32_t minimum = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, point = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, point = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, point = b0 & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (pos + n > texte.size()) return {};
  for (size_t i = 1; i < n; ++i) {
    const unsigned char b = octet(pos + i);
    if ((b & 0xC0) != 0x80) return {};
    point = (point << 6) | (b & 0x3F);
  }
  // Continuation bytes alone prove little: E0 80 80 passes the loop but decodes to 0, below the
  // minimum 0x800 for three bytes.
  if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {};
  return {point, n, true};
}

Caractere lire_avant(std::string_view texte, size_t fin) {
  // A well-formed sequence is at most four bytes: look for its first byte among the last four.
  for (size_t n = 1; n <= 4 && n <= fin; ++n) {
    const auto b = static_cast<unsigned char>(texte[fin - n]);
    if ((b & 0xC0) == 0x80) continue;
    const Caractere c = lire(texte, fin - n);
    // The character must reach exactly to `fin`: for "A" then a stray 0x80, the scan stops at "A",
    // whose length 1 is not 2.
    if (c.valide && c.longueur == n) return c;
    break;
  }
  return {};
}

}  // namespace ostrevia_local::envoi::utf8
