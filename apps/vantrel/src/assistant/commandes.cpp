// Until the account subjects land, their entry points decode their arguments exactly as their
// bodies will, then answer that the function is not available yet. The conversation, journal, reset
// and export bodies are in conversations.cpp, the assistant's in preparation.cpp, envoi_tour.cpp and
// retour.cpp.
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
void compte_connexion(Appel& appel) { vantrel_lib::lancer_tache(std::move(appel), pas_disponible_tache); }
void compte_deconnexion(Appel& appel) { vantrel_lib::lancer_tache(std::move(appel), pas_disponible_tache); }

Tache<void> compte_api(Appel& appel) { return pas_disponible_tache(appel); }
Tache<void> compte_document(Appel& appel) { return pas_disponible_tache(appel); }

}  // namespace vantrel_assistant
