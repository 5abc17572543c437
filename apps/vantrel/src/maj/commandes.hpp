// The updater's commands: whether automatic checks are on, the check and the installation.
#pragma once

#include <expected>
#include <mutex>
#include <string>

#include <ostrevia_local/stockage/base.hpp>

#include "assistant/etats.hpp"
#include "shell/appel.hpp"
#include "shell/application.hpp"

namespace vantrel_maj {

// The locked store: the lock serialises every store operation; the store stays open for the life
// of the process once opened.
struct GardeBase {
  std::unique_lock<std::mutex> verrou;
  ostrevia_local::stockage::Base* base = nullptr;
};

// The store, opened on first use (the key from the system's secret store, the file "vantrel.db" in
// the application's data folder); a failed opening leaves it closed for the next call to retry.
std::expected<GardeBase, std::string> base_locale(vantrel_assistant::EtatAssistant& etat,
                                                  vantrel_shell::Application& application);
// Closes the store (tests that move the data folder between cases).
void fermer_base_locale();

// False only when the stored preference "maj_verification" is exactly "non"; any failure is true.
bool verification_active(vantrel_shell::Application& application, vantrel_assistant::EtatAssistant& etat);

// {"force": boolean} → a `MiseAJour` or null.
vantrel_shell::Tache<void> maj_verifier(vantrel_shell::Appel& appel);
// {"canal": channel} → never answers on success (the program restarts).
vantrel_shell::Tache<void> maj_installer(vantrel_shell::Appel& appel);

}  // namespace vantrel_maj
