/*
 * Inflates the gzip'd package held in memory and writes its ustar entries to disk one after
 * another, so the unpacked content is never held whole. `deballer` drives the loop: it pulls a
 * 512-byte header from a `Decompresseur`, checks its checksum, format, name, kind and sizes, then
 * pulls the content and its padding through the same object. The stream cannot go back, so an
 * entry must be consumed to its exact block end before the next header is read. The first error
 * stops the work and leaves on disk what was already written.
 */
#include "maj/archive.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vantrel_maj {

namespace fs = std::filesystem;

namespace {

// Words a failure caused by the package's content; `erreur_systeme` words those of the disk.
std::string refus(std::string_view pourquoi) { return fmt::format("paquet de mise à jour refusé : {}", pourquoi); }

// A file descriptor closed when it goes.
struct Descripteur {
  int fd = -1;
  explicit Descripteur(int f) : fd(f) {}
  ~Descripteur() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor twice.
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
};

// Reads exactly the bytes asked for out of the gzip stream, inflating on demand.
class Decompresseur {
 public:
  explicit Decompresseur(std::span<const uint8_t> entree) {
    flux_.next_in = const_cast<Bytef*>(entree.data());
    // zlib counts its input in 32 bits, so a larger package is handed over in slices; `reste_`
    // counts the bytes not yet given.
    flux_.avail_in = static_cast<uInt>(std::min<size_t>(entree.size(), UINT32_MAX));
    reste_ = entree.size() - flux_.avail_in;
    // Adding 16 to the window bits makes zlib expect a gzip wrapper and refuse a plain zlib one.
    ok_ = inflateInit2(&flux_, 16 + MAX_WBITS) == Z_OK;
  }
  ~Decompresseur() {
    if (ok_) inflateEnd(&flux_);
  }
  // A copy would free the same zlib state twice.
  Decompresseur(const Decompresseur&) = delete;
  Decompresseur& operator=(const Decompresseur&) = delete;

  // Fills `sortie` whole; an error text when the stream is broken or ends first.
  std::expected<void, std::string> lire(std::span<uint8_t> sortie) {
    if (!ok_) return std::unexpected(refus("zlib ne s'initialise pas"));
    flux_.next_out = sortie.data();
    flux_.avail_out = static_cast<uInt>(sortie.size());
    while (flux_.avail_out > 0) {
      // Reaching the end is an error only while bytes are still wanted: a read that finishes
      // exactly there succeeds, and the next one fails here.
      if (fini_) return std::unexpected(refus("archive tronquée"));
      // `inflate` moves `next_in` along itself, so the next slice needs a new count but no new
      // pointer.
      if (flux_.avail_in == 0 && reste_ > 0) {
        flux_.avail_in = static_cast<uInt>(std::min<size_t>(reste_, UINT32_MAX));
        reste_ -= flux_.avail_in;
      }
      const int r = inflate(&flux_, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        fini_ = true;
      } else if (r != Z_OK) {
        // Z_BUF_ERROR means no progress was possible: the input ran out before the gzip end.
        return std::unexpected(refus(r == Z_BUF_ERROR ? "archive tronquée" : "compression gzip invalide"));
      }
    }
    return {};
  }

