// Until the assistant and account subjects land, their entry points decode their arguments exactly
// as their bodies will, then answer that the function is not available yet. The conversation,
// journal, reset and export bodies are in conversations.cpp.
#include "assistant/commandes.hpp"

#include "compte/compte.hpp"
#include "lib/repartiteur.hpp"

namespace vantrel_assistant {

using vantrel_lib::pas_disponible;
using vantrel_lib::pas_disponible_tache;

void compte_etat(Appel& appel) {
  vantrel_shell::Application& application = *appel.application;
  appel.reponse.envoyer(vantrel_compte::compte_etat(application.etat<EtatAssistant>(), application));
}
void assistant_abandonner(Appel& appel) { pas_disponible(appel); }

Tache<void> source_contenu(Appel& appel) { return pas_disponible_tache(appel); }
Tache<void> assistant_retour(Appel& appel) { return pas_disponible_tache(appel); }
Tache<void> assistant_envoyer(Appel& appel) { return pas_disponible_tache(appel); }
Tache<void> assistant_preparer(Appel& appel) { return pas_disponible_tache(appel); }

}  // namespace vantrel_assistant
