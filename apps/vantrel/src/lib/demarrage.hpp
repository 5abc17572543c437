// Start-up: the managed states, the set-up hook and `run`, the program's whole life.
#pragma once

#include <memory>

#include "assistant/etats.hpp"
#include "config/configuration.hpp"
#include "maj/etat_maj.hpp"
#include "shell/application.hpp"

namespace vantrel_lib {

// States built beforehand by a host that sets them up its own way (the test driver aims the gateway
// client and the updater at loopback servers); each one left null is made as the application makes it.
struct EtatsPrepares {
  std::shared_ptr<vantrel_assistant::EtatAssistant> assistant;
  std::shared_ptr<vantrel_assistant::EtatCompte> compte;
  std::shared_ptr<vantrel_maj::EtatMaj> maj;
};

// Registers the four managed states in their fixed order: EtatAssistant, EtatCompte, EtatMaj,
// EtatMoteur; empty, except those handed in `prepares`.
void enregistrer_etats(vantrel_shell::Application& application, EtatsPrepares prepares = {});

// The set-up hook: starts `lancer_moteur` on a detached thread and returns at once.
void installer(vantrel_shell::Application& application);

// The application: checks the configuration and builds its context on an 8 MiB-stack thread (a
// failure: one fixed line on the standard error stream, exit status 101), opens the window "main",
// starts the engine in the background and runs the event loop. Never returns.
[[noreturn]] void run(const vantrel_config::Configuration& configuration, int argc, char** argv);
[[noreturn]] void run(int argc, char** argv);

}  // namespace vantrel_lib