 private:
  z_stream flux_{};
  size_t reste_ = 0;
  bool ok_ = false;
  bool fini_ = false;
};

// An octal field of the header (NUL- or space-terminated); none when malformed.
std::optional<uint64_t> octal(std::span<const uint8_t> champ) {
  uint64_t v = 0;
  size_t i = 0;
  while (i < champ.size() && champ[i] == ' ') ++i;
  bool chiffre = false;
  for (; i < champ.size() && champ[i] >= '0' && champ[i] <= '7'; ++i) {
    // Stops before the shift would drop high bits. The fields read here hold at most 12 digits, or
    // 36 bits, and stay far below.
    if (v > (UINT64_MAX >> 3)) return std::nullopt;
    // "00000001750" gives 1×512 + 7×64 + 5×8 = 1000.
    v = (v << 3) | (champ[i] - '0');
    chiffre = true;
  }
  for (; i < champ.size(); ++i)
    if (champ[i] != ' ' && champ[i] != 0) return std::nullopt;
  // A blank field is malformed, not zero.
  if (!chiffre) return std::nullopt;
  return v;
}

std::string_view texte(std::span<const uint8_t> champ) {
  const auto* debut = reinterpret_cast<const char*>(champ.data());
  // A field that fills its whole width has no NUL, hence the bounded length. The view points into
  // the caller's block.
  return std::string_view(debut, strnlen(debut, champ.size()));
}

// The entry's name made relative and checked: "." components dropped; empty, absolute, ".." or
// control characters refused.
std::expected<fs::path, std::string> nom_sur(std::string_view nom) {
  if (nom.empty() || nom.front() == '/') return std::unexpected(refus(fmt::format("nom d'entrée refusé « {} »", nom)));
  fs::path resultat;
  size_t pos = 0;
  // "./bin//x/" splits into ".", "bin", "", "x" and "", and gives "bin/x". A name such as "./"
  // gives an empty path, which the caller must handle.
  while (pos <= nom.size()) {
    size_t fin = nom.find('/', pos);
    if (fin == std::string_view::npos) fin = nom.size();
    const std::string_view partie = nom.substr(pos, fin - pos);
    if (partie == "..") return std::unexpected(refus(fmt::format("nom d'entrée refusé « {} »", nom)));
    if (std::any_of(partie.begin(), partie.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      return std::unexpected(refus("nom d'entrée avec un caractère de contrôle"));
    if (!partie.empty() && partie != ".") resultat /= std::string(partie);
    pos = fin + 1;
  }
  return resultat;
}

std::expected<void, std::string> erreur_systeme(std::string_view quoi, const fs::path& chemin) {
  // Reads errno, so it must be called right after the failing call.
  return std::unexpected(fmt::format("installation impossible : {} « {} » : {}", quoi, chemin.string(),
                                     std::strerror(errno)));
}

std::expected<void, std::string> synchroniser(const fs::path& chemin, int options) {
  Descripteur d(::open(chemin.c_str(), options | O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (d.fd < 0 || ::fsync(d.fd) != 0) return erreur_systeme("synchronisation de", chemin);
  return {};
}

}  // namespace

std::expected<void, std::string> deballer(std::span<const uint8_t> paquet, const fs::path& destination,
                                          const LimitesArchive& limites) {
  Decompresseur flux(paquet);
  std::array<uint8_t, 512> bloc{};
  // Folders to sync at the end, the destination first and parents ahead of their children.
  std::vector<fs::path> dossiers{destination};
  uint64_t total = 0;
  uint64_t entrees = 0;
  std::vector<uint8_t> tampon(64 * 1024);
  for (;;) {
    if (auto r = flux.lire(bloc); !r) return r;
    // An all-zero block ends the archive and nothing after it is read. An archive without entries
    // therefore succeeds here; `installer_paquet` then misses its marker.
    if (std::all_of(bloc.begin(), bloc.end(), [](uint8_t o) { return o == 0; })) break;
    const std::span<const uint8_t> h(bloc);
    // The checksum counts its own field as eight spaces.
    uint64_t somme = 0;
    for (size_t i = 0; i < 512; ++i) somme += (i >= 148 && i < 156) ? ' ' : bloc[i];
    const auto attendue = octal(h.subspan(148, 8));
    if (!attendue || *attendue != somme) return std::unexpected(refus("en-tête d'archive corrompu"));
    // The older GNU magic has a space where this format has a NUL, so it is refused.
    if (texte(h.subspan(257, 6)) != "ustar" || bloc[262] != 0)
      return std::unexpected(refus("ce n'est pas une archive ustar"));
    if (++entrees > limites.entrees) return std::unexpected(refus("trop d'entrées"));
    std::string nom(texte(h.subspan(0, 100)));
    if (const std::string_view prefixe = texte(h.subspan(345, 155)); !prefixe.empty())
      nom = fmt::format("{}/{}", prefixe, nom);
    // The check runs on the joined name, so a ".." in the prefix field is caught as well.
    auto relatif = nom_sur(nom);
    if (!relatif) return std::unexpected(relatif.error());
    const auto taille = octal(h.subspan(124, 12));
    const auto mode = octal(h.subspan(100, 8));
    if (!taille || !mode) return std::unexpected(refus("en-tête d'archive corrompu"));
    const char type = static_cast<char>(bloc[156]);
    const fs::path chemin = destination / *relatif;

    if (type == '5') {
      // No content is read for a folder, so its bytes would be taken for the next header.
      if (*taille != 0) return std::unexpected(refus("dossier avec un contenu"));
      if (relatif->empty()) continue;
      // The folder may already exist because an earlier file needed it. Its own parent must exist
      // by now: missing parents are made for files, not here.
      if (::mkdir(chemin.c_str(), 0755) != 0 && errno != EEXIST) return erreur_systeme("création du dossier", chemin);
      struct stat s{};
      // `lstat` tells a folder from a file that already took this name.
      if (::lstat(chemin.c_str(), &s) != 0 || !S_ISDIR(s.st_mode))
        return std::unexpected(refus(fmt::format("entrée en double « {} »", nom)));
      dossiers.push_back(chemin);
      continue;
    }
    // A NUL type is the old mark of a regular file. Links, devices and extension records all end
    // here.
    if (type != '0' && type != '\0')
      return std::unexpected(refus(fmt::format("entrée « {} » qui n'est ni un fichier ni un dossier", nom)));
    if (relatif->empty()) return std::unexpected(refus("fichier sans nom"));
    // Checked before adding, so `total` passes its limit by at most one permitted entry before the
    // refusal.
    if (*taille > limites.entree) return std::unexpected(refus(fmt::format("entrée « {} » trop grande", nom)));
    total += *taille;
    if (total > limites.total) return std::unexpected(refus("contenu trop grand"));

    // Missing parents are made as folders; every folder on the way was made here, so no link can
    // lead out of the destination.
    for (fs::path p = relatif->parent_path(), acc; const auto& partie : p) {
      // For "a/b/c", `acc` is "a", then "a/b". If one of them exists as a file, the `open` below
      // fails.
      acc /= partie;
      const fs::path d = destination / acc;
      if (::mkdir(d.c_str(), 0755) == 0) {
        dossiers.push_back(d);
      } else if (errno != EEXIST) {
        return erreur_systeme("création du dossier", d);
      }
    }
    // O_EXCL makes a repeated name fail instead of overwriting the first entry.
    Descripteur f(::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         (*mode & 0111) != 0 ? 0755 : 0644));
    if (f.fd < 0) {
      if (errno == EEXIST) return std::unexpected(refus(fmt::format("entrée en double « {} »", nom)));
      return erreur_systeme("création du fichier", chemin);
    }
    // The umask may have narrowed the mode: give the intended one.
    if (::fchmod(f.fd, (*mode & 0111) != 0 ? 0755 : 0644) != 0) return erreur_systeme("droits du fichier", chemin);
    uint64_t reste = *taille;
    while (reste > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(reste, tampon.size()));
      if (auto r = flux.lire(std::span(tampon).first(n)); !r) return r;
      for (size_t ecrit = 0; ecrit < n;) {
        const ssize_t w = ::write(f.fd, tampon.data() + ecrit, n - ecrit);
        if (w < 0) {
          if (errno == EINTR) continue;
          return erreur_systeme("écriture du fichier", chemin);
        }
        ecrit += static_cast<size_t>(w);
      }
      reste -= n;
    }
    // Content is padded to whole blocks: 1000 bytes leave 488 in the last one, so 24 are skipped;
    // for 1024 the outer modulo turns 512 into 0.
    if (const size_t bourrage = (512 - *taille % 512) % 512; bourrage > 0) {
      if (auto r = flux.lire(std::span(tampon).first(bourrage)); !r) return r;
    }
    if (::fsync(f.fd) != 0) return erreur_systeme("synchronisation de", chemin);
  }
  // Reverse order syncs children before their parents and the destination last, once all names are
  // in place.
  for (auto it = dossiers.rbegin(); it != dossiers.rend(); ++it)
    if (auto r = synchroniser(*it, O_DIRECTORY); !r) return r;
  return {};
}

}  // namespace vantrel_maj
