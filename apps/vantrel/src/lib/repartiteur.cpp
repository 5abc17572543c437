/*
 * Routes a page call to its body by position: the command found by name gives an index, and the
 * table entry at that index holds either a plain function or a coroutine. Plain functions run at
 * once on the caller's call object. Coroutines go through lancer_tache, which moves the call into
 * a wrapper task that owns it and turns an escaping exception into the reply. Bodies reply through
 * the call itself, so nothing is returned to the dispatcher but whether the name was known.
 */
#include "lib/repartiteur.hpp"

#include "assistant/commandes.hpp"
#include "compte/commandes.hpp"
#include "lib/documents.hpp"
#include "lib/etat_moteur.hpp"
#include "lib/locales.hpp"
#include "maj/commandes.hpp"
#include "shell/application.hpp"

namespace vantrel_lib {

using vantrel_shell::Appel;
using vantrel_shell::Tache;
using vantrel_shell::decoder;

// The decoded values are thrown away and only the error text is kept, so this validates the
// arguments without running anything. A failure is recognised by its text being non-empty.
std::expected<void, std::string> decoder_arguments(const Appel& appel, const Commande& commande) {
  for (const Cle& cle : commande.cles) {
    std::string erreur;
    const auto garder = [&](const auto& r) {
      if (!r) erreur = r.error();
    };
    switch (cle.genre) {
      case Genre::Texte: garder(decoder<std::string>(appel, cle.nom)); break;
      case Genre::Chemin: garder(decoder<std::filesystem::path>(appel, cle.nom)); break;
      case Genre::ListeChemins: garder(decoder<std::vector<std::filesystem::path>>(appel, cle.nom)); break;
      case Genre::Booleen: garder(decoder<bool>(appel, cle.nom)); break;
      case Genre::EntierNonSigne: garder(decoder<uint64_t>(appel, cle.nom)); break;
      case Genre::Octets: garder(decoder<std::vector<uint8_t>>(appel, cle.nom)); break;
      case Genre::TexteOptionnel: garder(decoder<std::optional<std::string>>(appel, cle.nom)); break;
      case Genre::JsonOptionnel: garder(decoder<std::optional<nlohmann::ordered_json>>(appel, cle.nom)); break;
      case Genre::Canal: garder(decoder<vantrel_shell::Canal>(appel, cle.nom)); break;
    }
    if (!erreur.empty()) return std::unexpected(std::move(erreur));
  }
  return {};
}

namespace {

// The call is taken by value so that it lives in the coroutine frame. The body receives a
// reference to it, which therefore stays valid across every suspension of the body.
Tache<void> executer(Appel appel, Tache<void> (*corps)(Appel&)) {
  std::string echec;
  try {
    co_await corps(appel);
  } catch (...) {
    // The text must be taken inside the handler, while the exception is still current. The reply
    // is sent after the handler has ended.
    echec = vantrel_shell::texte_echec_tache(std::current_exception());
  }
  if (!echec.empty()) appel.reponse.echec(std::move(echec));
}

void etat_moteur(Appel& appel) {
  auto& etat = appel.application->etat<EtatMoteur>();
  appel.reponse.succes(etat_page(*appel.application, etat_courant(etat)));
}

}  // namespace

void lancer_tache(Appel appel, Tache<void> (*corps)(Appel&)) {
  // The runtime reference is fetched before the call is moved from. Written as one expression, it
  // would read the application through a call that may already have been emptied.
  vantrel_shell::Runtime& runtime = appel.application->runtime();
  runtime.lancer(executer(std::move(appel), corps));
}

// Bad arguments take precedence over the unavailable answer. A name that is not in the table skips
// the decoding and gets that answer directly.
void pas_disponible(Appel& appel) {
  const Commande* commande = trouver_commande(appel.nom);
  if (commande != nullptr) {
    if (auto d = decoder_arguments(appel, *commande); !d) return appel.reponse.echec(d.error());
  }
  appel.reponse.echec(std::string(kPasDisponible));
}

// The co_return makes this a coroutine, which gives it the signature an asynchronous table entry
// needs. The reply is sent by the synchronous version.
Tache<void> pas_disponible_tache(Appel& appel) {
  pas_disponible(appel);
  co_return;
}

bool repartir(Appel& appel) {
  const Commande* commande = trouver_commande(appel.nom);
  if (commande == nullptr) return false;
  namespace a = vantrel_assistant;
  using Sync = void (*)(Appel&);
  using Async = Tache<void> (*)(Appel&);
  struct Corps {
    std::string_view nom;
    Sync sync;
    Async async;
  };
  // Every one of the 27 names, with its body: synchronous bodies run here, asynchronous ones as tasks.
  static constexpr Corps kCorps[] = {
      {"etat_moteur", etat_moteur, nullptr},
      {"pseudonymiser_texte", nullptr, pseudonymiser_texte},
      {"pseudonymiser_fichier", nullptr, pseudonymiser_fichier},
      {"exporter", nullptr, exporter},
      {"ouvrir_lien", ouvrir_lien, nullptr},
      {"maj_preference", vantrel_maj::maj_preference, nullptr},
      {"maj_definir_preference", vantrel_maj::maj_definir_preference, nullptr},
      {"maj_verifier", nullptr, vantrel_maj::maj_verifier},
      {"maj_installer", nullptr, vantrel_maj::maj_installer},
      {"base_etat", base_etat, nullptr},
      {"base_reinitialiser", a::base_reinitialiser, nullptr},
      {"compte_etat", a::compte_etat, nullptr},
      {"compte_connexion", nullptr, vantrel_compte::compte_connexion},
      {"compte_deconnexion", nullptr, vantrel_compte::compte_deconnexion},
      {"compte_api", nullptr, vantrel_compte::compte_api},
      {"compte_document", nullptr, vantrel_compte::compte_document},
      {"journal_envois", a::journal_envois, nullptr},
      {"conversations_lister", a::conversations_lister, nullptr},
      {"conversation_ouvrir", a::conversation_ouvrir, nullptr},
      {"conversation_supprimer", a::conversation_supprimer, nullptr},
      {"conversation_oublier_fait", a::conversation_oublier_fait, nullptr},
      {"assistant_preparer", nullptr, a::assistant_preparer},
      {"assistant_envoyer", nullptr, a::assistant_envoyer},
      {"assistant_abandonner", a::assistant_abandonner, nullptr},
      {"assistant_retour", nullptr, a::assistant_retour},
      {"source_contenu", nullptr, a::source_contenu},
      {"ecrire_export", nullptr, a::ecrire_export},
  };
  static_assert(std::size(kCorps) == kCommandes.size());
  // The distance from the start of kCommandes is used as the index here, so both tables must list
  // the commands in the same order: the second command, index 1, runs the second body. The
  // assertion above covers the counts, so a command that is added or moved needs the same change
  // in both tables.
  const Corps& corps = kCorps[static_cast<size_t>(commande - kCommandes.data())];
  if (corps.sync != nullptr) {
    corps.sync(appel);
  } else {
    // From here the caller's call is moved from, so nothing after this line may use it.
    lancer_tache(std::move(appel), corps.async);
  }
  return true;
}

}  // namespace vantrel_lib
