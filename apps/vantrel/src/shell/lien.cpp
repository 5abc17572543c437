/*
 * Blocks while GIO launches the handler, then returns its error as text, copied before the GError
 * is freed.
 */
#include "shell/lien.hpp"

#include <gio/gio.h>

namespace vantrel_shell {

std::expected<void, std::string> lancer_lien(const std::string& url) {
  // c_str() ends at the first NUL, so GIO would see a shortened URL.
  if (url.find('\0') != std::string::npos) return std::unexpected(std::string("lien invalide : caractère nul"));
  GError* erreur = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &erreur)) return {};
  std::string texte = erreur != nullptr && erreur->message != nullptr ? erreur->message : "erreur inconnue";
  if (erreur != nullptr) g_error_free(erreur);
  return std::unexpected(std::move(texte));
}

}  // namespace vantrel_shell
