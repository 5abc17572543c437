// The updater's commands: whether automatic checks are on, the check and the installation.
#pragma once

#include <string>

#include "assistant/etats.hpp"
#include "shell/appel.hpp"
#include "shell/application.hpp"

namespace vantrel_maj {

// False only when the stored preference "maj_verification" is exactly "non"; a store that cannot
// be opened or read gives true. Takes the assistant state's store slot (opening the store on first
// use) for the one read.
bool verification_active(vantrel_shell::Application& application, vantrel_assistant::EtatAssistant& etat);

// The automatic-check preference: {} → `verification_active`.
void maj_preference(vantrel_shell::Appel& appel);
// {"active": boolean} → null; writes "maj_verification" = "oui" or "non"; the store's error text.
void maj_definir_preference(vantrel_shell::Appel& appel);

// {"force": boolean} → a `MiseAJour` or null.
vantrel_shell::Tache<void> maj_verifier(vantrel_shell::Appel& appel);
// {"canal": channel} → never answers on success (the program restarts).
vantrel_shell::Tache<void> maj_installer(vantrel_shell::Appel& appel);

}  // namespace vantrel_maj
