#include "lib/protect.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "lib/ressources.hpp"
#include "merovan_core/json_reader.hpp"
#include "ostrevia_local/artefacts.hpp"
#include "ostrevia_local/erreur.hpp"
#include "ostrevia_local/moteur.hpp"

namespace vantrel_lib {

namespace {

using ostrevia_local::Erreur;

std::string texte_systeme(int err) { return std::error_code(err, std::system_category()).message(); }

// Every byte of `fd` until its end, or the system's error text.
std::expected<std::string, std::string> lire_tout(int fd) {
  std::string contenu;
  char tampon[65536];
  for (;;) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(texte_systeme(errno));
    }
    if (n == 0) return contenu;
    contenu.append(tampon, static_cast<size_t>(n));
  }
}

// The text to protect: the file's bytes, or standard input's. It must be UTF-8: the engine works on
// UTF-8 text only, and guessing another encoding here could protect a garbled text.
std::expected<std::string, Erreur> lire_entree(const ArgumentsProtect& arguments) {
  const std::string origine = arguments.fichier ? arguments.fichier->string() : "entrée standard";
  std::expected<std::string, std::string> octets;
  if (arguments.fichier) {
    const int fd = ::open(arguments.fichier->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return std::unexpected(
          Erreur(Erreur::LectureDocument{fmt::format("{} : {}", origine, texte_systeme(errno))}));
    octets = lire_tout(fd);
    ::close(fd);
  } else {
    octets = lire_tout(STDIN_FILENO);
  }
  if (!octets)
    return std::unexpected(Erreur(Erreur::LectureDocument{fmt::format("{} : {}", origine, octets.error())}));
  if (!merovan_core::json::is_valid_utf8(*octets)) {
    return std::unexpected(
        Erreur(Erreur::LectureDocument{fmt::format("{} : le texte n'est pas en UTF-8", origine)}));
  }
  return std::move(*octets);
}

int echouer(std::FILE* erreurs, const std::string& texte) {
  fmt::print(erreurs, "{}\n", texte);
  return 1;
}

}  // namespace

int executer_protect(const ArgumentsProtect& arguments, std::FILE* sortie, std::FILE* erreurs) {
  auto texte = lire_entree(arguments);
  if (!texte) return echouer(erreurs, texte.error().message());

  // The engine is loaded and checked as the application loads it, with its one line on stderr.
  const auto debut = std::chrono::steady_clock::now();
  auto racine = racine_artefacts();
  if (!racine) {
    return echouer(erreurs, fmt::format("moteur indisponible : {}",
                                        Erreur(Erreur::Chargement{racine.error()}).message()));
  }
  auto moteur = ostrevia_local::Moteur::charger(ostrevia_local::Artefacts::depuis_racine(*racine), 0);
  if (!moteur) return echouer(erreurs, fmt::format("moteur indisponible : {}", moteur.error().message()));
  if (auto pret = (*moteur)->prechauffer(); !pret) {
    return echouer(erreurs, fmt::format("moteur indisponible : {}", pret.error().message()));
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - debut);
  fmt::print(erreurs, "moteur prêt en {} ms\n", ms.count());

  auto resultat = (*moteur)->pseudonymiser_avec(*texte);
  if (!resultat) return echouer(erreurs, resultat.error().message());
  if (arguments.json) {
    fmt::print(sortie, "{}\n", resultat->json());
  } else {
    const std::string& protege = resultat->texte_protege;
    fmt::print(sortie, "{}{}", protege, protege.ends_with('\n') ? "" : "\n");
  }
  std::fflush(sortie);
  return std::ferror(sortie) ? echouer(erreurs, "écriture du résultat impossible") : 0;
}

}  // namespace vantrel_lib
