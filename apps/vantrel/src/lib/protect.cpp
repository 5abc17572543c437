#include "lib/protect.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <new>

#include "lib/ressources.hpp"
#include "merovan_json/json_reader.hpp"
#include "ostrevia_local/artefacts.hpp"
#include "ostrevia_local/documents.hpp"
#include "ostrevia_local/erreur.hpp"
#include "ostrevia_local/moteur.hpp"

namespace vantrel_lib {

namespace {

using ostrevia_local::Erreur;

// Every byte of `fd` until its end, at most `plafond`, or a French reason.
std::expected<std::string, std::string> lire_tout(int fd, std::uint64_t plafond) {
  std::string contenu;
  char tampon[65536];
  for (;;) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("lecture impossible (erreur système {})", errno));
    }
    if (n == 0) return contenu;
    if (contenu.size() + static_cast<std::uint64_t>(n) > plafond)
      return std::unexpected(fmt::format("texte trop long (plus de {} Mo)", plafond >> 20));
    contenu.append(tampon, static_cast<size_t>(n));
  }
}

// Standard input's text. It must be UTF-8: the engine works on UTF-8 text only, and guessing another
// encoding for a stream that has no name to go by could protect a garbled text. Files go through the
// engine's document intake instead, which reads them by their extension.
std::expected<std::string, Erreur> lire_entree_standard() {
  constexpr std::string_view origine = "entrée standard";
  // The engine's bound on one text, as for a plain-text file.
  auto octets = lire_tout(STDIN_FILENO, ostrevia_local::documents::kTexteMax);
  if (!octets)
    return std::unexpected(Erreur(Erreur::LectureDocument{fmt::format("{} : {}", origine, octets.error())}));
  if (!merovan_json::is_valid_utf8(*octets)) {
    return std::unexpected(
        Erreur(Erreur::LectureDocument{fmt::format("{} : le texte n'est pas en UTF-8", origine)}));
  }
  return std::move(*octets);
}

int echouer(std::FILE* erreurs, const std::string& texte) {
  fmt::print(erreurs, "{}\n", texte);
  return 1;
}

// The protected text, ending with one line feed.
void ecrire_texte(std::FILE* sortie, const std::string& protege) {
  fmt::print(sortie, "{}{}", protege, protege.ends_with('\n') ? "" : "\n");
}

}  // namespace

namespace {

int executer(const ArgumentsProtect& arguments, std::FILE* sortie, std::FILE* erreurs) {
  // What can be refused without the engine is refused before its load, which takes a while: a file
  // whose format is not accepted or that cannot be read, or a standard input that is not UTF-8 text.
  std::optional<std::string> texte;
  if (arguments.fichier) {
    if (auto verifie = ostrevia_local::documents::verifier_fichier(*arguments.fichier); !verifie)
      return echouer(erreurs, verifie.error().message());
  } else {
    auto lu = lire_entree_standard();
    if (!lu) return echouer(erreurs, lu.error().message());
    texte = std::move(*lu);
  }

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

  if (texte) {
    auto resultat = (*moteur)->pseudonymiser_avec(*texte);
    if (!resultat) return echouer(erreurs, resultat.error().message());
    if (arguments.json) {
      fmt::print(sortie, "{}\n", resultat->json());
    } else {
      ecrire_texte(sortie, resultat->texte_protege);
    }
  } else {
    auto fichier = (*moteur)->pseudonymiser_fichier(*arguments.fichier);
    if (!fichier) return echouer(erreurs, fichier.error().message());
    if (arguments.json) {
      // The shape of the application's reply for a file: its description beside its result.
      const nlohmann::ordered_json j{{"document", fichier->document}, {"resultat", fichier->resultat}};
      fmt::print(sortie, "{}\n", j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    } else {
      ecrire_texte(sortie, fichier->resultat.texte_protege);
    }
  }
  std::fflush(sortie);
  return std::ferror(sortie) ? echouer(erreurs, "écriture du résultat impossible") : 0;
}

}  // namespace

int executer_protect(const ArgumentsProtect& arguments, std::FILE* sortie, std::FILE* erreurs) {
  // Running out of memory anywhere ends the command with a French error, never with an abort.
  try {
    return executer(arguments, sortie, erreurs);
  } catch (const std::bad_alloc&) {
    std::fputs("mémoire insuffisante : la commande s'arrête\n", erreurs);
    return 1;
  }
}

}  // namespace vantrel_lib
