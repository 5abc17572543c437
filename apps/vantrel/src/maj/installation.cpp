/*
 * Finds the running program's folder, replaces it whole with an unpacked package and starts the
 * new program in the same process. `installer_paquet` prepares the new version in a sibling
 * folder, checks it, then swaps the two in one step, so a failure before the swap leaves the
 * installed version untouched. The old version is set aside under the name from `dossier_ancien`,
 * and `nettoyer_ancienne` removes it later. The `Installation` must be resolved before the swap,
 * because the link to the running executable follows the old folder to its new name.
 */
#include "maj/installation.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <linux/close_range.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vantrel_maj {

namespace fs = std::filesystem;

namespace {

std::string refus(std::string_view pourquoi) { return fmt::format("installation de la mise à jour impossible : {}", pourquoi); }

// Reads errno, so it must be called right after the failing call.
std::string systeme(std::string_view quoi) { return refus(fmt::format("{} : {}", quoi, std::strerror(errno))); }

bool fsync_chemin(const fs::path& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool fichier_regulier(const fs::path& chemin, bool executable) {
  struct stat s{};
  // `lstat` does not follow links, so a link to a suitable file is refused.
  return ::lstat(chemin.c_str(), &s) == 0 && S_ISREG(s.st_mode) && (!executable || (s.st_mode & S_IXUSR) != 0);
}

void supprimer(const fs::path& chemin) {
  std::error_code e;
  // The error code form keeps a failed removal from throwing; the failure is ignored.
  fs::remove_all(chemin, e);
}

}  // namespace

std::optional<Installation> installation_courante() {
  std::error_code e;
  const fs::path exe = fs::read_symlink("/proc/self/exe", e);
  if (e || exe.empty()) return std::nullopt;
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  if (!f) return std::nullopt;
  const std::string brut((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Installation i;
  i.dossier = exe.parent_path();
  i.executable = exe;
  for (size_t pos = 0; pos < brut.size();) {
    // Arguments are separated by NULs: "vantrel\0--x\0" gives "vantrel" and "--x". The final NUL
    // adds no empty argument, while an empty one in the middle is kept.
    size_t fin = brut.find('\0', pos);
    if (fin == std::string::npos) fin = brut.size();
    i.arguments.push_back(brut.substr(pos, fin - pos));
    pos = fin + 1;
  }
  if (i.arguments.empty()) i.arguments.push_back(exe.string());
  return i;
}

std::expected<void, std::string> verifier_installation(const Installation& installation) {
  struct stat s{};
  if (installation.dossier.empty() || ::lstat(installation.dossier.c_str(), &s) != 0 || !S_ISDIR(s.st_mode))
    return std::unexpected(refus(fmt::format("le dossier du programme « {} » est introuvable",
                                             installation.dossier.string())));
  // The owner must match exactly, so even root is refused on another user's folder.
  if (s.st_uid != ::geteuid())
    return std::unexpected(refus(fmt::format(
        "le dossier « {} » n'appartient pas à l'utilisateur ; la mise à jour doit être faite par son propriétaire",
        installation.dossier.string())));
  if (!fichier_regulier(installation.dossier / kMarqueur, false))
    return std::unexpected(refus(fmt::format(
        "« {} » n'est pas une installation de Vantrel faite par scripts/install", installation.dossier.string())));
  return {};
}

fs::path dossier_ancien(const Installation& installation) {
  // "/opt/vantrel" gives "/opt/.vantrel.ancienne": beside the program, so a plain rename can reach
  // it.
  return installation.dossier.parent_path() / fmt::format(".{}.ancienne", installation.dossier.filename().string());
}

std::expected<void, std::string> installer_paquet(const Installation& installation, std::span<const uint8_t> paquet,
                                                  const LimitesArchive& limites) {
  if (auto v = verifier_installation(installation); !v) return v;
  const fs::path parent = installation.dossier.parent_path();
  std::string modele =
      (parent / fmt::format(".{}.nouvelle-XXXXXX", installation.dossier.filename().string())).string();
  // `mkdtemp` writes the chosen name into `modele`. It creates the folder for its owner alone,
  // hence the wider mode set below.
  if (::mkdtemp(modele.data()) == nullptr) return std::unexpected(systeme("dossier temporaire"));
  const fs::path nouveau(modele);
  ::chmod(nouveau.c_str(), 0755);
  // For use before the exchange only: afterwards `nouveau` names the old version.
  const auto abandon = [&](std::string texte) {
    supprimer(nouveau);
    return std::unexpected(std::move(texte));
  };
  if (auto r = deballer(paquet, nouveau, limites); !r) return abandon(r.error());
  if (!fichier_regulier(nouveau / kMarqueur, false))
    return abandon(refus("le paquet ne porte pas le marqueur d'installation"));
  // The restart uses the same path as before, so the package must hold an executable at the same
  // relative place.
  const fs::path relatif = installation.executable.lexically_relative(installation.dossier);
  if (relatif.empty() || !fichier_regulier(nouveau / relatif, true))
    return abandon(refus(fmt::format("le paquet ne contient pas l'exécutable « {} »", relatif.string())));
  // The exchange is atomic: the program's path leads to the old or the new folder, never to a
  // missing or half-filled one.
  if (::syscall(SYS_renameat2, AT_FDCWD, nouveau.c_str(), AT_FDCWD, installation.dossier.c_str(), RENAME_EXCHANGE) !=
      0)
    return abandon(systeme("échange des dossiers"));
  // `nouveau` now holds the replaced version: kept aside until the next start removes it.
  const fs::path ancien = dossier_ancien(installation);
  // A rename cannot replace a folder that still has content, so an older leftover goes first.
  supprimer(ancien);
  // If the rename fails the old version is deleted at once; the new one is in place, so the
  // installation still succeeds.
  if (::rename(nouveau.c_str(), ancien.c_str()) != 0) supprimer(nouveau);
  // Syncs the parent folder, which holds the names changed by the exchange and the rename.
  fsync_chemin(parent);
  return {};
}

void nettoyer_ancienne(const Installation& installation) {
  if (!verifier_installation(installation)) return;
  const fs::path ancien = dossier_ancien(installation);
  struct stat s{};
  // Removes only a real folder owned by this user, not a link or something else bearing that name.
  if (::lstat(ancien.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == ::geteuid()) supprimer(ancien);
}

std::string relancer(const Installation& installation) {
  std::vector<char*> argv;
  std::vector<std::string> arguments = installation.arguments;
  if (arguments.empty()) arguments.push_back(installation.executable.string());
  // The pointers lead into `arguments`, which must not change from here to `execv`.
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  // `execv` discards buffered output that has not been written.
  std::fflush(stdout);
  std::fflush(stderr);
  // Descriptors from 3 up are marked to close on `execv` rather than closed now, so they still
  // work if it fails.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    // Kernels without close_range: mark each open descriptor.
    if (DIR* d = ::opendir("/proc/self/fd")) {
      const int propre = ::dirfd(d);
      while (dirent* e = ::readdir(d)) {
        const int fd = std::atoi(e->d_name);
        // "." and ".." convert to 0 and are skipped with the standard streams; the listing's own
        // descriptor is closed below.
        if (fd > 2 && fd != propre) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      ::closedir(d);
    }
  }
  ::execv(installation.executable.c_str(), argv.data());
  // Reached only when `execv` failed, since on success it does not return.
  return refus(fmt::format("redémarrage de « {} » : {}", installation.executable.string(), std::strerror(errno)));
}

}  // namespace vantrel_maj
