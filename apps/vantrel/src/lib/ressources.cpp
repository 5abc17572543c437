/*
 * Builds an ordered list of candidate folders, from the executable's location and then from the
 * environment, and returns the first that is a directory. Nothing is cached, so each call reads
 * the environment and the disk again. The resource folder is derived from that same search and
 * fails with the same text.
 */
#include "lib/ressources.hpp"

#include <fmt/core.h>
#include <fmt/format.h>

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantrel_lib {

namespace {

// An unset variable and an empty one give the same empty view. The view points into the
// environment, so it must not be kept across a change to it.
std::string_view variable(const char* nom) {
  const char* v = std::getenv(nom);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

// The base directories of the XDG data search path, most important first. Relative entries are
// ignored, as the base-directory convention requires.
std::vector<std::filesystem::path> dossiers_xdg() {
  std::vector<std::filesystem::path> dossiers;
  const auto ajouter = [&](std::string_view d) {
    if (!d.empty() && d.front() == '/') dossiers.emplace_back(d);
  };
  if (std::string_view maison = variable("XDG_DATA_HOME"); !maison.empty()) {
    // A relative value is dropped by ajouter, and HOME is not consulted in its place.
    ajouter(maison);
  } else if (std::string_view home = variable("HOME"); !home.empty()) {
    ajouter(std::string(home) + "/.local/share");
  }
  std::string_view liste = variable("XDG_DATA_DIRS");
  if (liste.empty()) liste = "/usr/local/share:/usr/share";
  while (!liste.empty()) {
    const size_t deux_points = liste.find(':');
    // When no colon is left, the length is npos and the rest of the list is taken. "/a::b:/c"
    // yields "/a" and "/c".
    ajouter(liste.substr(0, deux_points));
    if (deux_points == std::string_view::npos) break;
    liste.remove_prefix(deux_points + 1);
  }
  return dossiers;
}

}  // namespace

std::expected<std::filesystem::path, std::string> racine_artefacts() {
  std::vector<std::filesystem::path> candidats;
  std::error_code ec;
  // If the link cannot be read, the two candidates beside the executable are skipped and the
  // search goes on.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path dossier = executable.parent_path();
    candidats.push_back(dossier / "artefacts");
    candidats.push_back((dossier / ".." / "share" / "vantrel" / "artefacts").lexically_normal());
  }
  for (const auto& base : dossiers_xdg()) candidats.push_back(base / "vantrel" / "artefacts");

  std::vector<std::string> cherches;
  for (const auto& c : candidats) {
    // The error-code overload does not throw on a filesystem error, so a folder that cannot be
    // examined counts as not found.
    if (std::filesystem::is_directory(c, ec)) return c;
    cherches.push_back(c.string());
  }
  return std::unexpected(fmt::format("dossier des ressources « artefacts » introuvable (cherché : {})",
                                     fmt::join(cherches, ", ")));
}

}  // namespace vantrel_lib

namespace vantrel_lib {

std::expected<std::filesystem::path, std::string> dossier_ressources() {
  auto racine = racine_artefacts();
  if (!racine) return std::unexpected(racine.error());
  return racine->parent_path();
}

}  // namespace vantrel_lib
