#include "documents/intake.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>


namespace ostrevia_local::documents {

namespace {

Erreur erreur_lecture(std::string texte) { return Erreur(Erreur::LectureDocument{std::move(texte)}); }

// "200 Mo" for whole mebibytes, else the exact byte count.
std::string taille_lisible(std::uint64_t octets) {
  constexpr std::uint64_t kMio = 1024 * 1024;
  if (octets != 0 && octets % kMio == 0) return fmt::format("{} Mo", octets / kMio);
  return fmt::format("{} octets", octets);
}

// Closes a file descriptor on every path out of `lire_fichier`.
struct Descripteur {
  int fd;
  ~Descripteur() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string erreur_systeme(int code) {
  switch (code) {
    case ENOENT:
      return "fichier introuvable";
    case EACCES:
    case EPERM:
      return "accès refusé";
    case EISDIR:
      return "c'est un dossier";
    case ENOTDIR:
      return "un élément du chemin n'est pas un dossier";
    case ENAMETOOLONG:
      return "chemin trop long";
    case ELOOP:
      return "trop de liens symboliques";
    case EMFILE:
    case ENFILE:
      return "trop de fichiers ouverts";
    case ENOMEM:
      return "mémoire insuffisante";
    case EIO:
      return "erreur d'entrée-sortie";
    case EAGAIN:
      return "fichier momentanément indisponible";
    default:
      return fmt::format("erreur système {}", code);
  }
}

std::expected<int, Erreur> ouvrir_fichier(const std::filesystem::path& chemin) {
  // The path is shown as UTF-8 whatever its bytes, so the message can always be sent as JSON.
  const auto echec = [&](std::string raison) {
    return std::unexpected(erreur_lecture(fmt::format("{} : {}", utf8_remplace(chemin.native()), raison)));
  };
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return echec(erreur_systeme(errno));
  struct stat etat {};
  if (::fstat(fd, &etat) != 0) {
    const int e = errno;
    ::close(fd);
    return echec(erreur_systeme(e));
  }
  if (!S_ISREG(etat.st_mode)) {
    ::close(fd);
    return echec(S_ISDIR(etat.st_mode) ? "c'est un dossier" : "ce n'est pas un fichier ordinaire");
  }
  return fd;
}

std::expected<std::string, Erreur> lire_fichier(const std::filesystem::path& chemin, std::uint64_t plafond) {
  const std::string affiche = utf8_remplace(chemin.native());
  const auto echec = [&](std::string raison) {
    return std::unexpected(erreur_lecture(fmt::format("{} : {}", affiche, raison)));
  };
  const auto trop_grand = [&] {
    return echec(fmt::format("fichier trop volumineux (plus de {})", taille_lisible(plafond)));
  };

  auto ouvert = ouvrir_fichier(chemin);
  if (!ouvert) return std::unexpected(std::move(ouvert.error()));
  Descripteur f{*ouvert};
  struct stat etat {};
  if (::fstat(f.fd, &etat) != 0) return echec(erreur_systeme(errno));
  if (static_cast<std::uint64_t>(etat.st_size) > plafond) return trop_grand();
  std::string octets;
  octets.reserve(static_cast<size_t>(etat.st_size));
  // Read to the end: the file's size may change under us. One byte past the cap is enough to know
  // that it is too large.
  std::vector<char> tampon(1 << 16);
  for (;;) {
    const ssize_t lu = ::read(f.fd, tampon.data(), tampon.size());
    if (lu < 0) {
      if (errno == EINTR) continue;
      return echec(erreur_systeme(errno));
    }
    if (lu == 0) break;
    if (octets.size() + static_cast<std::uint64_t>(lu) > plafond) return trop_grand();
    octets.append(tampon.data(), static_cast<size_t>(lu));
  }
  return octets;
}

namespace {

// The most bytes read from a file of this format.
std::uint64_t plafond_de(Format format) { return format == Format::Txt ? kTexteMax : kTailleMaxFichier; }

}  // namespace

std::expected<Format, Erreur> verifier_fichier(const std::filesystem::path& chemin) {
  auto format = Format::depuis_chemin(chemin);
  if (!format) return std::unexpected(std::move(format.error()));
  auto ouvert = ouvrir_fichier(chemin);
  if (!ouvert) return std::unexpected(std::move(ouvert.error()));
  Descripteur f{*ouvert};
  struct stat etat {};
  if (::fstat(f.fd, &etat) == 0 && static_cast<std::uint64_t>(etat.st_size) > plafond_de(*format)) {
    return std::unexpected(erreur_lecture(fmt::format("{} : fichier trop volumineux (plus de {})",
                                                      utf8_remplace(chemin.native()),
                                                      taille_lisible(plafond_de(*format)))));
  }
  return *format;
}

std::expected<Extraction, Erreur> extraire(const std::filesystem::path& chemin, const Lecteur& lecteur) {
  auto format = Format::depuis_chemin(chemin);
  if (!format) return std::unexpected(std::move(format.error()));
  // A plain-text file is the engine's text as it stands: it gets the engine's bound.
  auto octets = lire_fichier(chemin, plafond_de(*format));
  if (!octets) return std::unexpected(std::move(octets.error()));

  Extraction sortie{Document{nom_du_document(chemin), *format, octets->size(), std::nullopt}, {}};
  if (*format == Format::Txt) {
    sortie.texte = lire_txt(*octets);
    return sortie;
  }
  auto lu = lire_par_lecteur(*format, *octets, lecteur);
  if (!lu) return std::unexpected(std::move(lu.error()));
  sortie.texte = std::move(lu->texte);
  if (*format == Format::Pdf) sortie.document.pages = lu->pages;
  return sortie;
}

}  // namespace ostrevia_local::documents
