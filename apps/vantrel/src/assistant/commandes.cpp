// Until the assistant, conversation and account subjects land, every entry point decodes its
// arguments exactly as its body will, then answers that the function is not available yet.
#include "assistant/commandes.hpp"

#include "lib/repartiteur.hpp"

namespace vantrel_assistant {

using vantrel_lib::pas_disponible;
using vantrel_lib::pas_disponible_tache;

void compte_etat(Appel& appel) { pas_disponible(appel); }
void journal_envois(Appel& appel) { pas_disponible(appel); }
void assistant_abandonner(Appel& appel) { pas_disponible(appel); }
void conversation_ouvrir(Appel& appel) { pas_disponible(appel); }
void base_reinitialiser(Appel& appel) { pas_disponible(appel); }
void compte_connexion(Appel& appel) { vantrel_lib::lancer_tache(std::move(appel), pas_disponible_tache); }
void compte_deconnexion(Appel& appel) { vantrel_lib::lancer_tache(std::move(appel), pas_disponible_tache); }

Tache<void> compte_api(Appel& appel) { return pas_disponible_tache(appel); }
Tache<void> compte_document(Appel& appel) { return pas_disponible_tache(appel); }
Tache<void> ecrire_export(Appel& appel) { return pas_disponible_tache(appel); }
Tache<void> source_contenu(Appel& appel) { return pas_disponible_tache(appel); }
Tache<void> assistant_retour(Appel& appel) { return pas_disponible_tache(appel); }
Tache<void> assistant_envoyer(Appel& appel) { return pas_disponible_tache(appel); }
Tache<void> assistant_preparer(Appel& appel) { return pas_disponible_tache(appel); }

}  // namespace vantrel_assistant
