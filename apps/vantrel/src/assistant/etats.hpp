// The managed states of the assistant, conversations and account, created empty at start-up and
// filled by the commands that own them.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ostrevia_local/stockage/base.hpp"
#include "shell/runtime.hpp"
#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_shell {
class Application;
}

namespace vantrel_assistant {

// The store slot and the gateway-client slot, each behind its own mutex; never both held at once,
// and neither across a network exchange or any other wait on the runtime.
struct EtatAssistant {
  std::mutex verrou_base;
  std::optional<ostrevia_local::stockage::Base> base_;  // guarded by `verrou_base`

  std::mutex verrou_passerelle;
  std::shared_ptr<const vantrel_passerelle::Passerelle> passerelle_;  // guarded by `verrou_passerelle`
};

// The store slot, held: the open store, valid while the guard lives.
struct BaseVerrouillee {
  std::unique_lock<std::mutex> verrou;
  ostrevia_local::stockage::Base* base = nullptr;

  ostrevia_local::stockage::Base* operator->() const { return base; }
};

// Locks the store slot and opens the store on first use: "vantrel.db" in the application's data
// folder, with the key of the system's secret store. Failure: the display text ("trousseau du
// système : {}" for a data-folder failure too); the slot stays empty and the next call tries again.
std::expected<BaseVerrouillee, std::string> base(EtatAssistant& etat, vantrel_shell::Application& application);

// The shared gateway client, built on first use with the built-in endpoint and the application's
// version; failure: "réseau : {}", the slot stays empty.
std::expected<std::shared_ptr<const vantrel_passerelle::Passerelle>, std::string> passerelle(
    EtatAssistant& etat, vantrel_shell::Application& application);

// The account: the sign-in lock (no data; one sign-in at a time) and the token lock over the cached
// access token. Memory only.
struct EtatCompte {
  struct JetonCache {
    std::string acces;
    std::chrono::steady_clock::time_point expiration;
  };

  vantrel_shell::MutexAsync connexion;
  vantrel_shell::MutexAsync verrou_jeton;
  std::optional<JetonCache> jeton;  // guarded by `verrou_jeton`
};

}  // namespace vantrel_assistant
