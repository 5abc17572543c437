// Start-up: the managed states, the set-up hook and `run`, the program's whole life.
#pragma once

#include "config/configuration.hpp"
#include "shell/application.hpp"

namespace vantrel_lib {

// Registers the four managed states, empty, in their fixed order: EtatAssistant, EtatCompte,
// EtatMaj, EtatMoteur.
void enregistrer_etats(vantrel_shell::Application& application);

// The set-up hook: starts `lancer_moteur` on a detached thread and returns at once.
void installer(vantrel_shell::Application& application);

// The application: checks the configuration and builds its context on an 8 MiB-stack thread (a
// failure: one fixed line on the standard error stream, exit status 101), opens the window "main",
// starts the engine in the background and runs the event loop. Never returns.
[[noreturn]] void run(const vantrel_config::Configuration& configuration, int argc, char** argv);
[[noreturn]] void run(int argc, char** argv);

}  // namespace vantrel_lib
