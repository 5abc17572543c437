#include "shell/autorisations.hpp"

#include <sys/stat.h>

#include <fmt/core.h>

namespace vantrel_shell {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t sequence_utf8(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0;
  uint32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string refus(std::string_view chemin, std::string_view usage) {
  return fmt::format("Accès refusé à {} : ce fichier n'a pas été choisi pour {}.", chemin_affiche(chemin), usage);
}

}  // namespace

std::string chemin_affiche(std::string_view chemin) {
  std::string sortie;
  sortie.reserve(chemin.size());
  while (!chemin.empty()) {
    const size_t n = sequence_utf8(chemin);
    if (n == 0) {
      sortie += "\xEF\xBF\xBD";
      chemin.remove_prefix(1);
    } else {
      sortie.append(chemin.substr(0, n));
      chemin.remove_prefix(n);
    }
  }
  return sortie;
}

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
    std::lock_guard v(mutex_);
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
  if (chemin.find('\0') != std::string_view::npos || !ecriture_.contains(std::string(chemin)))
    return std::unexpected(refus(chemin, "l'écriture"));
  return std::filesystem::path(std::string(chemin));
}

}  // namespace vantrel_shell
