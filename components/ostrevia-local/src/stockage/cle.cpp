/*
 * Finds, creates or removes the 32-byte key that opens the database, held either in a key file or
 * in the Secret Service. The lookup tries the file first, then the service, and draws a new key
 * only when neither holds one and the caller says no database exists. Both stores hold the same
 * text, 64 hexadecimal digits, produced by encoder and parsed by analyser. A new key goes to the
 * file only when the session bus offers no service. Texts that held the key are wiped on scope
 * exit through Efface, and Cle wipes its own bytes.
 */
#include "ostrevia_local/stockage/cle.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "envoi/utf8.hpp"
#include "stockage/alea.hpp"
#include "stockage/service_secrets.hpp"

namespace ostrevia_local::stockage {

namespace {

namespace fs = std::filesystem;

// Names the key in both stores: the file inside the key folder and the account in the service.
// Changing it would leave existing keys unfound.
constexpr std::string_view kCompte = "base-locale";
constexpr char kChiffres[] = "0123456789abcdef";

std::unexpected<ErreurStockage> trousseau(std::string texte) {
  return std::unexpected(ErreurStockage(ErreurStockage::Trousseau{std::move(texte)}));
}
std::unexpected<ErreurStockage> illisible() { return std::unexpected(ErreurStockage(ErreurStockage::CleIllisible{})); }

// Wipes a text that held key material.
struct Efface {
  // A reference, so the wipe reaches the owner's buffer at its final size. Declare the guard after
  // the string, and don't grow the string afterwards: a reallocation would leave an unwiped copy.
  std::string& s;
  explicit Efface(std::string& texte) : s(texte) {}
  Efface(const Efface&) = delete;
  Efface& operator=(const Efface&) = delete;
  ~Efface() { sodium_memzero(s.data(), s.size()); }
};

int valeur_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool est_utf8(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    const auto c = envoi::utf8::lire(s, pos);
    if (!c.valide) return false;
    pos += c.longueur;
  }
  return true;
}

// The stored form: exactly 64 bytes, 32 hexadecimal pairs in either case.
std::expected<Cle, ErreurStockage> analyser(std::string_view valeur) {
  // Tested before the length, so bytes that aren't text give a Trousseau error, while text of the
  // wrong form gives CleIllisible.
  if (!est_utf8(valeur)) return trousseau("Data is not UTF-8 encoded");
  if (valeur.size() != 64) return illisible();
  Cle cle;
  for (size_t i = 0; i < 32; ++i) {
    const int h = valeur_hexa(valeur[2 * i]);
    const int l = valeur_hexa(valeur[2 * i + 1]);
    if (h < 0 || l < 0) return illisible();
    // The high digit comes first: "3f" gives 3 * 16 + 15 = 63.
    cle.octets[i] = static_cast<std::uint8_t>(h * 16 + l);
  }
  return cle;
}

std::expected<Cle, ErreurStockage> nouvelle_cle() {
  Cle cle;
  if (auto tire = tirer_alea(cle.octets); !tire) return trousseau(tire.error());
  return cle;
}

std::string erreur_systeme(std::string_view quoi, int numero) {
  return fmt::format("fichier de clé : {} : {}", quoi, std::strerror(numero));
}

// The folder of the key file, or none when neither XDG_CONFIG_HOME (absolute) nor HOME is set. The
// service is one path component.
std::expected<std::optional<fs::path>, ErreurStockage> dossier_cle(std::string_view service) {
  // The service becomes a folder name below, so a separator or a dot name would lead to another
  // folder.
  if (service.empty() || service == "." || service == ".." || service.find('/') != std::string_view::npos ||
      service.find('\0') != std::string_view::npos) {
    return trousseau("identifiant d'application invalide pour un fichier de clé");
  }
  fs::path base;
  // An unset, empty or relative value falls through to HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = fs::path(home) / ".config";
  } else {
    return std::optional<fs::path>();
  }
  // With HOME=/home/u, no XDG_CONFIG_HOME and service "app", this is
  // /home/u/.config/app/trousseau.
  return std::optional<fs::path>(base / std::string(service) / "trousseau");
}

