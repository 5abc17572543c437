/*
 * Keeps two sets of path strings, one for reading and one for writing, behind a single mutex, and
 * checks the paths the page names against them. Paths are compared byte for byte without
 * normalising: a grant for "/a/b" does not cover "/a/./b".
 */
#include "shell/autorisations.hpp"

#include <sys/stat.h>

#include <fmt/core.h>

#include "ostrevia_local/documents.hpp"

namespace vantrel_shell {

namespace {

std::string refus(std::string_view chemin, std::string_view usage) {
  return fmt::format("Accès refusé à {} : ce fichier n'a pas été choisi pour {}.", chemin_affiche(chemin), usage);
}

}  // namespace

std::string chemin_affiche(std::string_view chemin) { return ostrevia_local::documents::utf8_remplace(chemin); }

void Autorisations::accorder_lecture(const std::filesystem::path& chemin) {
  std::lock_guard v(mutex_);
  lecture_.insert(chemin.native());
}

void Autorisations::accorder_ecriture(const std::filesystem::path& chemin) {
  std::lock_guard v(mutex_);
  ecriture_.insert(chemin.native());
}

std::expected<std::filesystem::path, std::string> Autorisations::verifier_lecture(std::string_view chemin) const {
  {
    // The lock covers only the set lookup, so a slow file system in stat does not hold up other
    // threads.
    std::lock_guard v(mutex_);
    // A NUL is refused because c_str() would end there and stat would see a shorter path.
    if (chemin.find('\0') != std::string_view::npos || !lecture_.contains(std::string(chemin)))
      return std::unexpected(refus(chemin, "la lecture"));
  }
  struct stat st{};
  const std::string c(chemin);
  if (::stat(c.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("{} n'est pas un fichier ordinaire lisible.", chemin_affiche(chemin)));
  return std::filesystem::path(c);
}

std::expected<std::filesystem::path, std::string> Autorisations::verifier_ecriture(std::string_view chemin) const {
  std::lock_guard v(mutex_);
  // No stat here, since a file to be saved may not exist yet.
  if (chemin.find('\0') != std::string_view::npos || !ecriture_.contains(std::string(chemin)))
    return std::unexpected(refus(chemin, "l'écriture"));
  return std::filesystem::path(std::string(chemin));
}

}  // namespace vantrel_shell
