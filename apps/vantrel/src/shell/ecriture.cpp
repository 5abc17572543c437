#include "shell/ecriture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/core.h>

#include "merovan_json/json_reader.hpp"
#include "merovan_unicode/unicode.hpp"

namespace vantrel_shell {

namespace {

std::error_code systeme(int numero) { return {numero, std::system_category()}; }

// write(2) until every byte is out; the errno of the first failure, or 0.
int tout_ecrire(int fd, std::span<const std::uint8_t> octets) {
  size_t fait = 0;
  while (fait < octets.size()) {
    const ssize_t n = ::write(fd, octets.data() + fait, octets.size() - fait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    fait += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::optional<std::string> extension(std::string_view chemin) {
  // The last component that is neither empty nor ".".
  std::string_view nom;
  while (!chemin.empty()) {
    const size_t barre = chemin.rfind('/');
    const std::string_view composant = barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
    chemin = barre == std::string_view::npos ? std::string_view() : chemin.substr(0, barre);
    if (composant.empty() || composant == ".") continue;
    nom = composant;
    break;
  }
  if (nom.empty() || nom == "..") return std::nullopt;
  const size_t point = nom.rfind('.');
  if (point == std::string_view::npos || point == 0) return std::nullopt;
  const std::string_view ext = nom.substr(point + 1);
  if (!merovan_json::is_valid_utf8(ext)) return std::nullopt;
  return merovan_unicode::lower(ext);
}

std::string texte_systeme(const std::error_code& erreur) {
  if (erreur.category() != std::system_category() && erreur.category() != std::generic_category())
    return erreur.message();
  char tampon[256] = {};
  // GNU strerror_r: the text may or may not be written into the buffer.
  return ::strerror_r(erreur.value(), tampon, sizeof tampon);
}

std::expected<void, std::error_code> remplacer_fichier(const std::string& chemin,
                                                       std::span<const std::uint8_t> octets) {
  // A path naming a folder ("x.pdf/") is no file to write.
  if (chemin.empty()) return std::unexpected(systeme(ENOENT));
  if (chemin.back() == '/') return std::unexpected(systeme(EISDIR));
  const size_t barre = chemin.rfind('/');
  const std::string dossier = barre == std::string::npos ? "." : barre == 0 ? "/" : chemin.substr(0, barre);
  const std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);

  std::random_device alea;
  std::string temporaire;
  int fd = -1;
  for (int essai = 0; essai < 100 && fd < 0; ++essai) {
    temporaire = fmt::format("{}/.{}.{:08x}.tmp", dossier, nom, alea());
    fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(systeme(errno));
  }
  if (fd < 0) return std::unexpected(systeme(EEXIST));

  auto echec = [&](int numero) -> std::expected<void, std::error_code> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporaire.c_str());
    return std::unexpected(systeme(numero));
  };
  if (const int e = tout_ecrire(fd, octets); e != 0) return echec(e);
  if (::fsync(fd) != 0) return echec(errno);
  const int fermeture = ::close(fd);
  fd = -1;
  if (fermeture != 0) return echec(errno);
  // rename(2) replaces a link at `chemin` itself, never the file it points to.
  if (::rename(temporaire.c_str(), chemin.c_str()) != 0) return echec(errno);

  const int d = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return std::unexpected(systeme(errno));
  const int synchro = ::fsync(d) == 0 ? 0 : errno;
  ::close(d);
  // Some file systems cannot sync a folder; the file itself is on disk.
  if (synchro != 0 && synchro != EINVAL) return std::unexpected(systeme(synchro));
  return {};
}

}  // namespace vantrel_shell
