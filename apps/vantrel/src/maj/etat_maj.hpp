// The self-updater's managed state: its settings and the pending update found by the last check,
// behind an asynchronous lock held only to replace or take the update.
#pragma once

#include <optional>

#include "maj/actualiseur.hpp"
#include "shell/runtime.hpp"

namespace vantrel_maj {

struct EtatMaj {
  // The built-in settings; created at start-up, which is when the executable's folder is resolved
  // and the folder left by the last update is removed.
  EtatMaj() : EtatMaj(reglages_integres()) {}
  explicit EtatMaj(ReglagesMaj r) : reglages(std::move(r)) {
    if (reglages.installation) nettoyer_ancienne(*reglages.installation);
  }

  const ReglagesMaj reglages;
  vantrel_shell::MutexAsync verrou;
  std::optional<MiseAJourTrouvee> en_attente;  // under `verrou`
};

}  // namespace vantrel_maj
