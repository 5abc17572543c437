// The account state command. The conversation, journal, reset and export bodies are in
// conversations.cpp, the assistant's in preparation.cpp, envoi_tour.cpp and retour.cpp.
#include "assistant/commandes.hpp"

#include "compte/compte.hpp"
#include "lib/repartiteur.hpp"

namespace vantrel_assistant {

void compte_etat(Appel& appel) {
  vantrel_shell::Application& application = *appel.application;
  appel.reponse.envoyer(vantrel_compte::compte_etat(application.etat<EtatCompte>(), application.etat<EtatAssistant>(), application));
}

}  // namespace vantrel_assistant
