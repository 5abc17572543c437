// The managed states of the assistant, conversations and account, created empty at start-up and
// filled by the commands that own them.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ostrevia_local/resultat.hpp"
#include "ostrevia_local/stockage/base.hpp"
#include "shell/runtime.hpp"
#include "vantrel_passerelle/oidc.hpp"
#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_shell {
class Application;
}

namespace vantrel_assistant {

// A prepared assistant operation waiting between preview and sending: the protected question and
// attached files, and the correspondence after the last of them. Filled by the preparing command;
// entries are removed, never read in place.
struct Preparation {
  std::optional<std::string> conversation;  // as the preview's argument gave it; none for a new one
  ostrevia_local::resultat::Resultat question;
  std::vector<std::pair<std::string, ostrevia_local::resultat::Resultat>> pieces;  // (file name, result)
  merovan_core::store::Mapping correspondance;
};

// Preparations waiting at most: each holds whole document results.
inline constexpr std::size_t kPreparationsMax = 32;

// The open store, reached through the held lock of its slot: the store stays the caller's alone
// until the holder goes.
class AccesBase {
 public:
  AccesBase(std::unique_lock<std::mutex> verrou, ostrevia_local::stockage::Base& base)
      : verrou_(std::move(verrou)), base_(&base) {}
  ostrevia_local::stockage::Base& operator*() const { return *base_; }
  ostrevia_local::stockage::Base* operator->() const { return base_; }

 private:
  std::unique_lock<std::mutex> verrou_;
  ostrevia_local::stockage::Base* base_;
};

// The store slot itself under its held lock, for the one command that closes and reopens it.
struct EmplacementBase {
  std::unique_lock<std::mutex> verrou;
  std::optional<ostrevia_local::stockage::Base>& base;
};

// The store slot, the prepared operations and the gateway-client slot, each behind its own mutex.
// No code holds two of them at once. A body that throws under a lock leaves its slot as it was:
// a slot is only assigned once what goes into it is complete.
class EtatAssistant {
 public:
  // Locks the store slot, opening the store on first use while holding the lock, so concurrent
  // first users wait and the store is opened once. A failed opening releases the lock, leaves the
  // slot empty (the next call tries again) and gives the store error's display text.
  std::expected<AccesBase, std::string> base(vantrel_shell::Application& application);
  // Locks the store slot without opening anything.
  EmplacementBase verrouiller_base();

  // The one gateway client, built on first use with the built-in gateway address and the
  // application's version; a failed build leaves the slot empty and gives "réseau : {}".
  std::expected<std::shared_ptr<vantrel_passerelle::Passerelle>, std::string> passerelle(
      vantrel_shell::Application& application);

  // Keeps `preparation` under `id` (replacing one there); with kPreparationsMax already waiting,
  // the oldest is dropped first, so confirming it finds nothing.
  void deposer_preparation(const std::string& id, Preparation preparation);
  // Takes the preparation out; none when it was never issued, already taken, abandoned or dropped.
  std::optional<Preparation> prendre_preparation(const std::string& id);

  // The prepared operations, by identifier (32 lower-case hexadecimal digits), and their identifiers
  // oldest first. The lock is held for one insertion or removal only.
  std::mutex preparations_mutex;
  std::unordered_map<std::string, Preparation> preparations;

 private:
  std::deque<std::string> ordre_preparations_;
  std::mutex base_mutex_;
  std::mutex passerelle_mutex_;

 public:
  // The slots' contents, guarded by the mutexes above; public so that tests can seed them.
  std::optional<ostrevia_local::stockage::Base> base_;
  std::shared_ptr<vantrel_passerelle::Passerelle> passerelle_;
};

// The store slot, held (the account session's name for it).
using BaseVerrouillee = AccesBase;

// `etat.base(application)` and `etat.passerelle(application)` as free functions, for the account
// session.
std::expected<BaseVerrouillee, std::string> base(EtatAssistant& etat, vantrel_shell::Application& application);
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

  // The sign-in configuration: the build's own (none when it has none), unless the host put another
  // here before any command ran (the test driver: a loopback provider, which may speak plain http).
  // Read-only once commands run.
  std::optional<vantrel_passerelle::oidc::Config> configuration = vantrel_passerelle::oidc::Config::depuis_environnement();
  bool http_boucle_locale = false;
};

}  // namespace vantrel_assistant
