/*
 * Sorts the arguments into a JSON flag and at most one path, stopping at the first it cannot
 * place.
 */
#include <fmt/core.h>

#include "lib/protect.hpp"

namespace vantrel_lib {

std::expected<ArgumentsProtect, std::string> analyser_protect(std::span<const std::string_view> arguments) {
  ArgumentsProtect sortie;
  for (std::string_view a : arguments) {
    if (a == "--json") {
      sortie.json = true;
    } else if (a.size() > 1 && a.front() == '-') {
      return std::unexpected(fmt::format("option inconnue : {}", a));
    } else if (sortie.fichier) {
      return std::unexpected(
          fmt::format("un seul fichier à la fois : {} et {}", sortie.fichier->string(), a));
    } else {
      // A lone "-" or an empty argument lands here too, since an option needs at least two
      // characters.
      sortie.fichier = std::filesystem::path(a);
    }
  }
  return sortie;
}

}  // namespace vantrel_lib