// The key of the key file: none when it does not exist. A file that is not a regular file of the
// user, closed to everyone else, is refused.
std::expected<std::optional<Cle>, ErreurStockage> lire_fichier(const fs::path& chemin) {
  // With O_NOFOLLOW, a symbolic link as the last component fails to open and is reported as an
  // error; only ENOENT counts as "no key".
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<Cle>();
    return trousseau(erreur_systeme("ouverture", errno));
  }
  struct stat st {};
  // Checked on the open descriptor, so the answers concern the very file read below. Mode 0640
  // leaves 040 under the mask and is refused; 0600 and 0400 pass.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return trousseau("fichier de clé refusé : il doit être un fichier de l'utilisateur, fermé aux autres (0600)");
  }
  // Larger than the 64 bytes expected, so a longer file shows its excess instead of being cut to a
  // valid key. A trailing newline already makes 65 bytes, which analyser rejects.
  std::string contenu(129, '\0');
  const Efface efface{contenu};
  size_t lus = 0;
  while (lus < contenu.size()) {
    const ssize_t n = ::read(fd, contenu.data() + lus, contenu.size() - lus);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved because close may change errno.
      const int e = errno;
      ::close(fd);
      return trousseau(erreur_systeme("lecture", e));
    }
    if (n == 0) break;
    lus += static_cast<size_t>(n);
  }
  ::close(fd);
  auto cle = analyser(std::string_view(contenu).substr(0, lus));
  if (!cle) return std::unexpected(cle.error());
  return std::optional<Cle>(*cle);
}

