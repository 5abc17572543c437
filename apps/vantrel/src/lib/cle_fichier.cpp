/*
 * Derives the key file's path from the environment and tests for the file there without opening
 * it.
 */
#include "lib/cle_fichier.hpp"

#include <cstdlib>
#include <system_error>

namespace vantrel_lib {

std::optional<std::filesystem::path> chemin_fichier_cle(std::string_view identifiant) {
  std::filesystem::path base;
  // An empty or relative value is passed over, and HOME is tried next.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / identifiant / "cle-base";
}

bool fichier_cle_present(std::string_view identifiant) {
  const auto chemin = chemin_fichier_cle(identifiant);
  std::error_code ec;
  // A symbolic link is not followed, so one named "cle-base" yields false even when its target is
  // a regular file.
  return chemin && std::filesystem::is_regular_file(std::filesystem::symlink_status(*chemin, ec));
}

}  // namespace vantrel_lib
