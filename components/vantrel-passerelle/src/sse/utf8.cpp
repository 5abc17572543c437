#include "sse/utf8.hpp"

#include <cstdint>

namespace vantrel_passerelle::sse {
namespace {

constexpr std::string_view kRemplacement = "\xEF\xBF\xBD";

// Length a lead byte announces, and the range its second byte must fall in; 0 for a byte that can
// never start a character.
struct Tete {
  int longueur;
  unsigned char min2, max2;
};

Tete tete(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::size_t decoder(std::string_view octets, bool fin, std::string& sortie) {
  const auto* p = reinterpret_cast<const unsigned char*>(octets.data());
  const std::size_t n = octets.size();
  std::size_t i = 0;
  std::size_t debut_valide = 0;  // start of the run of valid bytes not yet copied
  auto vider = [&](std::size_t jusqua) { sortie.append(octets.substr(debut_valide, jusqua - debut_valide)); };
  while (i < n) {
    if (p[i] < 0x80) {  // the common case, ASCII
      ++i;
      continue;
    }
    const Tete t = tete(p[i]);
    if (t.longueur == 0) {
      vider(i);
      sortie.append(kRemplacement);
      debut_valide = ++i;
      continue;
    }
    // Length of the valid prefix of this sequence.
    std::size_t k = 1;
    while (k < static_cast<std::size_t>(t.longueur) && i + k < n) {
      const unsigned char b = p[i + k];
      const bool ok = k == 1 ? (b >= t.min2 && b <= t.max2) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
      ++k;
    }
    if (k == static_cast<std::size_t>(t.longueur)) {
      i += k;
      continue;
    }
    if (i + k == n && !fin) {  // the start of a character whose remaining bytes have not arrived
      vider(i);
      return i;
    }
    vider(i);
    sortie.append(kRemplacement);
    i += k;
    debut_valide = i;
  }
  vider(n);
  return n;
}

bool est_blanc(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// The code point starting at `i` and its length (valid UTF-8 assumed).
std::pair<char32_t, std::size_t> lire(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const auto suite = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
  };
  if (b < 0x80) return {b, 1};
  if (b < 0xE0) return {(char32_t{b} & 0x1F) << 6 | suite(1), 2};
  if (b < 0xF0) return {(char32_t{b} & 0x0F) << 12 | suite(1) << 6 | suite(2), 3};
  return {(char32_t{b} & 0x07) << 18 | suite(1) << 12 | suite(2) << 6 | suite(3), 4};
}

}  // namespace

std::string_view rogner(std::string_view texte) {
  while (!texte.empty()) {
    const auto [c, l] = lire(texte, 0);
    if (!est_blanc(c) || l > texte.size()) break;
    texte.remove_prefix(l);
  }
  while (!texte.empty()) {
    std::size_t debut = texte.size() - 1;
    while (debut > 0 && (static_cast<unsigned char>(texte[debut]) & 0xC0) == 0x80) --debut;
    const auto [c, l] = lire(texte, debut);
    if (!est_blanc(c)) break;
    texte.remove_suffix(texte.size() - debut);
  }
  return texte;
}

}  // namespace vantrel_passerelle::sse
