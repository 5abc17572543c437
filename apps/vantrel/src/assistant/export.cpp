/*
 * Picks a file extension out of a path, and replaces a file on disk in one step so that readers
 * meet either the old content or the new. The replacement writes and syncs a temporary file in the
 * target's own folder, then renames it over the target and syncs the folder. That order matters:
 * the rename must come after the data is on disk. System errors travel as errno numbers and become
 * text only when they are returned.
 */
#include "assistant/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/core.h>

#include "assistant/base.hpp"

namespace vantrel_assistant {

namespace {

// Decodes each sequence to its code point instead of checking only the byte pattern. For C3 A9, n
// is 1 and cp goes from 0x03 to 0xE9, which is accepted. C0 80 has a valid pattern but decodes to
// 0, below its min of 0x80, so it is refused as overlong.
bool utf8_valide(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t min = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the sequence's last byte, so a sequence cut off by the end of the
    // string is refused before anything past it is read.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::string erreur_systeme(int numero) { return message(std::error_code(numero, std::system_category())); }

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
  while (chemin.size() > 1 && chemin.back() == '/') chemin.remove_suffix(1);
  const size_t barre = chemin.rfind('/');
  const std::string_view nom = barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
  if (nom.empty() || nom == "." || nom == "..") return std::nullopt;
  const size_t point = nom.rfind('.');
  if (point == std::string_view::npos || point == 0) return std::nullopt;
  // A name ending in a dot, such as "notes.", gives an empty extension here, not none.
  const std::string_view ext = nom.substr(point + 1);
  if (!utf8_valide(ext)) return std::nullopt;
  std::string minuscule(ext);
  for (char& c : minuscule)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return minuscule;
}

std::expected<void, std::string> remplacer_fichier(const std::string& chemin, std::span<const std::uint8_t> octets) {
  // A path naming a folder ("x.pdf/") is no file to write.
  if (chemin.empty()) return std::unexpected(erreur_systeme(ENOENT));
  if (chemin.back() == '/') return std::unexpected(erreur_systeme(EISDIR));
  const size_t barre = chemin.rfind('/');
  const std::string dossier = barre == std::string::npos ? "." : barre == 0 ? "/" : chemin.substr(0, barre);
  const std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);

  std::random_device alea;
  std::string temporaire;
  int fd = -1;
  for (int essai = 0; essai < 100 && fd < 0; ++essai) {
    // The temporary file shares the target's folder because rename(2) cannot cross file systems.
    temporaire = fmt::format("{}/.{}.{:08x}.tmp", dossier, nom, alea());
    fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Only a name already taken is worth another random draw; any other error would come back on
    // each try.
    if (fd < 0 && errno != EEXIST) return std::unexpected(erreur_systeme(errno));
  }
  if (fd < 0) return std::unexpected(erreur_systeme(EEXIST));

  // The errno is passed by value, so the close and unlink below cannot overwrite it.
  auto echec = [&](int numero) -> std::expected<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporaire.c_str());
    return std::unexpected(erreur_systeme(numero));
  };
  if (const int e = tout_ecrire(fd, octets); e != 0) return echec(e);
  if (::fsync(fd) != 0) return echec(errno);
  const int fermeture = ::close(fd);
  // Marks the descriptor as closed, so that echec does not close it a second time.
  fd = -1;
  if (fermeture != 0) return echec(errno);
  if (::rename(temporaire.c_str(), chemin.c_str()) != 0) return echec(errno);

  // The earlier fsync covers the file's content; the new name is an entry of the folder, which
  // needs its own.
  const int d = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return std::unexpected(erreur_systeme(errno));
  const int synchro = ::fsync(d) == 0 ? 0 : errno;
  ::close(d);
  // Some file systems cannot sync a folder; the file itself is on disk.
  if (synchro != 0 && synchro != EINVAL) return std::unexpected(erreur_systeme(synchro));
  return {};
}

}  // namespace vantrel_assistant
