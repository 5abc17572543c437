// Entry points of the assistant, conversation and account commands, as the dispatcher calls them.
// Synchronous ones get the whole call on the main thread, decode their own arguments and send their
// own reply; asynchronous ones are the bodies of tasks the dispatcher starts, decoding inside the task.
#pragma once

#include "shell/appel.hpp"
#include "shell/runtime.hpp"

namespace vantrel_assistant {

using vantrel_shell::Appel;
using vantrel_shell::Tache;

// Synchronous bodies (main thread).
void compte_etat(Appel& appel);
void journal_envois(Appel& appel);
void assistant_abandonner(Appel& appel);
void conversations_lister(Appel& appel);
void conversation_ouvrir(Appel& appel);
void conversation_supprimer(Appel& appel);
void conversation_oublier_fait(Appel& appel);
void base_reinitialiser(Appel& appel);

// Asynchronous bodies (run as tasks; the call lives as long as the task).
Tache<void> ecrire_export(Appel& appel);
Tache<void> source_contenu(Appel& appel);
Tache<void> assistant_retour(Appel& appel);
Tache<void> assistant_envoyer(Appel& appel);
Tache<void> assistant_preparer(Appel& appel);

}  // namespace vantrel_assistant
