// The managed states of the assistant, conversations and account, created empty at start-up and
// filled by the commands that own them.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "ostrevia_local/stockage/base.hpp"
#include "shell/runtime.hpp"
#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_shell {
class Application;
}

namespace vantrel_assistant {

// A prepared assistant operation waiting between preview and sending. Filled by the preparing
// command; entries are removed, never read in place.
struct Preparation {};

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

  // The prepared operations, by identifier (32 lower-case hexadecimal digits). The lock is held for
  // one insertion or removal only.
  std::mutex preparations_mutex;
  std::unordered_map<std::string, Preparation> preparations;

 private:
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
};

}  // namespace vantrel_assistant
