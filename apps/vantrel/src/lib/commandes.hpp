// The application's 27 commands: names, how each runs and the keys of its arguments.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vantrel_lib {

// The mode describes where the main work runs, not the whole command. A Bloquant one such as
// `pseudonymiser_texte` decodes its argument and fetches the engine in its coroutine, hands only
// the engine run to `bloquant`, and sends its answer once resumed.
enum class Mode {
  Synchrone,   // on the main thread, inside the delivery of the call
  Asynchrone,  // a task on the runtime's worker threads
  Bloquant,    // a task whose heavy part runs on the runtime's blocking pool
};

enum class Genre {
  Texte,
  Chemin,
  ListeChemins,
  Booleen,
  EntierNonSigne,
  Octets,
  TexteOptionnel,
  JsonOptionnel,
  Canal,
};

// A key's name does not settle its kind: "chemin" is a Chemin for `exporter` but a plain Texte for
// `compte_api`.
struct Cle {
  std::string_view nom;
  Genre genre;
};

// `cles` only borrows its array, so the keys must outlive the entry; the arrays in `detail` have
// static storage for that reason. An empty span means the command takes no argument.
struct Commande {
  std::string_view nom;
  Mode mode;
  std::span<const Cle> cles;  // in decoding order
};

namespace detail {
using enum Genre;
inline constexpr Cle kTexte[] = {{"texte", Texte}};
inline constexpr Cle kChemin[] = {{"chemin", Chemin}};
// The order matches `exporter`, which decodes "texte" first: when both arguments are faulty, the
// error for "texte" is the one answered.
inline constexpr Cle kExporter[] = {{"texte", Texte}, {"chemin", Chemin}};
inline constexpr Cle kUrl[] = {{"url", Texte}};
inline constexpr Cle kActive[] = {{"active", Booleen}};
inline constexpr Cle kForce[] = {{"force", Booleen}};
inline constexpr Cle kCanal[] = {{"canal", Canal}};
inline constexpr Cle kEcran[] = {{"ecran", Texte}};
inline constexpr Cle kCompteApi[] = {{"methode", Texte}, {"chemin", Texte}, {"corps", JsonOptionnel}};
inline constexpr Cle kCompteDocument[] = {
    {"organisation", Texte}, {"nom", Texte}, {"mime", Texte}, {"octets", Octets}};
inline constexpr Cle kId[] = {{"id", Texte}};
inline constexpr Cle kOublierFait[] = {{"id", Texte}, {"index", EntierNonSigne}};
inline constexpr Cle kPreparer[] = {
    {"conversation", TexteOptionnel}, {"question", Texte}, {"pieces", ListeChemins}};
inline constexpr Cle kEnvoyer[] = {{"operation", Texte}, {"canal", Canal}};
inline constexpr Cle kOperation[] = {{"operation", Texte}};
inline constexpr Cle kRetour[] = {{"verdict", Texte}, {"raison", TexteOptionnel}};
inline constexpr Cle kEcrireExport[] = {{"chemin", Chemin}, {"octets", Octets}};
}  // namespace detail

// The count is part of the type and must change with the rows. A 28th row under a count of 27 does
// not compile, but a count of 28 over 27 rows does: the last entry is then value-initialised, with
// an empty name that `trouver_commande("")` would match.
inline constexpr std::array<Commande, 27> kCommandes = {{
    {"etat_moteur", Mode::Synchrone, {}},
    {"pseudonymiser_texte", Mode::Bloquant, detail::kTexte},
    {"pseudonymiser_fichier", Mode::Bloquant, detail::kChemin},
    {"exporter", Mode::Bloquant, detail::kExporter},
    {"ouvrir_lien", Mode::Synchrone, detail::kUrl},
    {"maj_preference", Mode::Synchrone, {}},
    {"maj_definir_preference", Mode::Synchrone, detail::kActive},
    {"maj_verifier", Mode::Asynchrone, detail::kForce},
    {"maj_installer", Mode::Asynchrone, detail::kCanal},
    {"base_etat", Mode::Synchrone, {}},
    {"base_reinitialiser", Mode::Synchrone, {}},
    {"compte_etat", Mode::Synchrone, {}},
    {"compte_connexion", Mode::Asynchrone, detail::kEcran},
    {"compte_deconnexion", Mode::Asynchrone, {}},
    {"compte_api", Mode::Asynchrone, detail::kCompteApi},
    {"compte_document", Mode::Asynchrone, detail::kCompteDocument},
    {"journal_envois", Mode::Synchrone, {}},
    {"conversations_lister", Mode::Synchrone, {}},
    {"conversation_ouvrir", Mode::Synchrone, detail::kId},
    {"conversation_supprimer", Mode::Synchrone, detail::kId},
    {"conversation_oublier_fait", Mode::Synchrone, detail::kOublierFait},
    {"assistant_preparer", Mode::Bloquant, detail::kPreparer},
    {"assistant_envoyer", Mode::Asynchrone, detail::kEnvoyer},
    {"assistant_abandonner", Mode::Synchrone, detail::kOperation},
    {"assistant_retour", Mode::Asynchrone, detail::kRetour},
    {"source_contenu", Mode::Asynchrone, detail::kId},
    {"ecrire_export", Mode::Bloquant, detail::kEcrireExport},
}};

// The command named exactly `nom` (bytes compared, case-sensitive, nothing trimmed), else null.
// Allocates nothing.
constexpr const Commande* trouver_commande(std::string_view nom) {
  // The scan stops at the first match, so a second row with the same name would never be reached.
  // The pointer returned leads into `kCommandes` and stays valid for the whole program.
  for (const Commande& c : kCommandes)
    if (c.nom == nom) return &c;
  return nullptr;
}

}  // namespace vantrel_lib