// Creates `d` and each of its missing parents, every folder made here 0700; folders that exist
// are left as they are. False with errno set on the first failure.
bool creer_dossiers(const fs::path& d) {
  fs::path chemin;
  // For "/a/b" this tries "/", "/a", then "/a/b"; EEXIST lets the walk go on.
  for (const fs::path& partie : d) {
    chemin /= partie;
    if (::mkdir(chemin.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Writes the key file: exclusive creation of a temporary file (0600), fsync, then a rename that
// never replaces an existing file; a file written meanwhile by another process wins.
std::expected<Cle, ErreurStockage> ecrire_fichier(const fs::path& dossier, const Cle& cle) {
  if (!creer_dossiers(dossier)) return trousseau(erreur_systeme("dossier", errno));
  const fs::path chemin = dossier / std::string(kCompte);
  // Placed in the destination folder because a rename can't cross file systems. mkostemp replaces
  // the X's in this buffer, so the later calls use the real name.
  std::string temporaire = (dossier / (std::string(kCompte) + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporaire.data(), O_CLOEXEC);
  if (fd < 0) return trousseau(erreur_systeme("création", errno));
  std::string texte = encoder(cle.octets);
  const Efface efface{texte};
  size_t ecrits = 0;
  int e = 0;
  while (ecrits < texte.size()) {
    const ssize_t n = ::write(fd, texte.data() + ecrits, texte.size() - ecrits);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      e = errno;
      break;
    }
    ecrits += static_cast<size_t>(n);
  }
  // Flushed before the rename, so the final name doesn't appear ahead of its content after a
  // crash.
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  ::close(fd);
  if (e == 0 && ::renameat2(AT_FDCWD, temporaire.c_str(), AT_FDCWD, chemin.c_str(), RENAME_NOREPLACE) != 0) {
    e = errno;
  }
  if (e != 0) {
    ::unlink(temporaire.c_str());
    // Another process placed its key first: that key is returned and ours dropped, so both use the
    // same one. If the file has vanished again, the write error is reported.
    if (e == EEXIST) {
      auto existante = lire_fichier(chemin);
      if (!existante) return std::unexpected(existante.error());
      if (*existante) return **existante;
    }
    return trousseau(erreur_systeme("écriture", e));
  }
  // Makes the rename itself durable. Best effort: the key is already in place, so a failure here
  // isn't reported.
  if (const int d = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return cle;
}

}  // namespace

Cle::~Cle() { sodium_memzero(octets.data(), octets.size()); }

// An invalid service and a missing environment both give nullopt here, whereas cle_systeme reports
// the first as an error.
std::optional<fs::path> chemin_fichier_cle(std::string_view service) {
  auto dossier = dossier_cle(service);
  if (!dossier || !*dossier) return std::nullopt;
  return **dossier / std::string(kCompte);
}

bool fichier_cle_present(std::string_view service) {
  const auto chemin = chemin_fichier_cle(service);
  std::error_code ec;
  // The link itself is examined, in line with O_NOFOLLOW in lire_fichier. Owner and mode aren't
  // checked, so true doesn't promise that the file will be accepted.
  return chemin && fs::is_regular_file(fs::symlink_status(*chemin, ec));
}

std::string encoder(std::span<const std::uint8_t> octets) {
  std::string s;
  // Reserving the full size avoids reallocations that would leave partial copies of a key in freed
  // memory.
  s.reserve(octets.size() * 2);
  for (const std::uint8_t o : octets) {
    s.push_back(kChiffres[o >> 4]);
    s.push_back(kChiffres[o & 0x0F]);
  }
  return s;
}

// With base_existe true no key is ever created, since a fresh one couldn't open the existing
// database.
std::expected<Cle, ErreurStockage> cle_systeme(std::string_view service, bool base_existe) {
  auto dossier = dossier_cle(service);
  if (!dossier) return std::unexpected(dossier.error());
  if (*dossier) {
    auto fichier = lire_fichier(**dossier / std::string(kCompte));
    // A refused or malformed file ends the lookup; the service isn't asked in its place.
    if (!fichier) return std::unexpected(fichier.error());
    if (*fichier) return **fichier;
  }

  auto ouvert = secrets::Service::ouvrir();
  if (!ouvert) return trousseau(ouvert.error().texte);
  if (!*ouvert) {
    if (base_existe || !*dossier) {
      return trousseau(
          "aucun Secret Service sur le bus de session et aucun fichier de clé : la clé de la base existante est "
          "sans doute dans un trousseau qui ne tourne pas");
    }
    auto cle = nouvelle_cle();
    if (!cle) return cle;
    // The result may be another process's key rather than the one just drawn, so use what is
    // returned.
    return ecrire_fichier(**dossier, *cle);
  }
  secrets::Service& trousseau_systeme = **ouvert;

  auto lu = trousseau_systeme.lire(service, kCompte);
  if (!lu) return trousseau(lu.error().texte);
  if (*lu) {
    const Efface efface{**lu};
    return analyser(**lu);
  }
  if (base_existe) return illisible();

  auto cle = nouvelle_cle();
  if (!cle) return cle;
  std::string texte = encoder(cle->octets);
  const Efface efface{texte};
  // Stored before it is returned, so no database gets encrypted with a key that failed to be
  // saved.
  if (auto ecrit = trousseau_systeme.ecrire(service, kCompte, texte); !ecrit) return trousseau(ecrit.error().texte);
  return cle;
}

// Clears both stores, service first: if that removal fails, the key file stays untouched. A key
// already absent from the file counts as success.
std::expected<void, ErreurStockage> oublier_cle_systeme(std::string_view service) {
  auto dossier = dossier_cle(service);
  if (!dossier) return std::unexpected(dossier.error());
  auto ouvert = secrets::Service::ouvrir();
  if (!ouvert) return trousseau(ouvert.error().texte);
  if (*ouvert) {
    if (auto supprime = (*ouvert)->supprimer(service, kCompte); !supprime) return trousseau(supprime.error().texte);
  }
  if (*dossier) {
    const fs::path chemin = **dossier / std::string(kCompte);
    if (::unlink(chemin.c_str()) != 0 && errno != ENOENT) return trousseau(erreur_systeme("suppression", errno));
  }
  return {};
}

}  // namespace ostrevia_local::stockage
