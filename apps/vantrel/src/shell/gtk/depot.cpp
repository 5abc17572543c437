#include "shell/gtk/depot.hpp"

#include <glib.h>

namespace vantrel_shell {

std::vector<std::string> chemins_uri_list(std::string_view uri_list) {
  std::vector<std::string> chemins;
  const std::string texte(uri_list);
  gchar** uris = g_uri_list_extract_uris(texte.c_str());
  if (uris == nullptr) return chemins;
  for (gchar** u = uris; *u != nullptr; ++u) {
    gchar* hote = nullptr;
    gchar* nom = g_filename_from_uri(*u, &hote, nullptr);
    // A file of another machine is no local path.
    const bool local = hote == nullptr || g_ascii_strcasecmp(hote, "localhost") == 0;
    g_free(hote);
    if (nom == nullptr) continue;
    const std::string chemin(nom);
    g_free(nom);
    if (!local) continue;
    // g_filename_from_uri stops at an encoded NUL; such a URI names no file of its own.
    if (g_utf8_validate(chemin.data(), static_cast<gssize>(chemin.size()), nullptr) && !chemin.empty())
      chemins.push_back(chemin);
  }
  g_strfreev(uris);
  return chemins;
}

}  // namespace vantrel_shell
