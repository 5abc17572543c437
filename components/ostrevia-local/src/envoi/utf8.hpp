// UTF-8 reading that accepts any bytes: a byte that does not begin a well-formed sequence is one
// invalid unit of length 1, so that texts from outside are matched byte for byte and never fail.
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrevia_local::envoi::utf8 {

struct Caractere {
  char32_t point = 0;  // meaningful only when `valide`
  size_t longueur = 1;
  bool valide = false;
};

// The character that begins at byte `pos` (< size).
Caractere lire(std::string_view texte, size_t pos);
// The character that ends just before byte `fin` (> 0).
Caractere lire_avant(std::string_view texte, size_t fin);

}  // namespace ostrevia_local::envoi::utf8
